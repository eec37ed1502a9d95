// What ffprobe would say of an input's length, of its first video's frame
// rates and of its video packets' times, asked of ffmpeg's libraries in this
// process instead.
#pragma once

#include <functional>
#include <string>

namespace converter {

struct InputFacts {
    bool known = false;
    // Why it is not known, when it is not.
    std::string reason;
    // The length in seconds, 0 when unknown.
    double seconds = 0;
    // "base,average" as ffprobe writes r_frame_rate,avg_frame_rate of the
    // first video ("30000/1001,30000/1001"); "" without a video.
    std::string rates;
    // Its colours as ffprobe names them, in the fields of FieldsOfColour:
    // "height,color_space,color_range,color_primaries,color_transfer".
    std::string colour;
};

// concatList: the input is a concat list, read as ffmpeg's concat demuxer
// reads it with "-safe 0". Containers whose header tells the length and both
// rates (MP4, QuickTime) are not decoded at all.
InputFacts ProbeInput(const std::string& path, bool concatList);

// Hands take() the time in seconds of each packet of the file's clip (the
// video libav::Open takes: ffprobe's packet=pts_time of "v:0" for a file of
// one video), in the file's order; packets without a time are passed over.
// False, and why in reason, when the file cannot be read through, or has no
// video that is decoded. Reading packets decodes nothing: a recording of
// minutes takes milliseconds.
bool VideoPacketTimes(const std::string& path, const std::function<void(double)>& take, std::string& reason);

} // namespace converter
