// QuickTime / ISO-BMFF boxes: read a movie's top-level boxes and its moov as a
// tree, change the tree, and write the file anew with chunk offsets kept right.
#pragma once

#include "common/BoxReader.h"
#include "common/ByteOrder.h"
#include "common/FileIo.h"

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace converter {

struct Box {
    std::string type;
    // A leaf's contents, or the bytes a container holds before its children
    // (a full box's version and flags, a sample description's entry count).
    Bytes data;
    std::vector<Box> children;
    bool container = false;

    Box* find(const std::string& t);
    const Box* find(const std::string& t) const;
    std::vector<Box*> findAll(const std::string& t);
    // Follows a path of types such as "mdia/minf/stbl".
    const Box* path(const std::string& p) const;
    Box* path(const std::string& p);
};

// A top-level box of the file: where it is, and how long.
struct TopBox {
    std::string type;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t header = 8;    // 16 with a 64-bit size
    uint64_t sizeField = 0; // as written: 0 for "to the end of the file"
};

// Those of the whole file, or of the bytes [begin, end) of it alone (a
// movie inside a Motion Photo), at their offsets in the file.
std::vector<TopBox> ReadTopLevel(const std::string& file, uint64_t begin = 0, uint64_t end = UINT64_MAX);
// How deep boxes may nest before a file is refused.
constexpr int MaxBoxDepth = 32;

// Parses a box tree from bytes that hold whole boxes; throws FormatError for
// bytes that are not, or that nest deeper than MaxBoxDepth.
std::vector<Box> ParseBoxes(const uint8_t* data, size_t size, bool inMoov, int depth = 0);
Bytes Serialize(const Box& box);
// A box's header: its size and type, the size in 64 bits when wide.
Bytes BoxHeader(const std::string& type, uint64_t size, bool wide);
uint64_t SerializedSize(const Box& box);

void PutType(Bytes& b, const std::string& type);
Box Leaf(const std::string& type, Bytes data);
Box Container(const std::string& type, std::vector<Box> children, Bytes prefix = {});

// The movie: its top-level boxes, with moov parsed.
struct Movie {
    std::string file;
    std::vector<TopBox> top;
    size_t moovIndex = 0;
    Box moov;
};

// The movie of a file, or of the bytes [begin, end) of it, which only
// reading may use: its chunk offsets count from begin.
Movie ReadMovie(const std::string& file, uint64_t begin = 0, uint64_t end = UINT64_MAX);

// Writes the movie with its changed moov and extraData appended to its media
// data box, as the one chunk of track extraTrackId. Chunk offsets that point
// behind the moov or the grown media data move by however much those grew.
// Writes a new file beside the old one and renames it over the old one, so a
// failure leaves the old file as it was.
void WriteMovie(Movie& movie, const Bytes& extraData, uint32_t extraTrackId);

// The fields of a movie's header (mvhd) that the Live Photo code reads;
// dates in seconds since 1904, as QuickTime counts them.
struct MovieHeader {
    uint8_t version = 0;
    uint64_t created = 0;
    uint64_t modified = 0;
    uint32_t timescale = 0;
    uint64_t duration = 0;
    uint32_t nextTrackId = 0;
};
// The fields of a track's header (tkhd) before its layer and matrix.
struct TrackHeader {
    uint8_t version = 0;
    uint32_t flags = 0;
    uint64_t created = 0;
    uint64_t modified = 0;
    uint32_t trackId = 0;
    uint64_t duration = 0;
};
// One entry of an edit list (elst): a media time of -1 is an empty edit.
struct Edit {
    uint64_t duration = 0;
    int64_t mediaTime = 0;
};
// Each throws FormatError when the box is too short for its fields.
MovieHeader ReadMovieHeader(const Box& mvhd);
// Gives a movie header another next track id, in place.
void WriteNextTrackId(Box& mvhd, uint32_t id);
TrackHeader ReadTrackHeader(const Box& tkhd);
std::vector<Edit> ReadEditList(const Box& elst);
// The names of a metadata key box's (keys) keys in the "mdta" namespace,
// by their index from 1; those before a broken entry.
std::map<uint32_t, std::string> ReadKeyNames(const Box& keys);
// The size of a sample table's first sample (stsz), and its first chunk's
// offset (stco or co64); 0 when the table has none.
uint32_t FirstSampleSize(const Box& stbl);
uint64_t FirstChunkOffset(const Box& stbl);

// When the frames of a movie's video (its first video track) are shown, in
// seconds of the movie, as its sample table and edit list say: in order,
// those the edit list shows alone. Throws FormatError for tables that
// cannot be read.
std::vector<double> VideoFrameTimes(const Movie& movie);

// Gives a header of version 0 (mvhd, tkhd or mdhd) the 64-bit form of
// version 1, which holds dates after 2040; others are left as they are.
void WidenHeader(Box& header);
// Sets such a header's creation and modification dates, in seconds since
// 1904; a date that its 32-bit form cannot hold leaves it as it was.
void WriteHeaderDates(Box& header, uint64_t created, uint64_t modified);

// Writes a movie's changed moov over its old one, in place, when it keeps
// its size (a marker moved, a date changed): no copy of the movie is made,
// so it needs no room on the disk. False, with nothing written, when the
// size changed; throws FormatError when the file cannot be written or
// its chunks lie past its end.
bool WriteMoovInPlace(const Movie& movie);

// Takes the name of the program that wrote the movie out of its sample
// descriptions: a QuickTime sample entry's vendor "FFMP" becomes zeros, as
// ISO files have it; nothing else changes, and no size.
void ClearWriterVendor(Box& moov);

// A track's id, from its tkhd.
uint32_t TrackId(const Box& trak);
// A track's handler type ("vide", "soun", "meta", ...).
std::string HandlerType(const Box& trak);

} // namespace converter
