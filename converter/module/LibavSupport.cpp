/*
 * Opens media files through ffmpeg's demuxers, settles on one video stream, and reads, times and
 * decodes it. Open and OpenAgain go through OpenFile, and give an Input whose other streams are
 * discarded; the timing helpers, PacketReader and OpenDecoder then work from that Input, so its
 * stream must be set before they are called. Failures come back as text, mostly built by
 * CallFailed, rather than as exceptions. The last part copies decoded 8-bit planes, mapping sample
 * values and turning the picture in one pass.
 */
#include "LibavSupport.h"

#include "contract/InputFormats.h"

extern "C" {
#include <libavutil/display.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>

namespace converter::libav {

std::string CallFailed(const char* call, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return std::string(call) + ": " + text;
}

InputPtr OpenFile(const std::string& path, bool concatList, std::string* error) {
    AVDictionary* options = nullptr;
    // Files alone, and bytes of a file read as a file of their own (the
    // movie inside a Motion Photo), as media files alone: never a playlist
    // or a manifest that names other files.
    const bool photoMovie = path.rfind("subfile,", 0) == 0;
    // Set for each path, not for the "subfile," ones alone; the concat demuxer hands its
    // whitelists on to the files its list names.
    av_dict_set(&options, "protocol_whitelist", quorvane::PhotoMovieProtocols, 0);
    // The list's own format must be in the whitelist too, or ffmpeg would refuse the demuxer
    // forced below. The temporary string lives until the call ends, and av_dict_set copies it.
    av_dict_set(&options, "format_whitelist",
                concatList ? (std::string(quorvane::JoinListFormat) + "," + quorvane::MediaFormats).c_str()
                           : quorvane::MediaFormats,
                0);
    const AVInputFormat* format = nullptr;
    if (concatList) {
        format = av_find_input_format(quorvane::JoinListFormat);
        // Lets the list name absolute paths and file names that the concat demuxer would otherwise
        // refuse.
        av_dict_set(&options, "safe", "0", 0);
    } else if (photoMovie) {
        // A photo's movie is an MP4, whatever the photo's name says.
        format = av_find_input_format("mov");
    }
    AVFormatContext* ctx = nullptr;
    // The prefix keeps a colon in a file name from being read as a protocol: "a:b.mp4" is opened
    // as "file:a:b.mp4". Paths that already begin "file:" or "subfile," stay as they are.
    const std::string url = photoMovie || path.rfind("file:", 0) == 0 ? path : "file:" + path;
    const int opened = avformat_open_input(&ctx, url.c_str(), format, &options);
    // avformat_open_input leaves the options it did not use in the dictionary, so it is freed
    // whether the opening worked or not.
    av_dict_free(&options);
    if (opened < 0 && error)
        *error = CallFailed("avformat_open_input", opened);
    return InputPtr(opened < 0 ? nullptr : ctx);
}

std::vector<VideoTrack> VideoTracks(const AVFormatContext* ctx) {
    std::vector<VideoTrack> tracks;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        VideoTrack t;
        t.index = int(i);
        t.frames = st->nb_frames;
        // Ticks times the time base: 90000 ticks of 1/30000 s are 3 s. An unknown or zero duration
        // leaves the field at its default.
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
            t.seconds = double(st->duration) * av_q2d(st->time_base);
        t.picture = st->disposition & AV_DISPOSITION_ATTACHED_PIC;
        tracks.push_back(t);
    }
    return tracks;
}

Input Open(const std::string& path, bool readAhead) {
    Input input;
    input.format = OpenFile(path, false, &input.error);
    if (!input.format)
        return input;
    // A refusal returns a fresh Input with the reason alone, so the file opened above is closed on
    // return and no caller sees a half-filled one.
    const auto notTaken = [&](std::string why) {
        Input none;
        none.error = std::move(why);
        return none;
    };
    AVFormatContext* ctx = input.format.get();
    if (readAhead) {
        if (const int found = avformat_find_stream_info(ctx, nullptr); found < 0)
            return notTaken(CallFailed("avformat_find_stream_info", found));
    }
    const std::vector<VideoTrack> tracks = VideoTracks(ctx);
    // A negative answer means that no track stands out. The loop below then takes the only track
    // that is not an attached picture, refuses at a second one, and leaves the choice negative
    // when there are only cover pictures.
    int chosen = MovingTrack(tracks);
    if (chosen < 0) {
        // With two videos and none ahead, which one ffmpeg picks is its own business.
        for (const VideoTrack& t : tracks) {
            if (!t.picture && chosen >= 0)
                return notTaken("it has several video tracks, none of them plainly the clip");
            if (!t.picture)
                chosen = t.index;
        }
    }
    if (chosen < 0)
        return notTaken("it has no video track");
    input.stream = ctx->streams[chosen];
    // Discarded streams are dropped by the demuxer, but readers here still compare each packet's
    // stream index.
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        if (int(i) != chosen)
            ctx->streams[i]->discard = AVDISCARD_ALL;
    }
    // Whatever video ffmpeg's libraries decode.
    const AVCodecID id = input.stream->codecpar->codec_id;
    const AVCodecDescriptor* codec = avcodec_descriptor_get(id);
    if (!codec || !avcodec_find_decoder(codec->id) || codec->type != AVMEDIA_TYPE_VIDEO)
        return notTaken(std::string("ffmpeg's libraries have no video decoder for its ") +
                        avcodec_get_name(id));
    return input;
}

Input OpenAgain(const std::string& path, const AVStream& known) {
    Input input;
    input.format = OpenFile(path, false, &input.error);
    if (!input.format)
        return input;
    AVFormatContext* ctx = input.format.get();
    const unsigned index = unsigned(known.index);
    // The order matters: the index is checked before it is used, and the parameters are copied
    // only once place, id and codec agree. The copy stands in for reading ahead, as it brings over
    // what was found for the known stream. If any step fails, Open starts afresh and does read
    // ahead.
    if (index >= ctx->nb_streams || ctx->streams[index]->id != known.id ||
        ctx->streams[index]->codecpar->codec_id != known.codecpar->codec_id ||
        avcodec_parameters_copy(ctx->streams[index]->codecpar, known.codecpar) < 0)
        return Open(path);
    input.stream = ctx->streams[index];
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        if (i != index)
            ctx->streams[i]->discard = AVDISCARD_ALL;
    }
    return input;
}

bool QuarterTurns(const AVStream* stream, int& turns) {
    turns = 0;
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // No matrix, or one too short for nine numbers, counts as upright: the answer is true with no
    // turns.
    if (!matrix || size < 9 * sizeof(int32_t))
        return true;
    const double rotation = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(rotation))
        return false;
    // ffmpeg gives the angle anticlockwise, so it is negated, then brought into 0 to 359. A
    // rotation of 90 becomes -90, then 270, which is three turns clockwise; -90 becomes 90, one
    // turn. The 0.9 keeps a theta just under zero from wrapping to nearly 360.
    double theta = -std::round(rotation);
    theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
    const double quarters = std::round(theta / 90);
    // Theta is a whole number by now, so only exact multiples of 90 pass: 89.6 was rounded to 90
    // and is taken, 89 is not.
    if (std::abs(theta - 90 * quarters) >= 1)
        return false;
    turns = int(quarters) % 4;
    return true;
}

int64_t TimeOffset(const Input& input) {
    const AVFormatContext* format = input.format.get();
    const AVRational timeBase = input.stream->time_base;
    int64_t start = format->start_time;
    // The container's start may be that of an earlier audio stream. With audio from 1.4 s and
    // video from 1.5 s, the later 1.5 s is used.
    if ((format->iformat->flags & AVFMT_TS_DISCONT) && input.stream->start_time != AV_NOPTS_VALUE &&
        start != AV_NOPTS_VALUE)
        start = std::max(start, av_rescale_q(input.stream->start_time, timeBase, AV_TIME_BASE_Q));
    // The offset is negative for a start after zero: 1.5 s is 1500000 in AV_TIME_BASE units, which
    // gives -135000 in a 1/90000 time base.
    return start == AV_NOPTS_VALUE ? 0 : av_rescale_q(-start, AV_TIME_BASE_Q, timeBase);
}

bool MarksUnreferenced(AVCodecID codec) {
    return codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_MPEG4 || codec == AV_CODEC_ID_MPEG1VIDEO ||
           codec == AV_CODEC_ID_MPEG2VIDEO;
}

std::vector<NalUnit> PacketNalUnits(const AVPacket& pkt, const AVCodecParameters& par, bool untilPicture) {
    // A negative extradata size is raised to 0, since as a size_t it would become a huge length.
    return NalUnits(pkt.data, size_t(pkt.size), par.extradata, size_t(std::max(par.extradata_size, 0)),
                    par.codec_id == AV_CODEC_ID_HEVC, untilPicture);
}

bool UnreferencedPacket(const AVPacket& pkt, const AVCodecParameters& par) {
    const bool hevc = par.codec_id == AV_CODEC_ID_HEVC;
    if (!hevc && par.codec_id != AV_CODEC_ID_H264)
        return false;
    // The short read comes first because it settles most of the work cheaply: only if its last
    // unit passes is the whole packet parsed. The empty check must precede back().
    const std::vector<NalUnit> first = PacketNalUnits(pkt, par, true);
    return !first.empty() && UnreferencedPicture({first.back()}, hevc) &&
           UnreferencedPicture(PacketNalUnits(pkt, par, false), hevc);
}

bool TimeJumps(const Input& input, int64_t lastDts, int64_t dts) {
    if (!(input.format->iformat->flags & AVFMT_TS_DISCONT) || lastDts == AV_NOPTS_VALUE ||
        dts == AV_NOPTS_VALUE)
        return false;
    const int64_t tenSeconds = av_rescale_q(10, AVRational{1, 1}, input.stream->time_base);
    // Equal times are no jump, nor is a step of exactly ten seconds: at 1/90000, 900000 ticks pass
    // and 900001 do not.
    return dts < lastDts || dts - lastDts > tenSeconds;
}

// Packets of every stream are handed out, and the caller unreferences each one. Only the chosen
// video's times are noted, for the check made at the end of the file.
bool PacketReader::next(AVPacket* pkt) {
    AVFormatContext* format = m_input.format.get();
    const int read = av_read_frame(format, pkt);
    if (read >= 0) {
        if (pkt->stream_index == m_input.stream->index) {
            for (const int64_t t : {pkt->pts, pkt->dts})
                if (t != AV_NOPTS_VALUE && (m_latest == AV_NOPTS_VALUE || t > m_latest))
                    m_latest = t;
        }
        return true;
    }
    if (read != AVERROR_EOF) {
        // Three cases in order: a plain read failure, a failure of the underlying file that the
        // demuxer reported as the end, and an end that comes before the index's last entry.
        // Otherwise the error stays empty, which marks a true end.
        m_error = CallFailed("av_read_frame", read);
    } else if (format->pb && format->pb->error < 0) {
        m_error = CallFailed("av_read_frame", format->pb->error);
    } else if (const int entries = avformat_index_get_entries_count(m_input.stream); entries > 0) {
        // The index of a QuickTime file (or an AVI's, a Matroska file's
        // cues) says where the video's last frames are.
        const AVIndexEntry* last = avformat_index_get_entry(m_input.stream, entries - 1);
        if (last && (m_latest == AV_NOPTS_VALUE || last->timestamp > m_latest)) {
            const double base = av_q2d(m_input.stream->time_base);
            char said[128];
            std::snprintf(said, sizeof said,
                          "the file is cut short: its video ends at %.3f s, and its index goes on to %.3f s",
                          m_latest == AV_NOPTS_VALUE ? 0.0 : double(m_latest) * base,
                          double(last->timestamp) * base);
            m_error = said;
        }
    }
    return false;
}

// Reading moves the input on, up to the first jump or to the end, so it no longer stands at its
// start afterwards. Other formats return at once, with nothing read and error untouched.
bool AnyTimeJump(const Input& input, std::string& error) {
    if (!(input.format->iformat->flags & AVFMT_TS_DISCONT))
        return false;
    PacketPtr pkt(av_packet_alloc());
    if (!pkt) {
        error = "out of memory";
        return false;
    }
    int64_t lastDts = AV_NOPTS_VALUE;
    bool jumps = false;
    PacketReader reader(input);
    while (!jumps && reader.next(pkt.get())) {
        // Packets without a decoding time are passed over, so each comparison is with the last
        // known time.
        if (pkt->stream_index == input.stream->index && pkt->dts != AV_NOPTS_VALUE) {
            jumps = TimeJumps(input, lastDts, pkt->dts);
            lastDts = pkt->dts;
        }
        av_packet_unref(pkt.get());
    }
    error = reader.error();
    return jumps;
}

CodecPtr OpenDecoder(const Input& input, int threads, std::string& error) {
    const AVCodec* codec = avcodec_find_decoder(input.stream->codecpar->codec_id);
    CodecPtr decoder(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!decoder) {
        error = std::string("no decoder for ") + avcodec_get_name(input.stream->codecpar->codec_id);
        return nullptr;
    }
    if (const int copied = avcodec_parameters_to_context(decoder.get(), input.stream->codecpar); copied < 0) {
        error = CallFailed("avcodec_parameters_to_context", copied);
        return nullptr;
    }
    // Time base and thread count must be set before avcodec_open2, which sets up the decoder's
    // threads.
    decoder->pkt_timebase = input.stream->time_base;
    decoder->thread_count = threads;
    if (const int opened = avcodec_open2(decoder.get(), codec, nullptr); opened < 0) {
        error = CallFailed("avcodec_open2", opened);
        return nullptr;
    }
    return decoder;
}

bool DecoderErrors::sent(int code, double seconds) {
    if (code >= 0)
        return true;
    // Later failures often follow from the first, so only that one is kept, whichever of the two
    // methods met it.
    if (m_first.empty()) {
        char at[48];
        std::snprintf(at, sizeof at, " (the packet at %.3f s)", seconds);
        m_first = CallFailed("avcodec_send_packet", code) + at;
    }
    return false;
}

// True means failure here, the reverse of sent(). Needing more packets and reaching the end are
// the normal ways for a run of receiving to stop.
bool DecoderErrors::received(int code) {
    if (code >= 0 || code == AVERROR(EAGAIN) || code == AVERROR_EOF)
        return false;
    if (m_first.empty())
        m_first = CallFailed("avcodec_receive_frame", code);
    return true;
}

const SampleTable& SameValues() {
    // Built on the first call and shared from then on, so the returned reference stays valid.
    static const SampleTable same = [] {
        SampleTable table{};
        for (int v = 0; v < 256; ++v)
            table[size_t(v)] = uint8_t(v);
        return table;
    }();
    return same;
}

namespace {

// Copies one plane through a table of values, turned by quarter turns
// clockwise into dst, whose size is the turned one.
void CopyPlane(const uint8_t* src, int srcStride, int width, int height, uint8_t* dst, int dstStride,
               int turns, const SampleTable& table) {
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = src + ptrdiff_t(y) * srcStride;
        // Upright rows keep their order and need no position worked out for each sample.
        if (turns == 0) {
            uint8_t* out = dst + ptrdiff_t(y) * dstStride;
            for (int x = 0; x < width; ++x)
                out[x] = table[row[x]];
            continue;
        }
        for (int x = 0; x < width; ++x) {
            int dx = x;
            int dy = y;
            if (turns == 1) {
                // In a plane 4 wide and 2 high, the sample at (0, 0) goes to (1, 0), the top right
                // of a picture 2 wide and 4 high.
                dx = height - 1 - y;
                dy = x;
            } else if (turns == 2) {
                dx = width - 1 - x;
                dy = height - 1 - y;
            } else {
                // Any value but 0, 1 and 2 ends up here, so turns must already be within 0 to 3.
                // The top left sample goes to the bottom left.
                dx = y;
                dy = width - 1 - x;
            }
            dst[ptrdiff_t(dy) * dstStride + dx] = table[row[x]];
        }
    }
}

} // namespace

void CopyPicture(const AVFrame& src, AVFrame& dst, int turns, const SampleTable& luma,
                 const SampleTable& chroma) {
    for (int plane = 0; plane < 3; ++plane) {
        const int shift = plane == 0 ? 0 : 1;
        // Negating around the shift rounds chroma sizes up: a width of 5 gives 3 samples, not 2,
        // so an odd last column keeps its colour. For one or three turns, dst must have been
        // allocated with its sides swapped.
        CopyPlane(src.data[plane], src.linesize[plane], -((-src.width) >> shift), -((-src.height) >> shift),
                  dst.data[plane], dst.linesize[plane], turns, plane == 0 ? luma : chroma);
    }
}

} // namespace converter::libav
