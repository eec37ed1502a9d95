#include "LivePhoto.h"

#include <cstdio>

namespace converter {

int TagLivePhotoPair(const Plan&) { return 0; }

int CheckLivePhoto(const std::string&, const std::string&) {
    std::fprintf(stderr, "Report.exe: --check-live-photo is not available yet\n");
    return 2;
}

} // namespace converter
