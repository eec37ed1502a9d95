/*
 * Builds, and reads back, the boxes that pair a clip with its still. Tagging loads the movie's box
 * tree, drops earlier tags, inserts a marker track and an identifier box in memory, and writes the
 * file as its last step. Reading walks the same layouts by byte offset, so the builders, the
 * marker's sample and the reader must change together. Tagging a plan handles its clips first,
 * then copies the identifier found in a still's neighbouring movie into the still. Nothing is kept
 * between calls; each reads its file again.
 */
#include "LivePhoto.h"

#include "JpegExif.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

namespace converter {

namespace {

constexpr uint32_t DataTypeUtf8 = 1;
constexpr uint32_t DataTypeSignedInt8 = 65;

// Lays the parts end to end and adds no length or padding. In the calls below Bytes(12, 0) is
// twelve zero bytes, while Bytes{0, 1} is the two bytes 0 and 1.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes U32(uint32_t v) {
    Bytes b;
    PutU32(b, v);
    return b;
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// An item in ilst has its key's number as its box type, four raw bytes: KeyType(1) is 00 00 00 01.
// Building from a range keeps the zero bytes, where a C string would end at the first.
std::string KeyType(uint32_t index) {
    const Bytes b = U32(index);
    return std::string(b.begin(), b.end());
}

struct MovieTime {
    uint32_t timescale = 0;
    uint64_t duration = 0;
};

// Version 1 headers hold 64-bit dates and duration, which moves the time scale from byte 12 to
// byte 20. The 32 bytes demanded cover the longer form, whose duration ends at 24 + 8.
MovieTime TimeOf(const Box& moov) {
    const Box* mvhd = moov.find("mvhd");
    if (!mvhd || mvhd->data.size() < 32)
        throw FormatError("no movie header");
    const uint8_t* d = mvhd->data.data();
    if (d[0] == 1)
        return {ReadU32(d + 20), ReadU64(d + 24)};
    return {ReadU32(d + 12), ReadU32(d + 16)};
}

// The moov-level meta box that names the content identifier.
Box ContentIdMeta(const std::string& contentId) {
    const Bytes hdlr = Join({U32(0), U32(0), Text("mdta"), Bytes(12, 0), Bytes{0}});
    // One key. Its entry size counts the size field and the namespace too: 8 + 38 = 46 for this
    // name.
    const Bytes keys =
        Join({U32(0), U32(1), U32(uint32_t(8 + ContentIdKey.size())), Text("mdta"), Text(ContentIdKey)});
    // Two 32-bit words, value type and locale, precede the text; ReadMovieInfo skips those eight
    // bytes.
    const Box item =
        Container(KeyType(1), {Leaf("data", Join({U32(DataTypeUtf8), U32(0), Text(contentId)}))});
    return Container("meta", {Leaf("hdlr", hdlr), Leaf("keys", keys), Leaf("ilst", Serialize(item))});
}

// A timed metadata track with one still-image-time sample of -1.
Box StillTimeTrack(uint32_t trackId, uint32_t videoTrackId, uint32_t timescale, uint64_t stillAt,
                   uint32_t sampleDuration, bool wideOffsets) {
    const Bytes identity = Join(
        {U32(0x00010000), U32(0), U32(0), U32(0), U32(0x00010000), U32(0), U32(0), U32(0), U32(0x40000000)});
    // The sum of the two edits below: the empty wait, then the sample.
    const uint64_t trackDuration = stillAt + sampleDuration;
    const Bytes tkhd =
        Join({U32(0x00000001), U32(0), U32(0), U32(trackId), U32(0), U32(uint32_t(trackDuration)),
              Bytes(8, 0), Bytes(8, 0), identity, U32(0), U32(0)});
    // The first edit has media time -1, so it plays nothing for stillAt units and pushes the
    // sample to the still's moment; the second plays the sample from media time 0. ReadMovieInfo
    // takes the still's time from that first edit.
    const Bytes elst = Join({U32(0), U32(2), U32(uint32_t(stillAt)), U32(0xFFFFFFFF), U32(0x00010000),
                             U32(sampleDuration), U32(0), U32(0x00010000)});
    const Bytes mdhd =
        Join({U32(0), U32(0), U32(0), U32(timescale), U32(sampleDuration), Bytes{0x55, 0xC4, 0, 0}});
    const Bytes hdlr = Join({U32(0), Text("mhlr"), Text("meta"), Bytes(12, 0), Bytes{0}});

    const Box keyd = Leaf("keyd", Join({Text("mdta"), Text(StillTimeKey)}));
    const Box dtyp = Leaf("dtyp", Join({U32(0), U32(DataTypeSignedInt8)}));
    // Numbered 1 because the sample written by TagMovie names its value by this key number.
    const Box keys = Container("keys", {Container(KeyType(1), {keyd, dtyp})});
    const Box mebx = Leaf("mebx", Join({Bytes(6, 0), Bytes{0, 1}, Serialize(keys)}));
    const Bytes stsd = Join({U32(0), U32(1), Serialize(mebx)});
    const Bytes stts = Join({U32(0), U32(1), U32(1), U32(sampleDuration)});
    const Bytes stsc = Join({U32(0), U32(1), U32(1), U32(1), U32(1)});
    // A common size of 0 means sizes are listed per sample: one sample of 9 bytes, the length
    // TagMovie builds.
    const Bytes stsz = Join({U32(0), U32(0), U32(1), U32(9)});
    // The chunk offset is zero at this point, as the sample has no place in the file yet.
    // ReadMovieInfo passes over a track whose offset is 0.
    const Box chunkOffsets = wideOffsets ? Leaf("co64", Join({U32(0), U32(1), U32(0), U32(0)}))
                                         : Leaf("stco", Join({U32(0), U32(1), U32(0)}));
    // Flag 1 says the media lies in this same file, so no address follows.
    const Box url = Leaf("url ", U32(1));
    const Box dinf = Container("dinf", {Leaf("dref", Join({U32(0), U32(1), Serialize(url)}))});
    const Box stbl = Container("stbl", {Leaf("stsd", stsd), Leaf("stts", stts), Leaf("stsc", stsc),
                                        Leaf("stsz", stsz), chunkOffsets});
    const Box minf = Container("minf", {Leaf("nmhd", U32(0)), dinf, stbl});
    const Box mdia = Container("mdia", {Leaf("mdhd", mdhd), Leaf("hdlr", hdlr), minf});
    return Container("trak", {Leaf("tkhd", tkhd), Container("tref", {Leaf("cdsc", U32(videoTrackId))}),
                              Container("edts", {Leaf("elst", elst)}), mdia});
}

// Searches the raw bytes of the sample description for both names instead of parsing the boxes
// nested in it.
bool IsStillTimeTrack(const Box& trak) {
    if (HandlerType(trak) != "meta")
        return false;
    const Box* stsd = trak.path("mdia/minf/stbl/stsd");
    if (!stsd)
        return false;
    const std::string text(stsd->data.begin(), stsd->data.end());
    return text.find("mebx") != std::string::npos && text.find(StillTimeKey) != std::string::npos;
}

// Empty for a still without an extension, which the caller skips.
std::string SiblingMovie(const std::string& still) {
    const std::string ext = Extension(still);
    if (ext.empty())
        return {};
    return still.substr(0, still.size() - ext.size()) + ".mov";
}

} // namespace

std::string NewContentIdentifier() {
    std::random_device random;
    uint8_t b[16];
    for (uint8_t& x : b)
        x = uint8_t(random());
    // Marks the UUID as version 4 and, in byte 8, sets the standard variant: 0xA7 becomes 0x47 and
    // 0xFF becomes 0xBF. The other 122 bits stay random.
    b[6] = uint8_t((b[6] & 0x0F) | 0x40);
    b[8] = uint8_t((b[8] & 0x3F) | 0x80);
    // 32 digits, 4 hyphens and the terminator.
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

void TagMovie(const std::string& file, const std::string& contentId, std::optional<double> stillSeconds) {
    Movie movie = ReadMovie(file);
    Box& moov = movie.moov;
    const MovieTime time = TimeOf(moov);
    if (time.timescale == 0)
        throw FormatError("the movie has no time scale");

    // 0 stands for not found; the first video track is the one the marker will refer to.
    uint32_t videoTrack = 0;
    for (const Box& c : moov.children) {
        if (c.type == "trak" && HandlerType(c) == "vide") {
            videoTrack = TrackId(c);
            break;
        }
    }
    if (videoTrack == 0)
        throw FormatError("the movie has no video track");

    // A clip tagged before gets its data anew.
    std::erase_if(moov.children,
                  [](const Box& c) { return c.type == "meta" || (c.type == "trak" && IsStillTimeTrack(c)); });

    // Looked up after the erase, which moves the boxes that follow an erased one. It cannot be
    // null, since TimeOf has already thrown in that case. Its last four bytes are the next free
    // track id.
    Box* mvhd = moov.find("mvhd");
    const size_t nextAt = mvhd->data.size() - 4;
    const uint32_t trackId = ReadU32(mvhd->data.data() + nextAt);
    // The highest value is refused as well because adding one would wrap to 0.
    if (trackId == 0 || trackId == 0xFFFFFFFF)
        throw FormatError("no free track id");
    for (int k = 0; k < 4; ++k)
        mvhd->data[nextAt + size_t(k)] = uint8_t((trackId + 1) >> (8 * (3 - k)));

    // Rounds to the nearest unit: 1.5 s at a time scale of 600 gives 900.
    const uint64_t stillAt =
        stillSeconds ? uint64_t(*stillSeconds * time.timescale + 0.5) : time.duration / 2;
    // About a thirtieth of a second, 20 units at 600; a time scale below 30 would divide to 0, so
    // at least one unit is kept.
    const uint32_t sampleDuration = std::max<uint32_t>(1, time.timescale / 30);
    const uint64_t fileEnd = movie.top.back().offset + movie.top.back().size;
    // Switches to 64-bit offsets 256 MiB before 32 bits run out, leaving room for what tagging
    // adds.
    const bool wide = fileEnd > 0xF0000000ull;

    auto lastTrak = moov.children.begin();
    for (auto it = moov.children.begin(); it != moov.children.end(); ++it) {
        if (it->type == "trak")
            lastTrak = it + 1;
    }
    // Inserting invalidates the iterators, so the returned one is used to put the identifier box
    // right behind the new track. The header's track id was changed earlier, while its pointer
    // still held.
    lastTrak = moov.children.insert(
        lastTrak, StillTimeTrack(trackId, videoTrack, time.timescale, stillAt, sampleDuration, wide));
    moov.children.insert(lastTrak + 1, ContentIdMeta(contentId));

    // Size 9, key number 1, then -1 as a signed byte: 4 + 4 + 1 bytes, as the track's size table
    // says.
    const Bytes sample = Join({U32(9), U32(1), Bytes{0xFF}});
    WriteMovie(movie, sample, trackId);
}

void TagStill(const std::string& file, const std::string& contentId) {
    ReplaceFile(file, WithContentIdentifier(ReadBytes(file), contentId));
}

LivePhotoInfo ReadMovieInfo(const std::string& file) {
    const Movie movie = ReadMovie(file);
    LivePhotoInfo info;
    if (const Box* meta = movie.moov.find("meta")) {
        const Box* keys = meta->find("keys");
        const Box* ilst = meta->find("ilst");
        if (keys && ilst && keys->data.size() >= 8) {
            // Key numbers start at 1, so 0 means the identifier's key was not found.
            uint32_t index = 0;
            size_t pos = 8;
            // The declared count alone is not relied on: the walk also stops at the end of the
            // data or at an entry too short for its own header or running past the end.
            for (uint32_t i = 1; i <= ReadU32(keys->data.data() + 4) && pos + 8 <= keys->data.size(); ++i) {
                const uint32_t size = ReadU32(keys->data.data() + pos);
                if (size < 8 || pos + size > keys->data.size())
                    break;
                const std::string key(keys->data.begin() + long(pos + 8),
                                      keys->data.begin() + long(pos + size));
                if (key == ContentIdKey && std::memcmp(keys->data.data() + pos + 4, "mdta", 4) == 0)
                    index = i;
                pos += size;
            }
            for (const Box& item : ParseBoxes(ilst->data.data(), ilst->data.size(), false)) {
                if (index == 0 || item.type != KeyType(index))
                    continue;
                for (const Box& data : ParseBoxes(item.data.data(), item.data.size(), false)) {
                    if (data.type == "data" && data.data.size() >= 8)
                        info.contentId.assign(data.data.begin() + 8, data.data.end());
                }
            }
        }
    }
    const MovieTime time = TimeOf(movie.moov);
    for (const Box& trak : movie.moov.children) {
        if (trak.type != "trak" || !IsStillTimeTrack(trak))
            continue;
        // The sample must hold the value -1.
        const Box* stsz = trak.path("mdia/minf/stbl/stsz");
        const Box* stco = trak.path("mdia/minf/stbl/stco");
        const Box* co64 = trak.path("mdia/minf/stbl/co64");
        if (!stsz || stsz->data.size() < 16 || (!stco && !co64))
            continue;
        // A common size, when set, applies to every sample; otherwise the first entry of the table
        // is read.
        const uint32_t size =
            ReadU32(stsz->data.data() + 4) ? ReadU32(stsz->data.data() + 4) : ReadU32(stsz->data.data() + 12);
        const uint64_t offset = stco && stco->data.size() >= 12   ? ReadU32(stco->data.data() + 8)
                                : co64 && co64->data.size() >= 16 ? ReadU64(co64->data.data() + 8)
                                                                  : 0;
        if (size < 9 || offset == 0)
            continue;
        Bytes sample(size);
        std::ifstream in(file, std::ios::binary);
        in.seekg(std::streamoff(offset));
        in.read(reinterpret_cast<char*>(sample.data()), std::streamsize(size));
        // The value is the sample's last byte, and 0xFF is -1 there. A failed or short read also
        // rules the track out.
        if (!in || sample[size - 1] != 0xFF)
            continue;
        // Stays 0, the movie's start, when no empty edit comes first.
        uint64_t emptyEdit = 0;
        if (const Box* elst = trak.path("edts/elst"); elst && elst->data.size() >= 20 && elst->data[0] == 0 &&
                                                      ReadU32(elst->data.data() + 12) == 0xFFFFFFFF)
            emptyEdit = ReadU32(elst->data.data() + 8);
        // Edit lengths count in the movie's time scale, not the track's: 900 / 600 is 1.5 s.
        info.stillSeconds = double(emptyEdit) / time.timescale;
    }
    return info;
}

std::string ReadStillIdentifier(const std::string& file) {
    return ContentIdentifierOf(ReadBytes(file));
}

int TagLivePhotoPair(const Plan& plan) {
    try {
        // Clips go first, so that a still beside one picks up the identifier just written. An
        // error here or in tagging a still ends the run with 1, and files already tagged stay so.
        for (const std::string& clip : plan.livePhotoClips)
            TagMovie(clip, NewContentIdentifier());
        for (const std::string& still : plan.stills) {
            const std::string movie = SiblingMovie(still);
            std::ifstream exists(movie);
            if (movie.empty() || !exists)
                continue;
            std::string id;
            try {
                id = ReadMovieInfo(movie).contentId;
            } catch (const FormatError&) {
                continue; // a movie we cannot read is no Live Photo partner
            }
            if (!id.empty())
                TagStill(still, id);
        }
    } catch (const FormatError& e) {
        std::fprintf(stderr, "Report.exe: cannot add the Live Photo data: %s\n", e.what());
        return 1;
    }
    return 0;
}

int CheckLivePhoto(const std::string& jpeg, const std::string& mov) {
    std::string stillId;
    LivePhotoInfo movie;
    // Each file is read under its own try, so a failure in one is printed and the other is still
    // reported.
    try {
        stillId = ReadStillIdentifier(jpeg);
    } catch (const FormatError& e) {
        std::printf("%s: %s\n", jpeg.c_str(), e.what());
    }
    try {
        movie = ReadMovieInfo(mov);
    } catch (const FormatError& e) {
        std::printf("%s: %s\n", mov.c_str(), e.what());
    }
    // Two missing identifiers are equal but make no pair.
    const bool match = !stillId.empty() && stillId == movie.contentId;
    std::printf("JPEG content identifier: %s\n", stillId.empty() ? "(none)" : stillId.c_str());
    std::printf("MOV content identifier:  %s\n",
                movie.contentId.empty() ? "(none)" : movie.contentId.c_str());
    std::printf("Identifiers match:       %s\n", match ? "yes" : "no");
    if (movie.stillSeconds)
        std::printf("Still-image time:        %.3f s\n", *movie.stillSeconds);
    else
        std::printf("Still-image time:        (none)\n");
    return match && movie.stillSeconds ? 0 : 1;
}

} // namespace converter
