// Which AV1 temporal units no other frame refers to, read from the headers of
// their frames. dav1d decodes every frame it is given, whatever ffmpeg's
// skip_frame asks; a unit whose frames fill no reference slot can be left
// out instead, where no picture wants its own frame. Pure: no file, no
// library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace converter {

class Av1References {
public:
    // header: the stream's header as ffmpeg gives it (MP4's and Matroska's
    // av1C, whose sequence header follows its first four bytes, or OBUs).
    Av1References(const uint8_t* header, size_t headerSize);

    // Whether no frame of the temporal unit (one packet) fills a reference
    // slot. A sequence header in the unit is read for the units after it
    // too. false where the unit cannot be read to its frames' reference
    // slots, where it shows a frame decoded before (which may be a keyframe
    // that fills them all), and before any sequence header.
    bool unreferenced(const uint8_t* data, size_t size);

private:
    struct Sequence {
        bool reducedStillPicture = false;
        bool decoderModel = false;
        bool equalPictureInterval = false;
        int presentationTimeBits = 0;
        int removalTimeBits = 0;
        // Of each operating point, its idc, and whether a decoder model is
        // given for it.
        std::vector<std::pair<int, bool>> operatingPoints;
        bool frameIds = false;
        int frameIdBits = 0;
        int screenContentTools = 0; // 2: each frame says
        int integerMv = 0;          // 2: each frame says
        int orderHintBits = 0;
    };
    struct Obu {
        int type = 0;
        int temporalId = 0;
        int spatialId = 0;
        const uint8_t* payload = nullptr;
        size_t size = 0;
    };

    // The OBUs of data, or none where one runs past its end.
    static std::optional<std::vector<Obu>> Obus(const uint8_t* data, size_t size);
    static std::optional<Sequence> ReadSequence(const Obu& obu);
    // The reference slots a frame fills; nullopt where its header cannot be
    // read to them or it shows a frame decoded before.
    std::optional<int> refreshedSlots(const Obu& obu) const;

    std::optional<Sequence> m_sequence;
};

} // namespace converter
