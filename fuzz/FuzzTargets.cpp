#include "FuzzTargets.h"

#include "common/BoxReader.h"
#include "core/Basic/Errors.h"
#include "core/Basic/IniFiles32.h"
#include "gif/PpmFrames.h"
#include "module/GifFrames.h"
#include "module/HeifPictures.h"
#include "module/MediaProbe.h"
#include "module/Screenshots.h"
#include "movies/IsoBmff.h"
#include "movies/LivePhoto.h"
#include "movies/MotionPhoto.h"
#include "photos/Heif.h"
#include "photos/JpegExif.h"
#include "photos/JpegSegments.h"
#include "photos/Xmp.h"
#include "verbs/HeifStill.h"

#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A scratch file that holds one input, removed when done.
class ScratchFile {
public:
    // The suffix stays behind the six X's so that readers see a real extension; mkstemps needs its
    // length to find the X's, and writes the chosen name into m_path.
    ScratchFile(const uint8_t* data, size_t size, const char* suffix) {
        const char* tmp = std::getenv("TMPDIR");
        m_path = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvane-fuzz-XXXXXX" + suffix;
        const int fd = ::mkstemps(m_path.data(), int(std::char_traits<char>::length(suffix)));
        if (fd < 0) {
            std::perror("mkstemps");
            std::abort();
        }
        // A short write aborts, since the target would otherwise test a different input from the
        // one given. Empty input skips the write and leaves an empty file.
        if (size > 0 && ::write(fd, data, size) != ssize_t(size))
            std::abort();
        ::close(fd);
    }
    ~ScratchFile() { ::unlink(m_path.c_str()); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace

void FuzzMovie(const uint8_t* data, size_t size) {
    const ScratchFile file(data, size, ".mov");
    // The walk, the reader of a box's children and the movie's top level
    // take the same boxes, or refuse the same runs.
    const converter::BoxWalk walk = converter::WalkBoxes(converter::MemoryBytes(data, size), 0, size);
    const bool whole = walk.end == converter::BoxesEnd::Whole;
    size_t inMemory = SIZE_MAX, topLevel = SIZE_MAX;
    try {
        inMemory = converter::BoxReader(data, size, "the input").boxes().size();
    } catch (const converter::FormatError&) {
    }
    try {
        topLevel = converter::ReadTopLevel(file.path()).size();
    } catch (const converter::FormatError&) {
    }
    if (inMemory != topLevel || (whole ? inMemory != walk.list.size() : inMemory != SIZE_MAX))
        std::abort();
    try {
        converter::ReadMovieInfo(file.path());
    } catch (const converter::FormatError&) {
    }
    try {
        converter::TagMovie(file.path(), "00000000-0000-4000-8000-000000000000");
        converter::MoveStillMarker(file.path(), 0.5);
        converter::ReadMovieInfo(file.path());
    } catch (const converter::FormatError&) {
    }
}

void FuzzJpeg(const uint8_t* data, size_t size) {
    const converter::Bytes jpeg(data, data + size);
    try {
        converter::ContentIdentifierOf(jpeg);
    } catch (const converter::FormatError&) {
    }
    // The walk and the strict reader see the same segments.
    try {
        const std::vector<converter::JpegSegment> strict = converter::JpegSegmentsOf(jpeg, false);
        const converter::JpegSegments walk = converter::WalkJpegSegments(converter::MemoryBytes(jpeg));
        if (walk.end != converter::JpegSegmentsEnd::Scan || walk.list.size() != strict.size())
            std::abort();
        converter::JpegPictureSize(jpeg);
    } catch (const converter::FormatError&) {
    }
    try {
        const converter::Bytes tagged = converter::WithContentIdentifier(jpeg, "ID");
        if (converter::ContentIdentifierOf(tagged) != "ID")
            std::abort(); // what was written must read back
        // And what is taken out must be gone, the file keeping its size.
        const converter::Bytes untagged = converter::WithoutContentIdentifier(tagged);
        if (untagged.size() != tagged.size() || !converter::ContentIdentifierOf(untagged).empty())
            std::abort();
    } catch (const converter::FormatError&) {
    }
    try {
        converter::WithoutContentIdentifier(jpeg);
    } catch (const converter::FormatError&) {
    }
}

void FuzzHeif(const uint8_t* data, size_t size) {
    const converter::Bytes heif(data, data + size);
    try {
        if (converter::IsHeif(heif))
            converter::ContentIdentifierOfTiff(converter::HeifExif(heif));
    } catch (const converter::FormatError&) {
    }
    std::optional<converter::HeifPicture> picture;
    try {
        picture = converter::ReadHeifPicture(converter::MemoryBytes(heif));
    } catch (const converter::FormatError&) {
        return;
    }
    if (picture->cropLeft + picture->cropWidth > picture->width ||
        picture->cropTop + picture->cropHeight > picture->height ||
        picture->tiles.size() != size_t(picture->columns) * picture->rows)
        std::abort(); // a layout the decoder would be handed unchecked
    // Small pictures are decoded too: the decoder is handed what the reader found.
    if (uint64_t(picture->width) * picture->height > 512 * 512 || picture->tiles.size() > 64)
        return;
    const converter::CodedHeifPicture coded(*picture);
    static const std::string jpeg = "/tmp/quorvane-fuzz-heif-" + std::to_string(::getpid()) + ".jpg";
    bool kept = false;
    converter::HeifPictureToJpeg(coded.abi, jpeg, {}, kept, [] { return false; });
    ::unlink(jpeg.c_str());
}

void FuzzMotionPhoto(const uint8_t* data, size_t size) {
    const converter::MemoryBytes file(data, size);
    try {
        // The range is half open: in a file of 100 bytes, 60 to 100 passes, while 60 to 101 or an
        // empty 60 to 60 aborts.
        if (const auto photo = converter::FindMotionPhoto(file))
            if (photo->movie.begin >= photo->movie.end || photo->movie.end > size)
                std::abort(); // a movie outside the file
    } catch (const converter::FormatError&) {
    }
    try {
        converter::ReadPhotoXmp(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const converter::FormatError&) {
    }
    // What the writer makes of a still must read back as the Motion Photo it is.
    static const converter::Bytes movie = {0, 0, 0, 16, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm',
                                           0, 0, 0, 0,  0,   0,   0,   8,   'm', 'o', 'o', 'v'};
    converter::Bytes out;
    try {
        out = converter::WithMotionPhotoXmp(converter::Bytes(data, data + size), movie.size(), 1234);
    } catch (const converter::FormatError&) {
        // Only the writer may refuse. The read below stands outside any try, so a FormatError on
        // the writer's own output escapes and counts as a failure.
        return;
    }
    out.insert(out.end(), movie.begin(), movie.end());
    const converter::MemoryBytes written(out);
    const auto photo = converter::FindMotionPhoto(written);
    // The movie is 24 bytes, so a still that comes out as 1000 bytes must give the range 1000 to
    // 1024.
    if (!photo || photo->movie != converter::ByteRange{out.size() - movie.size(), out.size()} ||
        photo->presentationUs != 1234)
        std::abort();
}

void FuzzIni(const uint8_t* data, size_t size) {
    const ScratchFile file(data, size, ".ini");
    const QString path = QString::fromStdString(file.path());
    try {
        TIniFile32 ini(path);
        QStringList sections;
        ini.ReadSections(&sections);
        for (const QString& section : sections) {
            QStringList values;
            ini.ReadSectionValues(section, &values);
            ini.ReadInteger(section, QStringLiteral("Id"), 0);
        }
        ini.WriteString(QStringLiteral("Debug"), QStringLiteral("Step"), QStringLiteral("2"));
        // A second object on the same path, so that the answer doesn't come from the first one's
        // memory.
        TIniFile32 again(path);
        if (again.ReadString(QStringLiteral("Debug"), QStringLiteral("Step"), QString()) !=
            QStringLiteral("2"))
            std::abort(); // what was written must read back
        ReadIniScrambledInt(path, QStringLiteral("Software"), QStringLiteral("Id"), 0);
    } catch (const EQuorvaneError&) {
    }
}

void FuzzGif(const uint8_t* data, size_t size) {
    // The frames as ffmpeg hands them over, read from a file, encoded to nowhere.
    const ScratchFile input(data, size, ".ppm");
    const int in = ::open(input.path().c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (in < 0 || out < 0)
        std::abort();
    converter::GifSettings settings;
    // The settings vary with the input too: how much may change unseen, and how lossy.
    settings.changeThreshold = size > 0 ? data[size - 1] % 16 : 6;
    // The last byte gives a threshold of 0 to 15, the one before it a lossiness of 0 to 11: an
    // input ending in 29, 37 gives 37 % 16 = 5 and 29 % 12 = 5. A single byte sets the threshold
    // alone.
    settings.lossiness = size > 1 ? data[size - 2] % 12 : 6;
    converter::EncodeGifFromPpm(in, out, settings);
    ::close(in);
    ::close(out);
}

void FuzzMedia(const uint8_t* data, size_t size) {
    const ScratchFile file(data, size, ".media");
    converter::ProbeInput(file.path(), false);
    std::string reason;
    converter::VideoPacketTimes(
        file.path(), [](double) {}, reason);

    // A few pictures a second into a folder of their own: a damaged file may
    // claim to last for hours.
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvane-fuzz-pictures-XXXXXX";
    // mkdtemp replaces the X's in place, so folder holds the real name from here on.
    if (!::mkdtemp(folder.data()))
        std::abort();
    int pictures = 0;
    // The last callback asks for a stop once 21 pictures are counted.
    converter::PicturesEachSecond(
        file.path(), folder + "/p%d.jpg", [&](double) { ++pictures; }, [&] { return pictures > 20; });
    std::error_code ec;
    // With an error code, a failed removal doesn't throw and end the run.
    std::filesystem::remove_all(folder, ec);

    // GIF frames at the source's size and at an odd one, to nowhere.
    const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (sink < 0)
        std::abort();
    // Here size is the text of the frame size and hides the byte count; the frame count starts
    // anew for each.
    for (const char* size : {"", "33x17"}) {
        int frames = 0;
        converter::GifFramesToPipe(
            file.path(), size, "10", sink, [&](double) { ++frames; }, [&] { return frames > 50; });
    }
    ::close(sink);
}
