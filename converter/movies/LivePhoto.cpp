#include "LivePhoto.h"

#include "IsoBmff.h"
#include "common/BoxReader.h"
#include "common/ByteOrder.h"
#include "common/FileIo.h"
#include "photos/ColourProfile.h"
#include "photos/Heif.h"
#include "photos/JpegExif.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include <sys/stat.h>

namespace converter {

namespace {

constexpr uint32_t DataTypeUtf8 = 1;
constexpr uint32_t DataTypeSignedInt8 = 65;
// The still-image-time sample: an 8-byte item header and the one-byte value.
constexpr uint32_t StillSampleSize = 9;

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

std::string KeyType(uint32_t index) {
    const Bytes b = U32(index);
    return std::string(b.begin(), b.end());
}

MovieHeader HeaderOf(const Box& moov) {
    const Box* mvhd = moov.find("mvhd");
    if (!mvhd)
        throw FormatError("no movie header");
    return ReadMovieHeader(*mvhd);
}

// The moov-level meta box: the content identifier first, then our own keys.
Box MovieMeta(const std::vector<std::pair<std::string, std::string>>& items) {
    const Bytes hdlr = Join({U32(0), U32(0), Text("mdta"), Bytes(12, 0), Bytes{0}});
    Bytes keys = Join({U32(0), U32(uint32_t(items.size()))});
    std::vector<Box> values;
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string& key = items[i].first;
        keys = Join({keys, U32(uint32_t(8 + key.size())), Text("mdta"), Text(key)});
        values.push_back(Container(KeyType(uint32_t(i + 1)),
                                   {Leaf("data", Join({U32(DataTypeUtf8), U32(0), Text(items[i].second)}))}));
    }
    return Container("meta", {Leaf("hdlr", hdlr), Leaf("keys", keys), Container("ilst", std::move(values))});
}

// A handler box as Apple writes it: component type, subtype, manufacturer,
// flags, mask and a counted name.
Bytes AppleHandler(const std::string& type, const std::string& subtype, uint32_t flags,
                   const std::string& name) {
    return Join({U32(0), Text(type), Text(subtype), Text("appl"), U32(flags), U32(0),
                 Bytes{uint8_t(name.size())}, Text(name)});
}

// The still track's header and edit list: the track lasts until the end of
// its one sample, which an empty edit places at stillAt.
Bytes StillTrackHeader(uint32_t trackId, uint64_t duration) {
    const Bytes identity = Join(
        {U32(0x00010000), U32(0), U32(0), U32(0), U32(0x00010000), U32(0), U32(0), U32(0), U32(0x40000000)});
    // Enabled, in the movie, in the preview and in the poster, as a camera writes it.
    return Join({U32(0x0000000F), U32(0), U32(0), U32(trackId), U32(0), U32(uint32_t(duration)), Bytes(8, 0),
                 Bytes(8, 0), identity, U32(0), U32(0)});
}
Bytes StillEditList(uint64_t stillAt, uint32_t sampleDuration) {
    return Join({U32(0), U32(2), U32(uint32_t(stillAt)), U32(0xFFFFFFFF), U32(0x00010000),
                 U32(sampleDuration), U32(0), U32(0x00010000)});
}

// A timed metadata track with one still-image-time sample of -1, built box
// for box as an iPhone builds it.
Box StillTimeTrack(uint32_t trackId, uint32_t videoTrackId, uint32_t timescale, uint64_t stillAt,
                   uint32_t sampleDuration, bool wideOffsets) {
    const Bytes mdhd =
        Join({U32(0), U32(0), U32(0), U32(timescale), U32(sampleDuration), Bytes{0x55, 0xC4, 0, 0}});
    const Box keyd = Leaf("keyd", Join({Text("mdta"), Text(StillTimeKey)}));
    const Box dtyp = Leaf("dtyp", Join({U32(0), U32(DataTypeSignedInt8)}));
    const Box keys = Container("keys", {Container(KeyType(1), {keyd, dtyp})});
    const Box mebx = Leaf("mebx", Join({Bytes(6, 0), Bytes{0, 1}, Serialize(keys)}));
    const Bytes stsd = Join({U32(0), U32(1), Serialize(mebx)});
    const Bytes stts = Join({U32(0), U32(1), U32(1), U32(sampleDuration)});
    const Bytes stsc = Join({U32(0), U32(1), U32(1), U32(1), U32(1)});
    // One sample of 9 bytes, in the constant-size form.
    const Bytes stsz = Join({U32(0), U32(StillSampleSize), U32(1)});
    const Box chunkOffsets = wideOffsets ? Leaf("co64", Join({U32(0), U32(1), U32(0), U32(0)}))
                                         : Leaf("stco", Join({U32(0), U32(1), U32(0)}));
    // Graphics mode "copy" with the neutral colour, no balance.
    const Box gmhd = Container(
        "gmhd",
        {Leaf("gmin", Join({U32(0), Bytes{0x00, 0x40, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0, 0, 0, 0}}))});
    const Box dataHandler = Leaf("hdlr", AppleHandler("dhlr", "alis", 0, "Core Media Data Handler"));
    // The data lies in this file: an alias entry with the self-reference flag.
    const Box alis = Leaf("alis", U32(1));
    const Box dinf = Container("dinf", {Leaf("dref", Join({U32(0), U32(1), Serialize(alis)}))});
    const Box stbl = Container("stbl", {Leaf("stsd", stsd), Leaf("stts", stts), Leaf("stsc", stsc),
                                        Leaf("stsz", stsz), chunkOffsets});
    const Box minf = Container("minf", {gmhd, dataHandler, dinf, stbl});
    const Box mdia =
        Container("mdia", {Leaf("mdhd", mdhd),
                           Leaf("hdlr", AppleHandler("mhlr", "meta", 1, "Core Media Metadata")), minf});
    return Container("trak", {Leaf("tkhd", StillTrackHeader(trackId, stillAt + sampleDuration)),
                              Container("edts", {Leaf("elst", StillEditList(stillAt, sampleDuration))}),
                              Container("tref", {Leaf("cdsc", U32(videoTrackId))}), mdia});
}

bool IsStillTimeTrack(const Box& trak) {
    if (HandlerType(trak) != "meta")
        return false;
    const Box* stsd = trak.path("mdia/minf/stbl/stsd");
    if (!stsd)
        return false;
    const std::string text(stsd->data.begin(), stsd->data.end());
    return text.find("mebx") != std::string::npos && text.find(StillTimeKey) != std::string::npos;
}

// Which key of a timed metadata track's sample description (its local key
// index, from 1) is the still-image time; 0 when none is, or the description
// cannot be read. Apple's tracks may describe several keys, each item of a
// sample naming its key by index.
uint32_t StillTimeKeyIndex(const Box& trak) try {
    const Box* stsd = trak.path("mdia/minf/stbl/stsd");
    if (!stsd)
        return 0;
    // The description's header (version, flags, count), then the mebx entry:
    // its box header, 6 reserved bytes and a data reference index, then boxes.
    BoxReader description(stsd->data, "the still track's sample description");
    description.skip(8);
    const uint32_t entrySize = description.u32();
    if (description.text(4) != "mebx")
        return 0;
    description.skip(8);
    if (entrySize < 16)
        return 0;
    const size_t boxes = std::min<size_t>(description.left(), entrySize - 16);
    for (const Box& keys : ParseBoxes(&stsd->data[description.offset()], boxes, false)) {
        if (keys.type != "keys")
            continue;
        for (const Box& key : ParseBoxes(keys.data.data(), keys.data.size(), false)) {
            for (const Box& keyd : ParseBoxes(key.data.data(), key.data.size(), false)) {
                if (keyd.type == "keyd" && keyd.data.size() == 4 + StillTimeKey.size() &&
                    std::equal(StillTimeKey.begin(), StillTimeKey.end(), keyd.data.begin() + 4))
                    return ReadU32(reinterpret_cast<const uint8_t*>(key.type.data()));
            }
        }
    }
    return 0;
} catch (const FormatError&) {
    return 0;
}

// The value of the item of that key in a timed metadata sample: its items
// are each a size, a key index and the value; those before a broken one.
std::optional<int> ItemValue(const Bytes& sample, uint32_t key) {
    BoxReader items(sample, "a still-image-time sample");
    while (items.left() > 8) {
        const uint32_t size = items.u32();
        const uint32_t itemKey = items.u32();
        if (size < 8 || size - 8 > items.left())
            break;
        if (itemKey == key && size > 8)
            return int(int8_t(items.u8()));
        items.skip(size - 8);
    }
    return std::nullopt;
}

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
    b[6] = uint8_t((b[6] & 0x0F) | 0x40);
    b[8] = uint8_t((b[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

namespace {

Box* FindStillTimeTrack(Box& moov) {
    for (Box& c : moov.children) {
        if (c.type == "trak" && IsStillTimeTrack(c))
            return &c;
    }
    return nullptr;
}

uint32_t StillSampleDuration(uint32_t timescale) {
    return std::max<uint32_t>(1, timescale / 30);
}

// The marker's place in movie time units: the given moment, kept inside the
// clip so that its one sample ends by the clip's end.
uint64_t StillUnits(const MovieHeader& time, std::optional<double> seconds) {
    const uint32_t sample = StillSampleDuration(time.timescale);
    const uint64_t last = time.duration > sample ? time.duration - sample : 0;
    if (!seconds)
        return time.duration / 2;
    if (!(*seconds > 0)) // also a NaN
        return 0;
    return std::min<uint64_t>(last, uint64_t(*seconds * time.timescale + 0.5));
}

std::string SecondsText(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}

} // namespace

void TagMovie(const std::string& file, const std::string& contentId, std::optional<double> stillSeconds,
              const Capture& capture) {
    Movie movie = ReadMovie(file);
    Box& moov = movie.moov;
    const MovieHeader time = HeaderOf(moov);
    if (time.timescale == 0)
        throw FormatError("the movie has no time scale");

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

    const uint32_t trackId = time.nextTrackId;
    if (trackId == 0 || trackId == 0xFFFFFFFF)
        throw FormatError("no free track id");
    WriteNextTrackId(*moov.find("mvhd"), trackId + 1);

    const uint64_t stillAt = StillUnits(time, stillSeconds);
    const uint32_t sampleDuration = StillSampleDuration(time.timescale);
    const uint64_t fileEnd = movie.top.back().offset + movie.top.back().size;
    const bool wide = fileEnd > 0xF0000000ull;

    // The still-image-time track goes first among the metadata tracks, as
    // a phone writes it: after the video and sound, before any other.
    auto place = moov.children.begin();
    for (auto it = moov.children.begin(); it != moov.children.end(); ++it) {
        if (it->type != "trak")
            continue;
        if (HandlerType(*it) == "meta")
            break;
        place = it + 1;
    }
    auto lastTrak = moov.children.insert(
        place, StillTimeTrack(trackId, videoTrack, time.timescale, stillAt, sampleDuration, wide));
    for (auto it = lastTrak; it != moov.children.end(); ++it) {
        if (it->type == "trak")
            lastTrak = it;
    }
    std::vector<std::pair<std::string, std::string>> items = {{ContentIdKey, contentId}};
    for (const auto& item : CaptureKeys(capture))
        items.push_back(item);
    moov.children.insert(lastTrak + 1, MovieMeta(items));
    if (capture.when)
        SetMovieDates(moov, *capture.when);

    ClearWriterVendor(moov);
    const Bytes sample = Join({U32(StillSampleSize), U32(1), Bytes{0xFF}});
    WriteMovie(movie, sample, trackId);
}

bool MoveStillMarker(const std::string& file, double seconds) {
    Movie movie = ReadMovie(file);
    const MovieHeader time = HeaderOf(movie.moov);
    Box* trak = FindStillTimeTrack(movie.moov);
    Box* tkhd = trak ? trak->find("tkhd") : nullptr;
    Box* elst = trak ? trak->path("edts/elst") : nullptr;
    if (!tkhd || !elst || time.timescale == 0)
        return false;
    const uint64_t stillAt = StillUnits(time, seconds);
    const uint32_t sampleDuration = StillSampleDuration(time.timescale);
    // The header anew, in its form and with the dates it had.
    const TrackHeader old = ReadTrackHeader(*tkhd);
    tkhd->data = StillTrackHeader(old.trackId, stillAt + sampleDuration);
    if (old.version == 1)
        WidenHeader(*tkhd);
    WriteHeaderDates(*tkhd, old.created, old.modified);
    elst->data = StillEditList(stillAt, sampleDuration);
    // Our marker's boxes keep their sizes: the movie is changed where it
    // lies, and needs no room for a copy.
    if (!WriteMoovInPlace(movie))
        WriteMovie(movie, {}, 0);
    return true;
}

void TagStill(const std::string& file, const std::string& contentId, const Capture& capture) {
    const Bytes jpeg = WithoutComments(ReadBytes(file));
    // What the capture says, and the fields of every picture where it has none.
    ReplaceFile(file, WithContentIdentifier(jpeg, contentId, StillFields(capture),
                                            PictureFields(JpegPictureSize(jpeg), HasIccProfile(jpeg))));
}

LivePhotoInfo ReadMovieInfo(const std::string& file) {
    const Movie movie = ReadMovie(file);
    LivePhotoInfo info;
    info.keys = QuickTimeKeys(movie.moov);
    if (const auto id = info.keys.find(ContentIdKey); id != info.keys.end())
        info.contentId = id->second;
    const MovieHeader time = HeaderOf(movie.moov);
    if (time.timescale == 0)
        return info;
    for (const Box& trak : movie.moov.children) {
        if (trak.type != "trak" || !IsStillTimeTrack(trak))
            continue;
        try {
            // The one sample: its size and place, from the sample table.
            const Box* stbl = trak.path("mdia/minf/stbl");
            if (!stbl)
                continue;
            const uint32_t size = FirstSampleSize(*stbl);
            const uint64_t offset = FirstChunkOffset(*stbl);
            // An item header and at least the one value byte, perhaps beside
            // other items; far more is no still-time sample.
            const uint32_t key = StillTimeKeyIndex(trak);
            if (key == 0 || size < StillSampleSize || size > 4096 || offset == 0)
                continue;
            Bytes sample(size);
            std::ifstream in(file, std::ios::binary);
            in.seekg(std::streamoff(offset));
            in.read(reinterpret_cast<char*>(sample.data()), std::streamsize(size));
            if (!in)
                continue;
            // The sample is shown from the end of the empty edit before it.
            uint64_t emptyEdit = 0;
            if (const Box* elst = trak.path("edts/elst")) {
                const std::vector<Edit> edits = ReadEditList(*elst);
                if (!edits.empty() && edits.front().mediaTime == -1)
                    emptyEdit = edits.front().duration;
            }
            const std::optional<int> value = ItemValue(sample, key);
            if (!value)
                continue;
            info.stillSeconds = double(emptyEdit) / time.timescale;
            info.stillValue = *value;
        } catch (const FormatError&) {
            // A track we cannot read marks nothing.
        }
    }
    return info;
}

std::string ReadStillIdentifier(const std::string& file) {
    const Bytes bytes = ReadBytes(file);
    // Today's iPhones write their stills as HEIC.
    return IsHeif(bytes) ? ContentIdentifierOfTiff(HeifExif(bytes)) : ContentIdentifierOf(bytes);
}

namespace {

// The clip a still belongs to: the movie of the same name beside it, when it
// is one of ours or a Live Photo movie at all.
std::optional<LivePhotoInfo> PartnerOf(const std::string& still, std::string& movie) {
    movie = SiblingMovie(still);
    struct stat st {};
    if (movie.empty() || ::stat(movie.c_str(), &st) != 0)
        return std::nullopt;
    try {
        LivePhotoInfo info = ReadMovieInfo(movie);
        if (info.contentId.empty())
            return std::nullopt;
        return info;
    } catch (const FormatError&) {
        return std::nullopt; // a movie we cannot read is no Live Photo partner
    }
}

} // namespace

namespace {

// The frame of a clip that a still at moment m shows as its key photo: the
// one on the screen at m, but never the first (a key photo at 0 s is none
// to the players that look for one) and none whose marker would end after
// the clip; nothing when m lies outside the clip.
std::optional<size_t> KeyFrame(const std::vector<double>& frames, double m, double clipEnd, double marker) {
    constexpr double Slack = 1e-6;
    if (frames.empty() || m < -Slack || m > clipEnd + Slack)
        return std::nullopt;
    size_t k = 0;
    while (k + 1 < frames.size() && frames[k + 1] <= m + Slack)
        ++k;
    if (k == 0 && frames.size() > 1)
        k = 1;
    while (k > 1 && frames[k] + marker > clipEnd + Slack)
        --k;
    return k;
}

} // namespace

std::string AlignStillsWithClips(Plan& plan, const std::string& records) {
    for (const size_t output : plan.outputsOf(OutputKind::Still)) {
        StillOutput& still = *plan.outputs[output].as<StillOutput>();
        InputFile& input = plan.inputs[still.input];
        const std::string& path = plan.outputs[output].path;
        std::string movie;
        const std::optional<LivePhotoInfo> info = PartnerOf(path, movie);
        if (!info)
            continue;
        const std::optional<ClipRecord> clip = LoadClipRecord(records, info->contentId);
        const bool fromClip = SameFile(input.path, movie);
        const bool fromSource = !fromClip && clip && SameFile(input.path, clip->source);
        if (!fromClip && !fromSource)
            continue;
        // The moment in the clip. A clip asked to start before its source's
        // beginning starts at the beginning: a moment counted from the
        // asked-for start lies that much earlier in the clip.
        double moment = fromClip ? still.at : still.at - clip->start;
        if (fromClip && clip && clip->requestedStart < clip->start)
            moment = std::max(0.0, moment + clip->requestedStart - clip->start);
        MovieHeader header;
        std::vector<double> frames;
        try {
            const Movie partner = ReadMovie(movie);
            header = HeaderOf(partner.moov);
            frames = VideoFrameTimes(partner);
        } catch (const FormatError&) {
            continue; // a clip whose frames cannot be read keeps the moment asked for
        }
        if (header.timescale == 0)
            continue;
        const double clipEnd = double(header.duration) / header.timescale;
        const std::optional<size_t> key = KeyFrame(
            frames, moment, clipEnd, double(StillSampleDuration(header.timescale)) / header.timescale);
        if (!key) {
            char why[256];
            std::snprintf(why, sizeof why,
                          "the still's moment, %.3f s, lies outside its clip, which lasts %.3f s", moment,
                          clipEnd);
            return why;
        }
        if (!input.options.has("-ss"))
            continue;
        // The key photo is that very frame: from the source, when it is there
        // as it was when the clip was cut, so that it is not compressed
        // twice; else from the clip. The seek lands half a frame before it,
        // so that the frame at or after it is this one.
        const double frame = frames[*key];
        const double before = *key > 0 ? (frame - frames[*key - 1]) / 2 : 1.0 / 60;
        if (clip && !clip->sourceStamp.empty() && clip->sourceStamp == SourceStamp(clip->source) &&
            !SameFile(clip->source, path)) {
            input.path = clip->source;
            still.at = clip->start + frame;
        } else {
            input.path = movie;
            still.at = frame;
        }
        input.options.set("-ss", SecondsText(std::max(0.0, still.at - before)));
    }
    return {};
}

int TagLivePhotoPair(const Plan& plan, const std::string& records) {
    try {
        for (const size_t output : plan.outputsOf(OutputKind::Clip)) {
            const ClipOutput& clip = *plan.outputs[output].as<ClipOutput>();
            std::error_code ec;
            const std::string source = std::filesystem::absolute(clip.source, ec).string();
            const double start = std::max(0.0, clip.requestedStart);
            // The clip was taken when its first frame was.
            Capture capture = ReadCapture(clip.source);
            if (capture.when)
                capture.when = Later(*capture.when, start);
            const std::string id = NewContentIdentifier();
            TagMovie(plan.outputs[output].target, id, std::nullopt, capture);
            SaveClipRecord(records, id,
                           {ec ? clip.source : source, SourceStamp(clip.source), clip.requestedStart, start,
                            capture.when});
        }
        for (const size_t index : plan.outputsOf(OutputKind::Still)) {
            const OutputFile& output = plan.outputs[index];
            const StillOutput& still = *output.as<StillOutput>();
            const std::string& input = plan.inputs[still.input].path;
            std::string movie;
            const std::optional<LivePhotoInfo> info = PartnerOf(output.path, movie);
            if (!info)
                continue;
            // A still pairs with the movie beside it only when it is a moment
            // of that clip, or of the very video the clip was cut from; its
            // marker then moves to the still's moment. A still of anything
            // else is no part of that Live Photo and stays untagged.
            const std::optional<ClipRecord> clip = LoadClipRecord(records, info->contentId);
            std::optional<double> inClip;
            if (SameFile(input, movie))
                inClip = still.at;
            else if (clip && SameFile(input, clip->source))
                inClip = still.at - clip->start;
            if (inClip) {
                // The still was taken at its own moment of the clip, where
                // and with what the clip was.
                Capture capture = CaptureOfKeys(info->keys);
                if (clip && clip->taken)
                    capture.when = clip->taken;
                if (capture.when)
                    capture.when = Later(*capture.when, *inClip);
                TagStill(output.target, info->contentId, capture);
                MoveStillMarker(movie, *inClip);
            } else {
                std::fprintf(stderr,
                             "Report.exe: %s is not a moment of %s or of its source, so it is not made its "
                             "Live Photo still\n",
                             output.path.c_str(), movie.c_str());
            }
        }
    } catch (const FormatError& e) {
        std::fprintf(stderr, "Report.exe: cannot add the Live Photo data: %s\n", e.what());
        return 1;
    }
    return 0;
}

int GiveStillsTheirProfiles(const Plan& plan, const std::vector<size_t>& displayP3) {
    try {
        for (const size_t output : displayP3) {
            const std::string& file = plan.outputs[output].target;
            ReplaceFile(file, WithIccProfile(ReadBytes(file), DisplayP3Profile()));
        }
    } catch (const FormatError& e) {
        std::fprintf(stderr, "Report.exe: cannot give the still its colour profile: %s\n", e.what());
        return 1;
    }
    return 0;
}

int TagJoinedMovies(const Plan& plan) {
    const std::vector<std::string> lists = plan.concatLists();
    if (lists.empty())
        return 0;
    std::string first;
    try {
        const Bytes list = ReadBytes(lists.front());
        const std::vector<std::string> paths = ConcatListPaths(std::string(list.begin(), list.end()));
        if (paths.empty())
            return 0;
        // A relative path in a list is relative to the list's folder.
        first = paths.front();
        if (!first.empty() && first.front() != '/')
            first = std::filesystem::path(lists.front()).parent_path() / first;
    } catch (const FormatError&) {
        return 0; // ffmpeg read it; a list that is gone now leaves the movie undated
    }
    const Capture capture = ReadCapture(first);
    const std::vector<std::pair<std::string, std::string>> items = CaptureKeys(capture);
    for (const OutputFile& output : plan.outputs) {
        const std::string ext = Extension(output.path);
        if (ext != ".mov" && ext != ".mp4" && ext != ".m4v")
            continue;
        try {
            Movie movie = ReadMovie(output.target);
            std::erase_if(movie.moov.children, [](const Box& c) { return c.type == "meta"; });
            if (!items.empty())
                movie.moov.children.push_back(MovieMeta(items));
            if (capture.when)
                SetMovieDates(movie.moov, *capture.when);
            ClearWriterVendor(movie.moov);
            WriteMovie(movie, {}, 0);
        } catch (const FormatError& e) {
            std::fprintf(stderr, "Report.exe: cannot date %s: %s\n", output.path.c_str(), e.what());
            return 1;
        }
    }
    return 0;
}

void TagSharedMovie(const std::string& file, const Capture& capture) {
    Movie movie = ReadMovie(file);
    // Nothing of the program that wrote it: only what the camera said.
    std::erase_if(movie.moov.children, [](const Box& c) { return c.type == "meta" || c.type == "udta"; });
    if (!capture.where.empty()) {
        // Android's galleries read the place from the user data, as a
        // counted text and its language.
        Bytes xyz;
        PutU16(xyz, uint16_t(capture.where.size()));
        PutU16(xyz, 0x15C7);
        xyz.insert(xyz.end(), capture.where.begin(), capture.where.end());
        movie.moov.children.push_back(Container("udta", {Leaf("\xA9xyz", xyz)}));
    }
    if (const std::vector<std::pair<std::string, std::string>> items = CaptureKeys(capture); !items.empty())
        movie.moov.children.push_back(MovieMeta(items));
    if (capture.when)
        SetMovieDates(movie.moov, *capture.when);
    WriteMovie(movie, {}, 0);
}

int CheckLivePhoto(const std::string& jpeg, const std::string& mov) {
    std::string stillId;
    LivePhotoInfo movie;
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
    const bool match = !stillId.empty() && stillId == movie.contentId;
    std::printf("Still content identifier: %s\n", stillId.empty() ? "(none)" : stillId.c_str());
    std::printf("Movie content identifier: %s\n",
                movie.contentId.empty() ? "(none)" : movie.contentId.c_str());
    std::printf("Identifiers match:        %s\n", match ? "yes" : "no");
    if (movie.stillSeconds)
        std::printf("Still-image time:         %.3f s (value %d)\n", *movie.stillSeconds,
                    int(movie.stillValue));
    else
        std::printf("Still-image time:         (none)\n");
    return match && movie.stillSeconds ? 0 : 1;
}

} // namespace converter
