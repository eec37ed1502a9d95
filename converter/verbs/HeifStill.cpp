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

CodedHeifPicture::CodedHeifPicture(const HeifPicture& picture) {
    for (const Bytes& tile : picture.tiles) {
        m_tiles.push_back(tile.data());
        m_sizes.push_back(tile.size());
    }
    abi = {picture.config.data(),
           picture.config.size(),
           m_tiles.data(),
           m_sizes.data(),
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
}

Bytes HeifStillAsJpeg(const HeifPicture& picture, const std::string& scratch) {
    const CodedHeifPicture coded(picture);
    // Its own colours where a profile can say what they are: its own, or
    // Display P3's; any other wide colours are made sRGB.
    const bool p3 = picture.iccProfile.empty() && picture.primaries == DisplayP3Primaries;
    const int flags = !picture.iccProfile.empty() || p3 ? PictureKeepsDisplayP3 : 0;
    bool kept = false;
    ProgressFile progress("", 0);
    const DecodeResult result = HeifPictureByModule(coded.abi, scratch, StillQuality, flags, kept, progress);
    if (result.outcome != DecodeOutcome::Made)
        throw FormatError(result.reason.empty() ? "its picture could not be decoded" : result.reason);
    Bytes jpeg = WithoutComments(ReadBytes(scratch));
    const PictureSize size = JpegPictureSize(jpeg);
    if (size.width != picture.shownWidth() || size.height != picture.shownHeight())
        throw FormatError("its picture was decoded at another size");
    // Exif data it cannot read is left out: the picture is the photo.
    if (!picture.exif.empty()) {
        try {
            jpeg = WithExifOf(jpeg, picture.exif, size);
        } catch (const FormatError&) {
        }
    }
    if (kept && !picture.iccProfile.empty())
        jpeg = WithIccProfile(jpeg, picture.iccProfile);
    else if (kept && p3)
        jpeg = WithIccProfile(jpeg, DisplayP3Profile());
    return jpeg;
}

} // namespace converter
