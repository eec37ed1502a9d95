#include "Colour.h"

#include <cstdlib>
#include <vector>

namespace converter {

namespace {

bool Untagged(const std::string& value) {
    return value.empty() || value == "unknown" || value == "unspecified" || value == "reserved";
}

// What a player takes the colours of untagged video for.
VideoColour AsPlayed(const VideoColour& c) {
    VideoColour d = c;
    if (Untagged(d.matrix))
        d.matrix = c.height >= 720 ? "bt709" : "smpte170m";
    if (Untagged(d.range))
        d.range = "tv";
    if (Untagged(d.primaries))
        d.primaries = "bt709";
    if (Untagged(d.transfer))
        d.transfer = "bt709";
    return d;
}

bool Bt601Matrix(const std::string& matrix) {
    return matrix == "smpte170m" || matrix == "bt470bg";
}

// The matrix's name for the scale filter's in_color_matrix.
std::string ScaleMatrix(const std::string& matrix) {
    if (matrix == "bt470bg")
        return "bt470";
    if (matrix == "bt2020nc" || matrix == "bt2020c")
        return "bt2020";
    return matrix;
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ",") + part;
    return text;
}

} // namespace

VideoColour ColourOfFields(const std::string& fields) {
    std::vector<std::string> f;
    size_t start = 0;
    while (true) {
        const size_t comma = fields.find(',', start);
        f.push_back(fields.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    f.resize(5);
    VideoColour c;
    c.height = std::atoi(f[0].c_str());
    c.matrix = f[1];
    c.range = f[2];
    c.primaries = f[3];
    c.transfer = f[4];
    for (std::string* s : {&c.matrix, &c.range, &c.primaries, &c.transfer}) {
        while (!s->empty() && (s->back() == '\n' || s->back() == '\r' || s->back() == ' '))
            s->pop_back();
    }
    return c;
}

std::string FieldsOfColour(const VideoColour& c) {
    return std::to_string(c.height) + "," + c.matrix + "," + c.range + "," + c.primaries + "," + c.transfer;
}

bool IsHighDynamicRange(const VideoColour& c) {
    return c.transfer == "arib-std-b67" || c.transfer == "smpte2084";
}

bool NeedsGamutOrToneMapping(const VideoColour& c) {
    const VideoColour d = AsPlayed(c);
    const bool standardPrimaries = d.primaries == "bt709" || d.primaries == "smpte170m" ||
                                   d.primaries == "bt470bg" || d.primaries == "smpte240m";
    return !standardPrimaries || IsHighDynamicRange(d);
}

std::string SrgbConversion::text() const {
    std::vector<std::string> parts;
    if (!scaleOptions.empty())
        parts.push_back("scale=" + scaleOptions);
    parts.insert(parts.end(), chain.begin(), chain.end());
    return Joined(parts);
}

std::string SrgbFilter(const VideoColour& colour, const std::string& pixelFormat) {
    return SrgbSteps(colour, pixelFormat).text();
}

SrgbConversion SrgbSteps(const VideoColour& colour, const std::string& pixelFormat) {
    const VideoColour d = AsPlayed(colour);
    if (!NeedsGamutOrToneMapping(colour)) {
        // The matrix and range alone: a JPEG's are BT.601's at full range;
        // ffmpeg reads an untagged picture as BT.601, where a player of HD
        // video reads BT.709.
        // A tagged frame ffmpeg reads as it is tagged.
        if (pixelFormat == "yuv420p" || (pixelFormat == "rgb24" && !Untagged(colour.matrix)) ||
            (pixelFormat == "yuvj420p" && Bt601Matrix(d.matrix) && !Untagged(colour.matrix)))
            return {};
        std::string scale = "in_color_matrix=" + ScaleMatrix(d.matrix) + ":in_range=" + d.range;
        if (pixelFormat == "yuvj420p")
            scale += ":out_color_matrix=bt601:out_range=pc";
        return {scale, {"format=" + pixelFormat}};
    }
    // Into linear light, 1.0 the reference white, from the frames' own tags
    // where the stream has them and from the player's reading where not.
    std::string in = "zscale=";
    if (Untagged(colour.matrix))
        in += "min=" + d.matrix + ":";
    if (Untagged(colour.range))
        in += "rin=" + std::string(d.range == "pc" ? "full" : "limited") + ":";
    if (Untagged(colour.primaries))
        in += "pin=" + d.primaries + ":";
    if (Untagged(colour.transfer))
        in += "tin=" + d.transfer + ":";
    in += "t=linear:npl=203";
    std::vector<std::string> chain = {in, "format=gbrpf32le", "zscale=p=bt709"};
    if (IsHighDynamicRange(d)) {
        // A phone's HDR is mastered for 1000 cd/m²: what lies above the
        // reference white is brought down smoothly, below 0.8 of it nothing.
        chain.push_back("tonemap=mobius:param=0.8:desat=0:peak=4.926");
    }
    if (pixelFormat == "yuvj420p")
        chain.push_back("zscale=t=bt709:m=bt470bg:r=full");
    else if (pixelFormat == "yuv420p")
        chain.push_back("zscale=t=bt709:m=bt709:r=limited");
    else
        chain.push_back("zscale=t=bt709");
    chain.push_back("format=" + pixelFormat);
    return {{}, chain};
}

} // namespace converter
