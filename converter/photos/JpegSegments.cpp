/*
 * Walks a JPEG's marker segments from byte 2, reading four bytes a step: a marker and the length
 * that may follow it. WalkJpegSegments lists what it passes and reports how it ended, without
 * throwing for a bad layout itself. JpegSegmentsOf first demands a start of image, then turns
 * every ending but the scan into a FormatError.
 */
#include "JpegSegments.h"

#include "common/ByteOrder.h"

namespace converter {

namespace {

// No photo has more segments, fill bytes and markers alone before its scan.
constexpr int MaxSteps = 4096;

} // namespace

JpegSegments WalkJpegSegments(const ByteSource& file) {
    JpegSegments walk;
    uint64_t at = 2;
    for (int n = 0; n < MaxSteps && file.size() >= 4 && at <= file.size() - 4; ++n) {
        const Bytes h = file.read(at, 4);
        if (h[0] != 0xFF) {
            walk.end = JpegSegmentsEnd::Broken;
            return walk;
        }
        const uint8_t marker = h[1];
        if (marker == 0xFF) { // a fill byte before the marker
            ++at;
            continue;
        }
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        if (marker == 0xD9) {
            walk.end = JpegSegmentsEnd::ImageEnd;
            return walk;
        }
        const uint64_t length = ReadU16(&h[2]);
        // The length counts its own two bytes, so less than 2 is invalid. With 100 bytes and a
        // marker at 20, 78 is the most that fits: 20 + 2 + 78 = 100.
        if (length < 2 || length > file.size() - at - 2) {
            walk.end = JpegSegmentsEnd::RunsPast;
            return walk;
        }
        walk.list.push_back({marker, at, 2 + length});
        at += 2 + length;
        if (marker == 0xDA) {
            walk.end = JpegSegmentsEnd::Scan;
            return walk;
        }
    }
    walk.end = JpegSegmentsEnd::NoScan;
    return walk;
}

std::vector<JpegSegment> JpegSegmentsOf(const Bytes& jpeg, bool endsTheFile) {
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        throw FormatError("not a JPEG file");
    JpegSegments walk = WalkJpegSegments(MemoryBytes(jpeg));
    if (walk.end == JpegSegmentsEnd::RunsPast)
        throw FormatError("JPEG segment runs past the end of the file");
    if (walk.end != JpegSegmentsEnd::Scan)
        throw FormatError("broken JPEG marker");
    const JpegSegment& scan = walk.list.back();
    // The 2 keeps bytes of the scan's own header from passing as the end of image.
    if (endsTheFile && (jpeg.size() < scan.at + scan.size + 2 || jpeg[jpeg.size() - 2] != 0xFF ||
                        jpeg[jpeg.size() - 1] != 0xD9))
        throw FormatError("the JPEG file is cut short");
    return std::move(walk.list);
}

} // namespace converter
