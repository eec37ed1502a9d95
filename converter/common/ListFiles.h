// Files that hold no video of their own but name other files or addresses
// for a reader to follow: playlists, streaming manifests, lists of files and
// stream descriptions. ffmpeg reads them by their bytes whatever their names
// say, so a "video" shared with a user could make us read another of theirs.
#pragma once

#include "FileIo.h"

#include <string>

namespace converter {

// What such a file is, from its first bytes: "a playlist (M3U8)", "a
// streaming manifest (DASH)", "a composition playlist (IMF)", "a list of
// files (ffconcat)" or "a stream description (SDP)"; "" for anything else.
std::string ListKindOf(const Bytes& head);
// The same of a file; "" when it cannot be read.
std::string ListKindOfFile(const std::string& path);

} // namespace converter
