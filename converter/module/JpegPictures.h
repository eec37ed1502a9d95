// Decoded frames made JPEG files, as ffmpeg's mjpeg encoder makes them:
// upright, full-range BT.601 YCbCr, in sRGB (wide colours and HDR through
// SrgbPictures), one file a picture of a numbered series or one file alone.
#pragma once

#include "LibavSupport.h"
#include "SrgbPictures.h"

#include <string>
#include <vector>

namespace converter {

struct JpegOptions {
    // ffmpeg's -q:v, 1 (best) to 31; 0 for the encoder's own choice.
    int quality = 0;
    // An odd last column or row goes, as the converter's stills lose it.
    bool evenSides = false;
    // A picture of Display P3 keeps it (its matrix alone made a JPEG's), for
    // a still that carries P3's profile; HDR is tone mapped all the same.
    bool keepWideColours = false;
};

class JpegWriter {
public:
    // pattern: a series' path with ffmpeg's %d, or, not a series, the one
    // picture's path as it is. turns: quarter turns clockwise that make it
    // upright.
    JpegWriter(std::string pattern, int turns, JpegOptions options = {}, bool series = true);

    // Writes the frame as the pictures of those numbers (a file alone takes
    // any one number); "" when they were written, else why not.
    std::string write(const AVFrame& frame, const std::vector<int>& numbers);

private:
    bool open(const AVFrame& frame);
    std::string save(int number);

    std::string m_pattern;
    int m_turns;
    JpegOptions m_options;
    bool m_series;
    int m_width = 0;
    int m_height = 0;
    int64_t m_lastPts = -1;
    libav::CodecPtr m_encoder;
    libav::PacketPtr m_packet;
    libav::FramePtr m_upright;
    libav::FramePtr m_converted;
    SrgbPictures m_colours;
    libav::ScalerPtr m_scaler;
    libav::SampleTable m_luma{};
    libav::SampleTable m_chroma{};
};

} // namespace converter
