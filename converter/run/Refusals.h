// What the converter refuses before it writes anything.
#pragma once

#include "plan/Plan.h"

#include <string>

namespace converter {

// Why the plan must not run: the plan's own refusal, an input that cannot be
// read, an output that exists under -n, an output that is also an input (a
// concat list's movies too); "" when it may run.
std::string Refusal(const Plan& plan);

} // namespace converter
