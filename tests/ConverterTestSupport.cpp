/*
 * Cuts a finished file down to the parts where readable text can stand, for a test to search. The
 * first bytes choose the way: FF D8 means a JPEG, GIF8 a GIF, and anything else is walked as movie
 * boxes. A Motion Photo takes two ways, its JPEG segments first and then its movie's boxes.
 */
#include "ConverterTestSupport.h"

#include "common/BoxReader.h"
#include "movies/MotionPhoto.h"
#include "photos/JpegSegments.h"

#include <optional>
#include <vector>

using namespace converter;

namespace {

// The bytes of a movie (QuickTime, MP4) where a tool would write its name:
// every box but its media data's contents.
QByteArray MovieBoxes(const QByteArray& movie) {
    const Bytes b(movie.begin(), movie.end());
    QByteArray out;
    for (const BoxAt& box : WalkBoxes(MemoryBytes(b), 0, b.size()).list)
        out += movie.mid(qsizetype(box.offset),
                         box.type == "mdat" ? qsizetype(box.header) : qsizetype(box.size));
    return out;
}

} // namespace

QByteArray NamedPlaces(const QByteArray& file) {
    const Bytes b(file.begin(), file.end());
    if (file.startsWith("\xFF\xD8")) {
        const std::vector<JpegSegment> segments = JpegSegmentsOf(b, false);
        QByteArray out = file.left(qsizetype(segments.back().at + segments.back().size));
        if (const std::optional<MotionPhoto> photo = FindMotionPhoto(MemoryBytes(b)))
            out += MovieBoxes(file.mid(qsizetype(photo->movie.begin), qsizetype(photo->movie.size())));
        return out;
    }
    if (file.startsWith("GIF8")) {
        // Header, screen descriptor and its colour table; then extensions
        // whole, and each image's descriptor and colour table alone.
        const auto table = [&](qsizetype flagsAt) {
            const uchar flags = uchar(file[flagsAt]);
            // With flags 0xF7 the low three bits are 7, so the table has 2 << 7 = 256 colours of 3
            // bytes, 768 in all.
            return flags & 0x80 ? 3 * (2 << (flags & 7)) : 0;
        };
        qsizetype at = 13 + table(10);
        QByteArray out = file.left(at);
        const auto subBlocks = [&](qsizetype from) {
            while (from < file.size() && file[from] != 0)
                from += 1 + uchar(file[from]);
            return from + 1;
        };
        while (at < file.size() && file[at] != 0x3B) {
            if (file[at] == 0x21) {
                // The sub-blocks start two bytes in, after the introducer and the label.
                const qsizetype end = subBlocks(at + 2);
                out += file.mid(at, end - at);
                at = end;
            } else {
                // The descriptor is 10 bytes with its flags in the last. The byte at data is the
                // LZW minimum code size, so the sub-blocks begin one further on.
                const qsizetype data = at + 10 + table(at + 9);
                out += file.mid(at, data - at);
                at = subBlocks(data + 1);
            }
        }
        return out;
    }
    return MovieBoxes(file);
}
