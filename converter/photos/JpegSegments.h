// The segments of a JPEG before its picture's scan, read where they lie: the
// one walk that every reader and writer of a JPEG's segments takes.
#pragma once

#include "common/FileIo.h"

#include <cstdint>
#include <vector>

namespace converter {

// A JPEG segment: its marker and where it lies, from the 0xFF of its marker,
// its length field included.
struct JpegSegment {
    uint8_t marker = 0;
    uint64_t at = 0;
    uint64_t size = 0;
    // Where its contents begin, after the marker and the length.
    uint64_t contents() const { return at + 4; }
};

// How a walk of a JPEG's segments ended.
enum class JpegSegmentsEnd {
    Scan,     // at the picture's scan (its header the last segment), as a JPEG's do
    ImageEnd, // at an end of image before any scan
    Broken,   // at bytes that are no marker
    RunsPast, // at a segment whose length runs past the file's end
    NoScan,   // at the file's end, or after more steps than any photo takes
};

struct JpegSegments {
    std::vector<JpegSegment> list; // in order, as far as they are whole
    JpegSegmentsEnd end = JpegSegmentsEnd::NoScan;
};

// The segments from the start of image on, each length checked against the
// file: fill bytes (0xFF) before a marker are passed over, as the JPEG
// standard allows, and so are markers that stand alone (RSTn, TEM). The
// bytes need not begin with a start of image: the walk starts after it.
JpegSegments WalkJpegSegments(const ByteSource& file);

// The segments of a whole JPEG up to and including its scan's header;
// endsTheFile: the bytes end with its end of image, as a JPEG file does
// (else other data may follow, a Motion Photo's movie). Throws FormatError
// when they are not.
std::vector<JpegSegment> JpegSegmentsOf(const Bytes& jpeg, bool endsTheFile = true);

} // namespace converter
