// Makes the plan's outputs, once they are staged, by the route the plan's
// chooser gives: it learns of the input what the chooser asks, and runs the
// route it is given.
#pragma once

#include "plan/Plan.h"
#include "run/Progress.h"

#include <memory>
#include <string>
#include <vector>

namespace converter {

class Conversion {
public:
    Conversion(Plan& plan, std::string ffmpeg);
    ~Conversion();

    // Makes the outputs; returns 0, or the exit code with the reason written
    // to standard error.
    int run();
    // The outputs, stills, that are to carry the Display P3 profile.
    const std::vector<size_t>& displayP3() const;
    // Tells the program that the conversion is over.
    void finish();

private:
    struct State;
    std::unique_ptr<State> m;
};

} // namespace converter
