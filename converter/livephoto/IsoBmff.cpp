/*
 * Reads the boxes of a QuickTime or MP4 movie, holds its moov as a tree that can be changed, and
 * writes the movie back with the chunk offsets put right. ReadMovie lists the top-level boxes and
 * parses the moov alone, so the media data stays on disk. WriteMovie works out how far the media
 * moves, corrects the offsets in the tree, and copies the other boxes from the old file. It
 * changes the tree but not the list of top-level boxes, so a Movie serves for one write and must
 * be read again before another.
 */
#include "IsoBmff.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>

#include <unistd.h>

namespace converter {

namespace {

// The boxes of the moov that are parsed into children. Other types keep their contents as plain
// bytes and are written back unchanged.
const std::set<std::string> MoovContainers = {"moov", "trak", "mdia", "minf", "stbl",
                                              "edts", "dinf", "tref", "meta", "gmhd"};

// Leaves the stream at its end, so the caller must seek before it reads.
uint64_t FileSize(std::ifstream& in) {
    in.seekg(0, std::ios::end);
    return uint64_t(in.tellg());
}

// A QuickTime meta box has no version and flags; an ISO one does.
bool MetaIsFullBox(const uint8_t* p, size_t size) {
    // In the ISO form four zero bytes come first, then the size of the first inner box, then its
    // type at 8. Without them the type would stand at 4, and the first four bytes would be a size.
    return size >= 12 && ReadU32(p) == 0 && std::memcmp(p + 8, "hdlr", 4) == 0;
}

// Rewrites every chunk offset in the tree through newOffset.
void MoveOffsets(Box& box, const std::function<uint64_t(uint64_t)>& newOffset) {
    if (box.type == "stco" || box.type == "co64") {
        const bool wide = box.type == "co64";
        // Four bytes of version and flags and four of the count come before the offsets.
        if (box.data.size() < 8)
            throw FormatError("chunk offset box too short");
        const uint32_t count = ReadU32(box.data.data() + 4);
        const size_t width = wide ? 8 : 4;
        // Dividing the room by the width avoids a product of the count that could overflow.
        if ((box.data.size() - 8) / width < count)
            throw FormatError("chunk offset box too short");
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t* p = box.data.data() + 8 + size_t(i) * width;
            const uint64_t value = newOffset(ReadUnsigned(p, width, false));
            // The box is not turned into a co64, which would change the size of the moov that the
            // new offsets were worked out from.
            if (!wide && value > 0xFFFFFFFFull)
                throw FormatError("a chunk offset no longer fits 32 bits");
            WriteUnsigned(p, value, width, false);
        }
    }
    for (Box& child : box.children)
        MoveOffsets(child, newOffset);
}

// Sets the first offset only, so the added track must keep its data in one chunk. The 32-bit table
// is taken when it is there and the offset fits, else the 64-bit one; the table must already have
// room for an entry.
void SetChunkOffset(Box& trak, uint64_t offset) {
    Box* stbl = trak.path("mdia/minf/stbl");
    Box* stco = stbl ? stbl->find("stco") : nullptr;
    Box* co64 = stbl ? stbl->find("co64") : nullptr;
    if (stco && stco->data.size() >= 12 && offset <= 0xFFFFFFFFull) {
        WriteU32(stco->data.data() + 8, uint32_t(offset));
    } else if (co64 && co64->data.size() >= 16) {
        WriteU64(co64->data.data() + 8, offset);
    } else {
        throw FormatError("no chunk offset for the added track");
    }
}

} // namespace

// The type must have at least four characters; those after the fourth are dropped.
void PutType(Bytes& b, const std::string& type) {
    b.insert(b.end(), type.begin(), type.begin() + 4);
}

Box Leaf(const std::string& type, Bytes data) {
    return Box{type, std::move(data), {}, false};
}
// The prefix is written between the header and the children, as the version and flags of an ISO
// meta box are.
Box Container(const std::string& type, std::vector<Box> children, Bytes prefix) {
    return Box{type, std::move(prefix), std::move(children), true};
}

// Looks at direct children only and returns the first match. The pointer goes into the children
// vector, so adding or removing children can leave it dangling.
Box* Box::find(const std::string& t) {
    for (Box& c : children)
        if (c.type == t)
            return &c;
    return nullptr;
}
const Box* Box::find(const std::string& t) const {
    return const_cast<Box*>(this)->find(t);
}

std::vector<Box*> Box::findAll(const std::string& t) {
    std::vector<Box*> out;
    for (Box& c : children)
        if (c.type == t)
            out.push_back(&c);
    return out;
}

// Goes down one name at a time, to the first child of that type: "mdia/minf" looks for mdia at 0,
// then for minf from 5. A missing step gives null.
Box* Box::path(const std::string& p) {
    Box* b = this;
    size_t start = 0;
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

std::vector<TopBox> ReadTopLevel(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw FormatError("cannot read " + file);
    const uint64_t end = FileSize(in);
    std::vector<TopBox> boxes;
    uint64_t pos = 0;
    while (pos < end) {
        // The boxes must cover the file to its last byte, since WriteMovie copies it box by box.
        if (end - pos < 8)
            throw FormatError("trailing bytes after the last box");
        uint8_t h[16];
        in.seekg(std::streamoff(pos));
        in.read(reinterpret_cast<char*>(h), 8);
        uint64_t size = ReadU32(h);
        // Kept as it stood in the file, since WriteMovie must tell a box that runs to the end of
        // the file (0) from one with a stated size.
        const uint64_t sizeField = size;
        uint32_t header = 8;
        const std::string type(reinterpret_cast<char*>(h + 4), 4);
        if (size == 1) {
            header = 16;
            if (end - pos < 16)
                throw FormatError("truncated box header");
            // Reads on from the eight bytes just read, so no seek is needed.
            in.read(reinterpret_cast<char*>(h + 8), 8);
            size = ReadU64(h + 8);
            if (size < 16)
                throw FormatError("bad box size");
        } else if (size == 0) {
            size = end - pos;
        } else if (size < 8) {
            throw FormatError("bad box size");
        }
        if (size > end - pos)
            throw FormatError("box '" + type + "' runs past the end of the file");
        boxes.push_back({type, pos, size, header, sizeField});
        pos += size;
    }
    return boxes;
}

// Only with inMoov are containers opened; without it the boxes come back as leaves. Data is copied
// into the boxes, so the buffer may go afterwards.
std::vector<Box> ParseBoxes(const uint8_t* data, size_t size, bool inMoov, int depth) {
    // Real movies nest fewer than ten levels; a file that nests deeper is
    // made to exhaust the stack.
    if (depth > MaxBoxDepth)
        throw FormatError("the boxes are nested too deeply");
    std::vector<Box> boxes;
    size_t pos = 0;
    while (pos < size) {
        if (size - pos < 8)
            throw FormatError("truncated box");
        uint64_t boxSize = ReadU32(data + pos);
        size_t header = 8;
        const std::string type(reinterpret_cast<const char*>(data + pos + 4), 4);
        if (boxSize == 1) {
            if (size - pos < 16)
                throw FormatError("truncated box");
            boxSize = ReadU64(data + pos + 8);
            header = 16;
        } else if (boxSize == 0) {
            boxSize = size - pos;
        }
        // The lower bound keeps bodySize from wrapping below zero and makes pos move forward.
        if (boxSize < header || boxSize > size - pos)
            throw FormatError("box '" + type + "' has a bad size");
        const uint8_t* body = data + pos + header;
        const size_t bodySize = size_t(boxSize) - header;
        Box box{type, {}, {}, false};
        if (inMoov && MoovContainers.count(type)) {
            size_t prefix = 0;
            if (type == "meta" && MetaIsFullBox(body, bodySize))
                prefix = 4;
            box.container = true;
            // A container's data holds only the prefix, because its children carry the rest;
            // keeping both would write the contents twice.
            box.data.assign(body, body + prefix);
            box.children = ParseBoxes(body + prefix, bodySize - prefix, true, depth + 1);
        } else {
            box.data.assign(body, body + bodySize);
        }
        boxes.push_back(std::move(box));
        pos += size_t(boxSize);
    }
    return boxes;
}

// Must agree with Serialize, since the offsets are moved by this size before anything is written.
// A box of 100 bytes of contents takes 108; the 16-byte header is used only when the total passes
// 32 bits, whatever header the box was read with.
uint64_t SerializedSize(const Box& box) {
    uint64_t body = box.data.size();
    for (const Box& c : box.children)
        body += SerializedSize(c);
    return body + 8 > 0xFFFFFFFFull ? body + 16 : body + 8;
}

// The size counts the header too, so the caller must have added 16 for a wide one and 8 otherwise.
Bytes BoxHeader(const std::string& type, uint64_t size, bool wide) {
    Bytes header;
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

Movie ReadMovie(const std::string& file) {
    Movie movie;
    movie.file = file;
    movie.top = ReadTopLevel(file);
    bool found = false;
    for (size_t i = 0; i < movie.top.size(); ++i) {
        if (movie.top[i].type != "moov")
            continue;
        if (found)
            throw FormatError("more than one moov box");
        found = true;
        movie.moovIndex = i;
    }
    if (!found)
        throw FormatError("no moov box");
    const TopBox& m = movie.top[movie.moovIndex];
    std::ifstream in(file, std::ios::binary);
    // The bytes include the moov's own header, so parsing them gives a single box whose children
    // are the movie's.
    Bytes bytes(size_t(m.size));
    in.seekg(std::streamoff(m.offset));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!in)
        throw FormatError("cannot read the moov box");
    std::vector<Box> parsed = ParseBoxes(bytes.data(), bytes.size(), true);
    if (parsed.size() != 1)
        throw FormatError("bad moov box");
    movie.moov = std::move(parsed.front());
    return movie;
}

uint32_t TrackId(const Box& trak) {
    const Box* tkhd = trak.find("tkhd");
    if (!tkhd || tkhd->data.size() < 24)
        throw FormatError("track without a header");
    // Version 1 has two times of eight bytes where version 0 has four-byte ones, which moves the
    // id from 12 to 20. The 24 bytes asked for above cover both.
    return ReadU32(tkhd->data.data() + (tkhd->data[0] == 1 ? 20 : 12));
}

std::string HandlerType(const Box& trak) {
    const Box* hdlr = trak.path("mdia/hdlr");
    // The four letters stand at 8, after version and flags and another four-byte field. A track
    // without them gives an empty string, not an error.
    if (!hdlr || hdlr->data.size() < 12)
        return {};
    return std::string(reinterpret_cast<const char*>(hdlr->data.data() + 8), 4);
}

// The movie must come from ReadMovie, with any new track already in its moov. An extraTrackId of 0
// means that no track needs its chunk offset set.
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
    const bool ownMdat = mdatIndex == movie.top.size() || extraData.empty();
    const uint64_t insertAt = ownMdat ? fileEnd : movie.top[mdatIndex].offset + movie.top[mdatIndex].size;
    // An 8-byte header has no room for a size over 32 bits, and a longer header would shift the
    // media behind it. A size field of 0 needs no new number, as such a box runs to the end of the
    // file anyway.
    if (!ownMdat && movie.top[mdatIndex].header == 8 && movie.top[mdatIndex].sizeField != 0 &&
        movie.top[mdatIndex].size + extraData.size() > 0xFFFFFFFFull)
        throw FormatError("the media data box cannot grow");
    const uint64_t inserted = ownMdat ? 0 : extraData.size();

    // The moov's new size does not depend on offset values, so it is known
    // before the offsets are set.
    const int64_t moovGrowth = int64_t(SerializedSize(movie.moov)) - int64_t(oldMoov.size);
    // Old place to new place. Say the moov lies at 100 to 600 and grows by 50, and 20 bytes go in
    // at 5000, the end of the mdat: 50 stays 50, 1000 becomes 1050, and 5000, now behind the added
    // bytes, becomes 5070.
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
    // Comes before the added track's offset is set, which would otherwise be moved a second time.
    // The placeholder in that track passes through here as well, so it must not point past the old
    // end of the file.
    MoveOffsets(movie.moov, newOffset);
    if (extraTrackId != 0) {
        // In a box of its own the data starts 8 bytes after the moved end of the file, behind the
        // header. In the grown mdat it starts where the old media ended: in the example above,
        // 5070 - 20 = 5050.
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
            // Box positions are those of the old file, which is what in reads.
            in.seekg(std::streamoff(box.offset));
            uint64_t left = box.size;
            if (i == mdatIndex && !ownMdat && box.sizeField != 0) {
                // The grown box's header with its new size.
                out.write(BoxHeader(box.type, box.size + extraData.size(), box.header == 16));
                in.seekg(std::streamoff(box.offset + box.header));
                left -= box.header;
            }
            // Copied in pieces of at most 1 MiB, so that media data of any length never has to fit
            // in memory.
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
            // The 8-byte header is the one that extraOffset counted on.
            Bytes mdat = BoxHeader("mdat", extraData.size() + 8, false);
            mdat.insert(mdat.end(), extraData.begin(), extraData.end());
            out.write(mdat);
        }
    });
}

} // namespace converter
