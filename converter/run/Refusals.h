// What the converter refuses before it writes anything.
#pragma once

#include "plan/Plan.h"

#include <string>
#include <vector>

namespace converter {

// Why the plan must not run: the plan's own refusal, an input that cannot be
// read, an output that exists under -n, an output that is also an input (a
// concat list's movies too); "" when it may run.
std::string Refusal(const Plan& plan);

// Why files are not to be read at all, or "": one of them names other files
// or addresses (a playlist, a manifest, ...) instead of holding a video.
std::string ListRefusal(const std::vector<std::string>& files);

} // namespace converter
