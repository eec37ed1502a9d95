// How the plan's outputs are made, once they are staged: one picture a
// second by the pictures module, or by ffmpeg decoding only keyframes or
// split in two; a GIF by the converter's own encoder, its frames decoded by
// the module or by ffmpeg; everything else by ffmpeg alone.
#pragma once

#include "plan/Plan.h"
#include "run/Progress.h"

#include <memory>
#include <string>
#include <vector>

namespace converter {

class Conversion {
public:
    // args: the converter's own arguments, of which plan was made.
    Conversion(Plan& plan, const std::vector<std::string>& args, std::string ffmpeg);
    ~Conversion();

    // Makes the outputs; returns 0, or the exit code with the reason written
    // to standard error.
    int run();
    // Tells the program that the conversion is over.
    void finish();

private:
    struct State;
    std::unique_ptr<State> m;
};

} // namespace converter
