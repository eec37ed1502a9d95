// Motion Photos: one JPEG or HEIC photo with its movie after it, as Android
// phones keep them. The movie is found from the photo's XMP (the container
// directory of Android's Motion Photo format, or the older MicroVideo
// offset), from Samsung's trailer at the file's end, or from the HEIF
// file's movie box (mpvd), and read where it lies.
#pragma once

#include "common/FileIo.h"
#include "plan/Plan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace converter {

// Bytes [begin, end) of a file.
struct ByteRange {
    uint64_t begin = 0;
    uint64_t end = 0;
    uint64_t size() const { return end - begin; }
    bool operator==(const ByteRange&) const = default;
};

struct MotionPhoto {
    std::string container; // "JPEG" or "HEIF"
    std::string foundBy; // "the XMP directory", "the MicroVideo offset", "Samsung's trailer", "the mpvd box"
    ByteRange movie;
    // The photo's moment in the movie, in microseconds, when the file says.
    std::optional<int64_t> presentationUs;
    // What the file says of its parts that is not so, though its movie was
    // found another way (a directory whose lengths lie, a broken trailer).
    std::vector<std::string> problems;
};

// The Motion Photo in a file. Nothing for a file that is no JPEG or HEIF
// picture, or a photo that holds no movie and does not say it does; throws
// FormatError, with the reason, for one that says it holds a movie that
// cannot be found where it says (lengths that point outside the file, or
// where no movie is), and for an XMP too large or too deep to be a photo's.
std::optional<MotionPhoto> FindMotionPhoto(const ByteSource& file);
// The same of a file on the disk; nothing when it cannot be read.
std::optional<MotionPhoto> FindMotionPhoto(const std::string& file);

// What ffmpeg opens to read bytes of a file alone, as a file of its own:
// its subfile protocol over the absolute path.
std::string SubfileUrl(const std::string& file, const ByteRange& range);
// Makes an input, the photo at its path, read as the movie inside it.
void ReadAsItsMovie(InputFile& input, const MotionPhoto& photo);

// The photo of a JPEG Motion Photo as a JPEG of its own: its bytes up to its
// end of image, without the XMP that says a movie follows, its other
// segments and its picture as they are. Throws FormatError when they are
// no whole JPEG.
Bytes PrimaryJpeg(const Bytes& file, const MotionPhoto& photo);

// Before ffmpeg runs: every input that is a Motion Photo is read as its
// movie, and a concat list that names one is read as a list that names the
// movies (written into the temporary folder, kept in rewrites and removed
// with it). Returns why an input cannot be read (a Motion Photo whose movie
// is not where it says), or "".
class ListRewrites {
public:
    ListRewrites() = default;
    ListRewrites(const ListRewrites&) = delete;
    ListRewrites& operator=(const ListRewrites&) = delete;
    ~ListRewrites();
    std::vector<std::string> files;
    // A folder of links to photos whose names ffmpeg would read as a
    // picture series ("%d"), under names it reads as they are; "" until needed.
    std::string links;
};
std::string OpenMotionPhotos(Plan& plan, ListRewrites& rewrites);

// The XMP packet of a Motion Photo made of a JPEG and the MP4 of movieSize
// bytes after it, as Android's format asks: Camera:MotionPhoto 1, its
// version 1, the key photo's moment in the movie (presentationUs, -1 when
// not known), and the directory of the two parts with their lengths.
std::string MotionPhotoXmp(uint64_t movieSize, int64_t presentationUs);
// The JPEG with that XMP. XMP it had already keeps its other properties;
// the XMP of an earlier Motion Photo gives way to the new one. Throws
// FormatError when the bytes are not a JPEG, or the XMP would not fit its
// segment.
Bytes WithMotionPhotoXmp(const Bytes& jpeg, uint64_t movieSize, int64_t presentationUs);

} // namespace converter
