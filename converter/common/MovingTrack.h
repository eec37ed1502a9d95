// Which of a file's video tracks is the clip: the one that moves. A phone's
// motion photo holds its cover picture as a second video track of one frame
// beside the moving one, and ffmpeg on its own takes the larger picture.
#pragma once

#include <cstdint>
#include <vector>

namespace converter {

struct VideoTrack {
    int index = -1;       // the stream's index in the file
    int64_t frames = 0;   // 0 when the file does not say
    double seconds = 0;   // 0 when the file does not say
    bool picture = false; // an attached picture (cover art), never the clip
};

// The index of the track with the most frames, or with as many frames the
// longest; -1 when the file has one video track or none, or when no one
// track is ahead: then the choice stays ffmpeg's.
inline int MovingTrack(const std::vector<VideoTrack>& tracks) {
    const VideoTrack* best = nullptr;
    int candidates = 0;
    bool tie = false;
    for (const VideoTrack& t : tracks) {
        if (t.picture)
            continue;
        ++candidates;
        if (!best || t.frames > best->frames || (t.frames == best->frames && t.seconds > best->seconds)) {
            best = &t;
            tie = false;
        } else if (t.frames == best->frames && t.seconds == best->seconds) {
            tie = true;
        }
    }
    return candidates > 1 && best && !tie ? best->index : -1;
}

} // namespace converter
