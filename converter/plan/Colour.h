// How a video's colours become pictures as a screen of sRGB shows them: its
// matrix and range, its primaries and its transfer (HDR's HLG and PQ among
// them), as its tags say, and the ffmpeg filters that turn them.
#pragma once

#include <string>
#include <vector>

namespace converter {

// A video's colours as its stream's tags name them, in ffprobe's (and
// ffmpeg's) words; "" where it has none.
struct VideoColour {
    std::string matrix;    // "bt709", "smpte170m", "bt2020nc", ...
    std::string range;     // "tv" (limited) or "pc" (full)
    std::string primaries; // "bt709", "smpte432" (Display P3), "bt2020", ...
    std::string transfer;  // "bt709", "arib-std-b67" (HLG), "smpte2084" (PQ), ...
    int height = 0;
};

// Reads "height,color_space,color_range,color_primaries,color_transfer",
// as ffprobe's CSV gives them and the pictures module writes them.
VideoColour ColourOfFields(const std::string& fields);
// The fields, in that order, for the module to hand over.
std::string FieldsOfColour(const VideoColour& colour);

// Its transfer is HLG's or PQ's.
bool IsHighDynamicRange(const VideoColour& colour);
// More than its matrix must be turned for an sRGB screen: primaries wider
// than BT.709's, or a high dynamic range.
bool NeedsGamutOrToneMapping(const VideoColour& colour);

// The filter that makes the video's frames sRGB pictures in pixelFormat:
// "yuvj420p" for a JPEG (BT.601 full range, as every JPEG reader takes
// it), "rgb24" for a GIF's frames, or "yuv420p" for a clip in BT.709 (made
// of a high dynamic range alone). "" when ffmpeg's own conversion is right.
// Untagged video is taken as BT.709, or BT.601 below 720 lines, as players
// take it. Wide primaries are turned in linear light; HLG and PQ are tone
// mapped with their reference white (203 cd/m², ITU-R BT.2408) as SDR white
// and the highlights above it rolled off, each pixel's hue kept.
std::string SrgbFilter(const VideoColour& colour, const std::string& pixelFormat);

// The same conversion in its parts, for a filter that scales the frames as
// well: where it is the matrix and range alone, they are options of one
// scaler ("in_color_matrix=...:in_range=..."), which a scaler of the size
// asked for can take as its own; the rest of the chain follows.
struct SrgbConversion {
    std::string scaleOptions;
    std::vector<std::string> chain;

    bool empty() const { return scaleOptions.empty() && chain.empty(); }
    // As SrgbFilter writes it.
    std::string text() const;
};
SrgbConversion SrgbSteps(const VideoColour& colour, const std::string& pixelFormat);

} // namespace converter
