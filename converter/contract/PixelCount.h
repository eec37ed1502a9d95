// What the converter takes as a side of a picture in "-s WxH", and so what
// the program lets the user type as a width or a height: a whole number of
// pixels above 0, written as one to five digits, the first not a 0.
#pragma once

#include <string_view>

namespace quorvane {

inline bool IsPixelCountText(std::string_view digits) {
    if (digits.empty() || digits.size() > 5 || digits.front() == '0')
        return false;
    for (const char c : digits)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace quorvane
