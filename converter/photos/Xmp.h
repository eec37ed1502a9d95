// What a photo's XMP says of a movie in the same file: Android's Motion
// Photo properties (Camera:MotionPhoto and the older Camera:MicroVideo) and
// the container directory of the file's parts (Container:Directory), read by
// namespace, whatever prefixes the writer chose.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace converter {

inline const std::string CameraNamespace = "http://ns.google.com/photos/1.0/camera/";
inline const std::string ContainerNamespace = "http://ns.google.com/photos/1.0/container/";
inline const std::string ItemNamespace = "http://ns.google.com/photos/1.0/container/item/";

// One part of the file, in the order the parts follow each other.
struct XmpItem {
    std::string mime;
    std::string semantic;
    std::string length;  // as written: "" when not given
    std::string padding; // as written: "" when not given
};

struct PhotoXmp {
    // The Camera properties by their names ("MotionPhoto", "MicroVideoOffset"), as written.
    std::map<std::string, std::string> camera;
    bool hasDirectory = false;
    std::vector<XmpItem> items;
    // Where the end tag of the packet's first rdf:RDF element begins, when
    // it has one: where more descriptions go.
    std::optional<size_t> rdfEnd;
};

// The longest XMP packet read: a photo's is a few kilobytes.
constexpr size_t MaxXmpSize = 1 << 20;
// The most parts a directory may list.
constexpr size_t MaxXmpItems = 64;

// Reads an XMP packet; throws FormatError for one that is not well-formed
// XML, that declares a document type (and so entities), that nests deeper
// than any photo's does, or that lists more than MaxXmpItems parts.
PhotoXmp ReadPhotoXmp(std::string_view packet);

// A whole number as XMP writes one ("12345", "-1"), or nothing.
std::optional<int64_t> XmpInteger(const std::string& text);

} // namespace converter
