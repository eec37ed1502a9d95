// ffmpeg and ffprobe as the converter runs them.
#pragma once

#include "Progress.h"
#include "common/MovingTrack.h"
#include "plan/Colour.h"
#include "plan/Plan.h"

#include <string>
#include <vector>

namespace converter {

// ffmpeg beside the converter first, then on PATH; "" when there is none.
std::string FindFfmpeg();
// The same, having said how to install it when there is none.
std::string FfmpegOrSay();

// What ffprobe beside ffmpeg says of the plan's first input file's streams
// (its first video unless told), for the given -show_entries, as CSV lines
// unless told; "" when it cannot tell.
std::string Ffprobe(const std::string& ffmpeg, const Plan& plan, const std::string& entries,
                    const std::string& streams = "v:0", const std::string& format = "csv=p=0");

// What is known of the input ffmpeg will read: its length (0 when unknown),
// "base,average" frame rates of its video ("" when none), and which video
// stream is the clip when it has several (-1: the one, or ffmpeg's choice).
// The pictures module tells it without starting ffprobe.
struct InputSummary {
    double seconds = 0;
    std::string rates;
    int videoStream = -1;
    // The clip's video's colours, as its stream is tagged.
    VideoColour colour;

    // The two rates apart, "" when unknown.
    std::string baseRate() const;
    std::string averageRate() const;
    // The clip's video for ffprobe's -select_streams.
    std::string videoStreams() const;
};
// The video tracks in ffprobe's "key=value" lines.
std::vector<VideoTrack> VideoTracksOf(const std::string& streamLines);
InputSummary SummariseInput(const std::string& ffmpeg, const Plan& plan);

// Runs ffmpeg with the arguments and returns its exit code. With a progress
// file, ffmpeg's own progress reports come through a pipe and keep that file
// up to date, and when wholeInput names the file ffmpeg reads from start to
// end, so does how far it has read it. A framesFd other than -1 is given to
// ffmpeg as its descriptor 4 and closed here once ffmpeg has it. helperArgs,
// when not empty, run a second ffmpeg beside the first; the first failure's
// code is returned.
// The threads each decoder, filter and encoder may take, as the program says
// (contract/WorkFolder.h); 0 where it does not.
int ThreadBudget();

int RunFfmpegWithProgress(const std::string& ffmpeg, std::vector<std::string> args,
                          const std::vector<std::string>& helperArgs, ProgressFile& progress,
                          const std::string& wholeInput, int& framesFd);

} // namespace converter
