/*
 * Tells from the first bytes of a file whether it is one of five kinds of list that point to other
 * media: it skips a byte order mark and leading white space, then compares what follows with each
 * kind's opening.
 */
#include "ListFiles.h"

#include <algorithm>
#include <cstring>

namespace converter {

namespace {

// As much of a file as tells what it is: a manifest names its root element
// after its XML header and comments.
constexpr size_t HeadSize = 4096;

bool StartsWith(const std::string& text, size_t at, const char* prefix) {
    return text.compare(at, std::strlen(prefix), prefix) == 0;
}

} // namespace

std::string ListKindOf(const Bytes& head) {
    const std::string text(head.begin(), head.begin() + long(std::min(head.size(), HeadSize)));
    size_t at = StartsWith(text, 0, "\xEF\xBB\xBF") ? 3 : 0;
    // In an empty or blank head the search gives npos; capped to the text's length, it keeps
    // compare from throwing out_of_range, and no prefix matches.
    at = std::min(text.find_first_not_of(" \t\r\n", at), text.size());
    if (StartsWith(text, at, "#EXTM3U"))
        return "a playlist (M3U8)";
    if (StartsWith(text, at, "ffconcat version"))
        return "a list of files (ffconcat)";
    if (StartsWith(text, at, "v=0") && text.find("\nm=") != std::string::npos)
        return "a stream description (SDP)";
    if (StartsWith(text, at, "<")) {
        if (text.find("<MPD") != std::string::npos)
            return "a streaming manifest (DASH)";
        if (text.find("<CompositionPlaylist") != std::string::npos)
            return "a composition playlist (IMF)";
    }
    return {};
}

std::string ListKindOfFile(const std::string& path) {
    try {
        const FileBytes file(path);
        // However large the file, at most 4096 bytes are asked for.
        return ListKindOf(file.read(0, size_t(std::min<uint64_t>(file.size(), HeadSize))));
    } catch (const FormatError&) {
        return {};
    }
}

} // namespace converter
