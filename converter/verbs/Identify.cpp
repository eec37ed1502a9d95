#include "Identify.h"

#include "common/FileIo.h"
#include "contract/LibraryContract.h"
#include "movies/LivePhoto.h"
#include "movies/MotionPhoto.h"
#include "photos/Heif.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace converter {

namespace {

// The names videos go by, for files whose first bytes do not say (an
// MPEG-TS, a Matroska or an AVI file, and any video cut short).
constexpr const char* VideoExtensions[] = {"mov",  "mp4", "m4v", "3gp",  "mkv", "webm", "avi", "mts",
                                           "m2ts", "ts",  "mpg", "mpeg", "wmv", "flv",  "ogv"};

std::string ExtensionOf(const std::string& file) {
    const size_t slash = file.find_last_of('/');
    const size_t dot = file.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = file.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// An identifier as the line may carry it: letters, digits and hyphens.
std::string Clean(const std::string& id) {
    if (id.empty() || id.size() > 128 ||
        !std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; }))
        return quorvane::NoIdentifier;
    return id;
}

// A QuickTime or MP4 file: not a HEIF or AVIF picture, which share its boxes.
bool IsIsoMovie(const Bytes& head) {
    if (head.size() < 12)
        return false;
    const std::string type(reinterpret_cast<const char*>(&head[4]), 4);
    const std::string brand(reinterpret_cast<const char*>(&head[8]), 4);
    if (type == "ftyp")
        return !IsHeif(head) && brand != "avif" && brand != "avis";
    return type == "moov" || type == "mdat" || type == "wide" || type == "free" || type == "skip";
}

std::pair<std::string, std::string> KindOf(const std::string& file) {
    Bytes head;
    try {
        const FileBytes bytes(file);
        head = bytes.read(0, size_t(std::min<uint64_t>(bytes.size(), 64)));
    } catch (const FormatError&) {
        return {quorvane::OtherKind, quorvane::NoIdentifier};
    }
    const bool jpeg = head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
    if (jpeg || IsHeif(head)) {
        try {
            if (FindMotionPhoto(file))
                return {quorvane::MotionPhotoKind, quorvane::NoIdentifier};
        } catch (const FormatError&) {
            // A photo that says it holds a movie that is not there: a photo.
        }
        std::string id;
        try {
            id = ReadStillIdentifier(file);
        } catch (const FormatError&) {
        }
        return {quorvane::StillKind, Clean(id)};
    }
    const std::string ext = ExtensionOf(file);
    const bool named = std::any_of(std::begin(VideoExtensions), std::end(VideoExtensions),
                                   [&](const char* e) { return ext == e; });
    if (!IsIsoMovie(head) && !named)
        return {quorvane::OtherKind, quorvane::NoIdentifier};
    std::string id;
    try {
        id = ReadMovieInfo(file).contentId;
    } catch (const FormatError&) {
        // A movie of another kind, or a damaged one: its conversion says why.
    }
    return {quorvane::MovieKind, Clean(id)};
}

} // namespace

int Identify(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        const auto [kind, id] = KindOf(file);
        std::printf("%s %s\n", kind.c_str(), id.c_str());
    }
    std::fflush(stdout);
    return 0;
}

} // namespace converter
