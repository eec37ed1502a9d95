// Live Photo metadata: the content identifier shared by a clip and its still.
#pragma once

#include "ConverterArgs.h"

#include <string>

namespace converter {

// Tags the plan's clip outputs and their stills; 0 when all went well.
int TagLivePhotoPair(const Plan& plan);

// Prints both identifiers, whether they match and the still-image time;
// 0 only for a valid pair.
int CheckLivePhoto(const std::string& jpeg, const std::string& mov);

} // namespace converter
