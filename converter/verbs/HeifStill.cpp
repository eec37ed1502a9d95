#include "HeifStill.h"

#include "photos/ColourProfile.h"
#include "photos/JpegExif.h"
#include "run/PicturesModuleClient.h"

#include <vector>

namespace converter {

namespace {

// ffmpeg's -q:v of the still: as fine as a phone's own JPEG.
constexpr int StillQuality = 2;
constexpr int DisplayP3Primaries = 12;

} // namespace

HeifPicture ReadHeifStill(const std::string& photo) {
    return ReadHeifPicture(FileBytes(photo));
}

Bytes HeifStillAsJpeg(const std::string& photo, const HeifPicture& picture, const std::string& scratch) {
    std::vector<const uint8_t*> tiles;
    std::vector<size_t> sizes;
    for (const Bytes& tile : picture.tiles) {
        tiles.push_back(tile.data());
        sizes.push_back(tile.size());
    }
    const QuorvaneHeifPicture coded = {picture.config.data(),
                                       picture.config.size(),
                                       tiles.data(),
                                       sizes.data(),
                                       picture.columns,
                                       picture.rows,
                                       picture.width,
                                       picture.height,
                                       picture.cropLeft,
                                       picture.cropTop,
                                       picture.cropWidth,
                                       picture.cropHeight,
                                       picture.anticlockwiseTurns,
                                       picture.mirror,
                                       picture.primaries,
                                       picture.transfer,
                                       picture.matrix,
                                       picture.fullRange};
    // Its own colours where a profile can say what they are: its own, or
    // Display P3's; any other wide colours are made sRGB.
    const bool p3 = picture.iccProfile.empty() && picture.primaries == DisplayP3Primaries;
    const int flags = !picture.iccProfile.empty() || p3 ? PictureKeepsDisplayP3 : 0;
    bool kept = false;
    ProgressFile progress("", 0);
    const DecodeResult result = HeifPictureByModule(coded, scratch, StillQuality, flags, kept, progress);
    if (result.outcome != DecodeOutcome::Made)
        throw FormatError(result.reason.empty() ? "its picture could not be decoded" : result.reason);
    Bytes jpeg = WithoutComments(ReadBytes(scratch));
    const PictureSize size = JpegPictureSize(jpeg);
    if (size.width != picture.shownWidth() || size.height != picture.shownHeight())
        throw FormatError("its picture was decoded at another size");
    // Exif data it cannot read is left out: the picture is the photo.
    try {
        jpeg = WithExifOf(jpeg, HeifExif(ReadBytes(photo)), size);
    } catch (const FormatError&) {
    }
    if (kept && !picture.iccProfile.empty())
        jpeg = WithIccProfile(jpeg, picture.iccProfile);
    else if (kept && p3)
        jpeg = WithIccProfile(jpeg, DisplayP3Profile());
    return jpeg;
}

} // namespace converter
