/*
 * Reads the box structure of a QuickTime or MP4 movie into memory, lets the moov tree be changed
 * there, and writes it back. ReadMovie lists the top-level boxes and parses just the moov; the
 * media data stays on disk. Small readers then take headers, edits, keys and frame times out of
 * the tree's leaf bytes. A changed movie goes back by WriteMoovInPlace when the moov keeps its old
 * size, or by WriteMovie, which also adds samples and shifts the chunk offsets to match. Both rely
 * on movie.top describing the file as it is on disk.
 */
#include "IsoBmff.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>

#include <fcntl.h>
#include <unistd.h>

namespace converter {

namespace {

// ParseBoxes splits these types into children; any other box keeps its body as plain bytes, as
// ClearWriterVendor expects of stsd.
const std::set<std::string> MoovContainers = {"moov", "trak", "mdia", "minf", "stbl",
                                              "edts", "dinf", "tref", "meta", "gmhd"};

// A QuickTime meta box has no version and flags; an ISO one does.
bool MetaIsFullBox(const uint8_t* p, size_t size) {
    // In an ISO box four zero bytes come first, then the first child's size, then its type at 8.
    // Without them the first word is that child's size, which is not zero. The test works only
    // when hdlr is the first child.
    return size >= 12 && ReadU32(p) == 0 && std::memcmp(p + 8, "hdlr", 4) == 0;
}

// Rewrites every chunk offset in the tree through newOffset.
void MoveOffsets(Box& box, const std::function<uint64_t(uint64_t)>& newOffset) {
    if (box.type == "stco" || box.type == "co64") {
        const bool wide = box.type == "co64";
        if (box.data.size() < 8)
            throw FormatError("chunk offset box too short");
        const uint32_t count = ReadU32(box.data.data() + 4);
        const size_t width = wide ? 8 : 4;
        // Dividing the room by the entry width avoids a product that might overflow: a body of 24
        // bytes has room for (24 - 8) / 4 = 4 narrow offsets. Spare bytes after the counted
        // entries are left alone.
        if ((box.data.size() - 8) / width < count)
            throw FormatError("chunk offset box too short");
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t* p = box.data.data() + 8 + size_t(i) * width;
            const uint64_t value = newOffset(ReadUnsigned(p, width, false));
            // The table is not turned into a co64 here: that would change the size of the moov,
            // which WriteMovie has already used to work out the new offsets.
            if (!wide && value > 0xFFFFFFFFull)
                throw FormatError("a chunk offset no longer fits 32 bits");
            WriteUnsigned(p, value, width, false);
        }
    }
    for (Box& child : box.children)
        MoveOffsets(child, newOffset);
}

void SetChunkOffset(Box& trak, uint64_t offset) {
    Box* stbl = trak.path("mdia/minf/stbl");
    Box* stco = stbl ? stbl->find("stco") : nullptr;
    Box* co64 = stbl ? stbl->find("co64") : nullptr;
    // Just the first entry is written, after 4 bytes of version and flags and 4 of count, so the
    // added track must keep its samples in one chunk. An offset too large for stco goes to a co64
    // if the track has one.
    if (stco && stco->data.size() >= 12 && offset <= 0xFFFFFFFFull) {
        WriteU32(stco->data.data() + 8, uint32_t(offset));
    } else if (co64 && co64->data.size() >= 16) {
        WriteU64(co64->data.data() + 8, offset);
    } else {
        throw FormatError("no chunk offset for the added track");
    }
}

} // namespace

void PutType(Bytes& b, const std::string& type) {
    // The type must have at least four characters; those after the fourth are dropped.
    b.insert(b.end(), type.begin(), type.begin() + 4);
}

Box Leaf(const std::string& type, Bytes data) {
    return Box{type, std::move(data), {}, false};
}
// The prefix lands in data, which Serialize writes ahead of the children: the place for the
// version and flags of an ISO meta box.
Box Container(const std::string& type, std::vector<Box> children, Bytes prefix) {
    return Box{type, std::move(prefix), std::move(children), true};
}

Box* Box::find(const std::string& t) {
    // The pointer goes into the children vector, so adding or removing children there can leave it
    // dangling. With several boxes of one type the first wins.
    for (Box& c : children)
        if (c.type == t)
            return &c;
    return nullptr;
}
const Box* Box::find(const std::string& t) const {
    // The cast only shares the search loop, which changes nothing; the result is const again for
    // the caller.
    return const_cast<Box*>(this)->find(t);
}

std::vector<Box*> Box::findAll(const std::string& t) {
    std::vector<Box*> out;
    for (Box& c : children)
        if (c.type == t)
            out.push_back(&c);
    return out;
}

Box* Box::path(const std::string& p) {
    Box* b = this;
    size_t start = 0;
    // Each round looks up one name among the children of the box found before: "mdia/minf/stbl"
    // takes three rounds. A missing step makes b null, which ends the loop and is the answer.
    while (b && start <= p.size()) {
        const size_t slash = p.find('/', start);
        b = b->find(p.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return b;
}
const Box* Box::path(const std::string& p) const {
    return const_cast<Box*>(this)->path(p);
}

namespace {

// A file's bytes, or "cannot read FILE" when it cannot be opened.
FileBytes OpenMovie(const std::string& file) {
    try {
        return FileBytes(file);
    } catch (const FormatError&) {
        throw FormatError("cannot read " + file);
    }
}

std::vector<TopBox> TopLevelOf(const ByteSource& file, uint64_t begin, uint64_t end) {
    const BoxWalk walk = WalkBoxes(file, begin, end);
    switch (walk.end) {
    case BoxesEnd::Whole:
    case BoxesEnd::Stopped:
        break;
    case BoxesEnd::Trailing:
        throw FormatError("trailing bytes after the last box");
    case BoxesEnd::HeaderCut:
        throw FormatError("truncated box header");
    case BoxesEnd::BadSize:
        throw FormatError("bad box size");
    case BoxesEnd::RunsPast:
        throw FormatError("box '" + BoxTypeText(walk.lastType) + "' runs past the end of the file");
    case BoxesEnd::TooMany:
        throw FormatError("more top-level boxes than any movie has");
    }
    std::vector<TopBox> boxes;
    boxes.reserve(walk.list.size());
    for (const BoxAt& box : walk.list)
        boxes.push_back({box.type, box.offset, box.size, box.header, box.sizeField});
    return boxes;
}

} // namespace

std::vector<TopBox> ReadTopLevel(const std::string& file, uint64_t begin, uint64_t end) {
    return TopLevelOf(OpenMovie(file), begin, end);
}

std::vector<Box> ParseBoxes(const uint8_t* data, size_t size, bool inMoov, int depth) {
    // Real movies nest fewer than ten levels; a file that nests deeper is
    // made to exhaust the stack.
    if (depth > MaxBoxDepth)
        throw FormatError("the boxes are nested too deeply");
    std::vector<Box> boxes;
    for (const BoxSpan& span : BoxReader(data, size, "a movie's boxes").boxes()) {
        const uint8_t* body = data + span.begin;
        const size_t bodySize = span.end - span.begin;
        Box box{span.type, {}, {}, false};
        // With inMoov false nothing is split, and each box becomes a leaf.
        if (inMoov && MoovContainers.count(span.type)) {
            // The bytes before a meta box's children, 4 or none, are kept in data; without them
            // the children would be read from the wrong place, and a rewrite would lose them.
            size_t prefix = 0;
            if (span.type == "meta" && MetaIsFullBox(body, bodySize))
                prefix = 4;
            box.container = true;
            box.data.assign(body, body + prefix);
            box.children = ParseBoxes(body + prefix, bodySize - prefix, true, depth + 1);
        } else {
            box.data.assign(body, body + bodySize);
        }
        boxes.push_back(std::move(box));
    }
    return boxes;
}

uint64_t SerializedSize(const Box& box) {
    uint64_t body = box.data.size();
    for (const Box& c : box.children)
        body += SerializedSize(c);
    // The size counts the box's own header. A body of 4294967287 bytes still fits the short form
    // with 8 more; one byte beyond that needs the 16-byte header, and Serialize makes the same
    // choice from the total.
    return body + 8 > 0xFFFFFFFFull ? body + 16 : body + 8;
}

Bytes BoxHeader(const std::string& type, uint64_t size, bool wide) {
    Bytes header;
    // The size given includes this header. In the wide form a 1 stands in the 32-bit field and the
    // real size follows the type, for 16 bytes instead of 8.
    PutU32(header, wide ? 1 : uint32_t(size));
    PutType(header, type);
    if (wide)
        PutU64(header, size);
    return header;
}

Bytes Serialize(const Box& box) {
    const uint64_t size = SerializedSize(box);
    Bytes out = BoxHeader(box.type, size, size > 0xFFFFFFFFull);
    out.insert(out.end(), box.data.begin(), box.data.end());
    for (const Box& c : box.children) {
        const Bytes child = Serialize(c);
        out.insert(out.end(), child.begin(), child.end());
    }
    return out;
}

Movie ReadMovie(const std::string& file, uint64_t begin, uint64_t end) {
    Movie movie;
    movie.file = file;
    // One open file serves both the list and the moov, so the offsets and the bytes read at them
    // come from the same file.
    const FileBytes bytes = OpenMovie(file);
    movie.top = TopLevelOf(bytes, begin, end);
    bool found = false;
    for (size_t i = 0; i < movie.top.size(); ++i) {
        if (movie.top[i].type != "moov")
            continue;
        // Chunk offsets are moved in one moov alone, so a second one is refused rather than
        // ignored.
        if (found)
            throw FormatError("more than one moov box");
        found = true;
        movie.moovIndex = i;
    }
    if (!found)
        throw FormatError("no moov box");
    const TopBox& m = movie.top[movie.moovIndex];
    Bytes moov;
    try {
        moov = bytes.read(m.offset, size_t(m.size));
    } catch (const FormatError&) {
        throw FormatError("cannot read the moov box");
    }
    // The bytes read include the moov's own header, so the parse must yield exactly one box, the
    // moov itself, with its children below it.
    std::vector<Box> parsed = ParseBoxes(moov.data(), moov.size(), true);
    if (parsed.size() != 1)
        throw FormatError("bad moov box");
    movie.moov = std::move(parsed.front());
    return movie;
}

// The rate, volume, reserved bytes, matrix and pre-defined fields between
// a movie header's duration and its next track id.
constexpr size_t NextTrackIdAfterDuration = 4 + 2 + 10 + 36 + 24;

MovieHeader ReadMovieHeader(const Box& mvhd) {
    BoxReader r(mvhd.data, "the movie header");
    MovieHeader h;
    h.version = r.versionAndFlags().version;
    // Version 1 stores the dates and the duration in 8 bytes each, version 0 in 4; the time scale
    // has 4 in both.
    const size_t wide = h.version == 1 ? 8 : 4;
    h.created = r.read(wide);
    h.modified = r.read(wide);
    h.timescale = r.u32();
    h.duration = r.read(wide);
    r.skip(NextTrackIdAfterDuration);
    h.nextTrackId = r.u32();
    return h;
}

void WriteNextTrackId(Box& mvhd, uint32_t id) {
    const MovieHeader h = ReadMovieHeader(mvhd);
    // This is where the fields after the duration begin: byte 32 in version 1, 20 in version 0.
    // With the 76 bytes in between, the id lies at 108 or 96.
    const size_t at = h.version == 1 ? 4 + 8 + 8 + 4 + 8 : 4 + 4 + 4 + 4 + 4;
    WriteU32(mvhd.data.data() + at + NextTrackIdAfterDuration, id);
}

TrackHeader ReadTrackHeader(const Box& tkhd) {
    BoxReader r(tkhd.data, "a track header");
    TrackHeader h;
    const BoxReader::VersionFlags vf = r.versionAndFlags();
    h.version = vf.version;
    h.flags = vf.flags;
    const size_t wide = h.version == 1 ? 8 : 4;
    h.created = r.read(wide);
    h.modified = r.read(wide);
    h.trackId = r.u32();
    // A reserved word stands between the track's id and its duration.
    r.skip(4);
    h.duration = r.read(wide);
    return h;
}

std::vector<Edit> ReadEditList(const Box& elst) {
    BoxReader r(elst.data, "an edit list");
    const size_t wide = r.versionAndFlags().version == 1 ? 8 : 4;
    const uint32_t count = r.u32();
    std::vector<Edit> edits;
    for (uint32_t i = 0; i < count; ++i) {
        Edit e;
        e.duration = r.read(wide);
        const uint64_t time = r.read(wide);
        // A 32-bit media time has to pass through int32_t to keep its sign: 0xFFFFFFFF becomes -1,
        // the mark of an empty edit that VideoFrameTimes looks for.
        e.mediaTime = wide == 8 ? int64_t(time) : int64_t(int32_t(uint32_t(time)));
        r.skip(4); // the rate
        edits.push_back(e);
    }
    return edits;
}

std::map<uint32_t, std::string> ReadKeyNames(const Box& keys) {
    std::map<uint32_t, std::string> names;
    BoxReader r(keys.data, "the metadata keys");
    if (r.left() < 8)
        return names;
    r.versionAndFlags();
    const uint32_t count = r.u32();
    // Keys are numbered from 1, and one from another namespace still uses up its number, so the
    // numbers in the map stay those of the box.
    for (uint32_t i = 1; i <= count && r.left() >= 8; ++i) {
        const uint32_t size = r.u32();
        const std::string space = r.text(4);
        // An entry's size includes its 8 bytes of size and namespace: 40 means a name of 32 bytes.
        // A size that cannot be right ends the list, and the names read before it are kept.
        if (size < 8 || size - 8 > r.left())
            break;
        const std::string name = r.text(size - 8);
        if (space == "mdta")
            names[i] = name;
    }
    return names;
}

uint32_t FirstSampleSize(const Box& stbl) {
    const Box* stsz = stbl.find("stsz");
    if (!stsz)
        return 0;
    BoxReader r(stsz->data, "the sample sizes");
    r.versionAndFlags();
    // A constant other than 0 is the answer by itself. The table is read only when the constant is
    // 0 and the count is not; with both 0 the answer is 0.
    const uint32_t constant = r.u32();
    const uint32_t count = r.u32();
    // One size for every sample, or a table of them.
    return constant != 0 || count == 0 ? constant : r.u32();
}

uint64_t FirstChunkOffset(const Box& stbl) {
    const Box* stco = stbl.find("stco");
    const Box* co64 = stbl.find("co64");
    // The answer 0 stands for a missing table as well as an empty one. When both kinds are there,
    // stco is the one read.
    if (!stco && !co64)
        return 0;
    BoxReader r(stco ? stco->data : co64->data, "the chunk offsets");
    r.versionAndFlags();
    return r.u32() == 0 ? 0 : r.read(stco ? 4 : 8);
}

namespace {

// The time scale of a track's media (mdhd).
uint32_t MediaTimescale(const Box& trak) {
    const Box* mdhd = trak.path("mdia/mdhd");
    if (!mdhd)
        throw FormatError("a track without a media header");
    BoxReader r(mdhd->data, "a media header");
    r.skip(r.versionAndFlags().version == 1 ? 16 : 8); // the dates
    return r.u32();
}

// Each sample's decoding time and, from ctts, its offset to presentation.
std::vector<int64_t> PresentationUnits(const Box& stbl, uint64_t mostSamples) {
    const Box* stts = stbl.find("stts");
    if (!stts)
        throw FormatError("a track without sample times");
    BoxReader times(stts->data, "the sample times");
    times.versionAndFlags();
    std::vector<int64_t> units;
    int64_t at = 0;
    for (uint32_t entries = times.u32(); entries > 0; --entries) {
        const uint32_t count = times.u32();
        const uint32_t delta = times.u32();
        // Checked before any of the entry's samples are added, so a huge count cannot fill the
        // memory. The subtraction does not wrap, since units never grows past mostSamples.
        if (count > mostSamples - units.size())
            throw FormatError("the sample times count more samples than the file holds");
        // Each sample starts where the one before it ended, also across entries: 2 samples of 100
        // and then 1 of 50 give 0, 100 and 200.
        for (uint32_t i = 0; i < count; ++i, at += delta)
            units.push_back(at);
    }
    if (const Box* ctts = stbl.find("ctts")) {
        BoxReader offsets(ctts->data, "the composition offsets");
        // Version 1 offsets may be negative; in version 0 the same bits are a large positive
        // number.
        const bool signedOffsets = offsets.versionAndFlags().version == 1;
        size_t sample = 0;
        for (uint32_t entries = offsets.u32(); entries > 0; --entries) {
            const uint32_t count = offsets.u32();
            const uint32_t raw = offsets.u32();
            const int64_t offset = signedOffsets ? int64_t(int32_t(raw)) : int64_t(raw);
            // Offsets beyond the last sample are ignored, and samples without one keep their
            // decoding time.
            for (uint32_t i = 0; i < count && sample < units.size(); ++i)
                units[sample++] += offset;
        }
    }
    return units;
}

} // namespace

// Takes the first track whose handler is "vide" and returns its frame times in seconds on the
// movie's time line, earliest first.
std::vector<double> VideoFrameTimes(const Movie& movie) {
    const Box* mvhd = movie.moov.find("mvhd");
    if (!mvhd)
        throw FormatError("no movie header");
    const MovieHeader header = ReadMovieHeader(*mvhd);
    // Each sample takes a byte of the file at least.
    const uint64_t fileSize = movie.top.empty() ? 0 : movie.top.back().offset + movie.top.back().size;
    for (const Box& trak : movie.moov.children) {
        if (trak.type != "trak" || HandlerType(trak) != "vide")
            continue;
        const uint32_t timescale = MediaTimescale(trak);
        const Box* stbl = trak.path("mdia/minf/stbl");
        if (timescale == 0 || header.timescale == 0 || !stbl)
            throw FormatError("a video track without its times");
        // The edit list: empty edits delay the media, and the first other
        // edit says where in the media the movie begins.
        double delay = 0;
        int64_t mediaStart = 0;
        if (const Box* elst = trak.path("edts/elst")) {
            for (const Edit& edit : ReadEditList(*elst)) {
                if (edit.mediaTime != -1) {
                    mediaStart = edit.mediaTime;
                    break;
                }
                // An edit's duration counts in the movie's time scale, its media time in the
                // track's own. An empty edit of 300 at a movie scale of 600 delays the media by
                // half a second.
                delay += double(edit.duration) / header.timescale;
            }
        }
        std::vector<double> times;
        // Frames before the edit's start are left out. With a media scale of 600, a start of 1200
        // and a delay of 0.5, the frame at 1500 shows at 0.5 + 300 / 600 = 1 second.
        for (const int64_t units : PresentationUnits(*stbl, fileSize)) {
            if (units >= mediaStart)
                times.push_back(delay + double(units - mediaStart) / timescale);
        }
        // Samples are stored in decoding order, which composition offsets can make differ from the
        // order of showing.
        std::sort(times.begin(), times.end());
        return times;
    }
    throw FormatError("the movie has no video track");
}

void ClearWriterVendor(Box& moov) {
    for (Box* trak : moov.findAll("trak")) {
        Box* stsd = trak->path("mdia/minf/stbl/stsd");
        if (!stsd)
            continue;
        // Version and flags, the entry count, then the entries: each its
        // size, its format, 6 reserved bytes, a data reference index, a
        // version, a revision level and the vendor.
        Bytes& d = stsd->data;
        // The entries begin at 8, after version, flags and count. The vendor lies 20 bytes into an
        // entry, behind 4 + 4 + 6 + 2 + 2 + 2, so an entry needs 24 bytes to have one.
        for (size_t at = 8, n = 0; at + 24 <= d.size() && n < 64; ++n) {
            const uint32_t size = ReadU32(d.data() + at);
            if (size < 24 || size > d.size() - at)
                break;
            // The four bytes are zeroed where they are, so no box changes its size.
            if (std::memcmp(d.data() + at + 20, "FFMP", 4) == 0)
                std::fill(d.begin() + long(at + 20), d.begin() + long(at + 24), 0);
            at += size;
        }
    }
}

uint32_t TrackId(const Box& trak) {
    const Box* tkhd = trak.find("tkhd");
    if (!tkhd)
        throw FormatError("track without a header");
    return ReadTrackHeader(*tkhd).trackId;
}

std::string HandlerType(const Box& trak) {
    const Box* hdlr = trak.path("mdia/hdlr");
    if (!hdlr)
        return {};
    BoxReader r(hdlr->data, "a handler");
    // A handler too short for its type gives an empty text, as a missing one does, so
    // VideoFrameTimes passes over the track instead of failing.
    if (r.left() < 12)
        return {};
    r.skip(8); // version, flags and the pre-defined field
    return r.text(4);
}

void WidenHeader(Box& header) {
    Bytes& d = header.data;
    // The fields between the dates and the duration: a track's id and a
    // reserved word; a movie's or a media's time scale.
    const size_t between = header.type == "tkhd" ? 8 : 4;
    // A header that is already version 1, or too short for its duration, stays as it is. The least
    // length is 20 bytes for a movie or media header and 24 for a track header.
    if (d.size() < 4 + 8 + between + 4 || d[0] != 0)
        return;
    Bytes wide(d.begin(), d.begin() + 4);
    wide[0] = 1;
    PutU64(wide, ReadU32(&d[4]));
    PutU64(wide, ReadU32(&d[8]));
    wide.insert(wide.end(), d.begin() + 12, d.begin() + long(12 + between));
    const uint32_t duration = ReadU32(&d[12 + between]);
    // All ones means an unknown duration, so it must become all ones in 64 bits too, not the
    // number 4294967295. Dates and duration grow by 4 bytes each, so the box gains 12 and the moov
    // has to be written by WriteMovie.
    PutU64(wide, duration == 0xFFFFFFFFu ? ~uint64_t(0) : duration);
    wide.insert(wide.end(), d.begin() + long(16 + between), d.end());
    d = std::move(wide);
}

void WriteHeaderDates(Box& header, uint64_t created, uint64_t modified) {
    Bytes& d = header.data;
    // The dates come right after version and flags in movie, track and media headers alike. A
    // version 0 header keeps its old dates when either new one needs more than 32 bits;
    // WidenHeader, called first, makes room for them.
    if (!d.empty() && d[0] == 1 && d.size() >= 20) {
        WriteU64(&d[4], created);
        WriteU64(&d[12], modified);
    } else if (!d.empty() && d[0] == 0 && d.size() >= 12 && created <= 0xFFFFFFFFull &&
               modified <= 0xFFFFFFFFull) {
        WriteU32(&d[4], uint32_t(created));
        WriteU32(&d[8], uint32_t(modified));
    }
}

bool WriteMoovInPlace(const Movie& movie) {
    const TopBox& old = movie.top[movie.moovIndex];
    const Bytes moov = Serialize(movie.moov);
    // With an equal size nothing after the moov moves and the chunk offsets stay valid. On false
    // the file has not been touched.
    if (moov.size() != old.size)
        return false;
    // A movie whose chunks lie past its end is not one we made: it is
    // refused, as a rewrite refuses it.
    const uint64_t fileEnd = movie.top.back().offset + movie.top.back().size;
    // The offsets go through MoveOffsets unchanged, on a copy, just for its checks; this comes
    // before the file is opened for writing, so a refused movie is left as it was.
    Box offsets = movie.moov;
    MoveOffsets(offsets, [&](uint64_t offset) {
        if (offset > fileEnd)
            throw FormatError("a chunk offset points past the end of the file");
        return offset;
    });
    const int fd = ::open(movie.file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        throw FormatError("cannot write " + movie.file + ": " + std::strerror(errno));
    size_t done = 0;
    while (done < moov.size()) {
        const ssize_t n = ::pwrite(fd, moov.data() + done, moov.size() - done, off_t(old.offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so it is reported as a full disk.
            const int error = n < 0 ? errno : ENOSPC;
            ::close(fd);
            throw FormatError("cannot write " + movie.file + ": " + std::strerror(error));
        }
        done += size_t(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0)
        throw FormatError("cannot write " + movie.file + ": " + std::strerror(errno));
    return true;
}

// Changes the offsets in movie.moov but leaves movie.top describing the old file, so the movie
// must be read anew before it is written again.
void WriteMovie(Movie& movie, const Bytes& extraData, uint32_t extraTrackId) {
    const TopBox& oldMoov = movie.top[movie.moovIndex];
    const uint64_t moovEnd = oldMoov.offset + oldMoov.size;
    const uint64_t fileEnd = movie.top.back().offset + movie.top.back().size;

    // The extra data goes at the end of the movie's (last) media data box, as
    // a camera writes every sample into its one mdat; a movie without one
    // gets a media data box of its own after everything else.
    size_t mdatIndex = movie.top.size();
    for (size_t i = 0; i < movie.top.size(); ++i) {
        if (movie.top[i].type == "mdat")
            mdatIndex = i;
    }
    // Without extra data this is true as well: nothing is inserted and the media data box is
    // copied unchanged.
    const bool ownMdat = mdatIndex == movie.top.size() || extraData.empty();
    const uint64_t insertAt = ownMdat ? fileEnd : movie.top[mdatIndex].offset + movie.top[mdatIndex].size;
    // A box with an 8-byte header can state no size above 32 bits. One with the 16-byte header
    // can, and one whose size field is 0 states none.
    if (!ownMdat && movie.top[mdatIndex].header == 8 && movie.top[mdatIndex].sizeField != 0 &&
        movie.top[mdatIndex].size + extraData.size() > 0xFFFFFFFFull)
        throw FormatError("the media data box cannot grow");
    const uint64_t inserted = ownMdat ? 0 : extraData.size();

    // The moov's new size does not depend on offset values, so it is known
    // before the offsets are set.
    const int64_t moovGrowth = int64_t(SerializedSize(movie.moov)) - int64_t(oldMoov.size);
    // Say the moov ends at 1000 and grows by 200, and 50 bytes go in at 9000: offset 500 stays,
    // 5000 becomes 5200 and 9500 becomes 9750.
    const auto newOffset = [&](uint64_t offset) {
        if (offset > fileEnd)
            throw FormatError("a chunk offset points past the end of the file");
        // Unsigned arithmetic: a shrinking moov wraps around to the right value.
        uint64_t moved = offset;
        if (offset >= moovEnd)
            moved += uint64_t(moovGrowth);
        if (offset >= insertAt)
            moved += inserted;
        return moved;
    };
    // This also runs over the added track, so the offset it holds until now must not lie past the
    // end of the old file. Its real place is set afterwards, or it would be moved a second time.
    MoveOffsets(movie.moov, newOffset);
    if (extraTrackId != 0) {
        // A new box puts the data 8 bytes after the moved end of the file, behind its header.
        // Otherwise newOffset has already counted the inserted bytes, which are taken off again:
        // 9250 - 50 = 9200 in the example above.
        const uint64_t extraOffset = ownMdat ? newOffset(fileEnd) + 8 : newOffset(insertAt) - inserted;
        bool placed = false;
        for (Box* trak : movie.moov.findAll("trak")) {
            if (TrackId(*trak) == extraTrackId) {
                SetChunkOffset(*trak, extraOffset);
                placed = true;
            }
        }
        if (!placed)
            throw FormatError("no track for the added data");
    }

    ReplaceFileWith(movie.file, [&](std::ifstream& in, OutFile& out) {
        std::vector<char> buffer(1 << 20);
        for (size_t i = 0; i < movie.top.size(); ++i) {
            const TopBox& box = movie.top[i];
            if (i == movie.moovIndex) {
                const Bytes moov = Serialize(movie.moov);
                out.write(moov);
                continue;
            }
            // The seek is needed for each box, since the old moov is passed over without being
            // read.
            in.seekg(std::streamoff(box.offset));
            uint64_t left = box.size;
            if (i == mdatIndex && !ownMdat && box.sizeField != 0) {
                // The grown box's header with its new size.
                out.write(BoxHeader(box.type, box.size + extraData.size(), box.header == 16));
                // The new header keeps the old one's length, 8 or 16 bytes, because newOffset
                // allows for no shift there. A box with size field 0 is copied with its header,
                // which holds for any length.
                in.seekg(std::streamoff(box.offset + box.header));
                left -= box.header;
            }
            while (left > 0) {
                const size_t n = size_t(std::min<uint64_t>(left, buffer.size()));
                if (!in.read(buffer.data(), std::streamsize(n)))
                    throw FormatError("cannot read " + movie.file);
                out.write(buffer.data(), n);
                left -= n;
            }
            if (i == mdatIndex && !ownMdat)
                out.write(extraData);
        }
        if (ownMdat && !extraData.empty()) {
            Bytes mdat = BoxHeader("mdat", extraData.size() + 8, false);
            mdat.insert(mdat.end(), extraData.begin(), extraData.end());
            out.write(mdat);
        }
    });
}

} // namespace converter
