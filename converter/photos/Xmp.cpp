/*
 * Reads a photo's XMP packet in one pass of expat, gathering the camera properties and the parts
 * listed in the first container directory. ReadPhotoXmp bounds the packet's size, hooks the
 * callbacks to a Reader and runs the parse; the callbacks forward each event to it. Properties
 * written as attributes and as element text meet in one method, which files them by namespace.
 * Values stay text, and XmpInteger turns such text into a number separately.
 */
#include "Xmp.h"

#include "common/FileIo.h"

#include <expat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace converter {

namespace {

const std::string RdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
// Between a name's namespace and its local part, as expat gives them: a
// character no namespace holds.
constexpr char NameSeparator = '\x01';
// XMP nests a dozen levels; a packet made to exhaust the stack nests more.
constexpr int MaxDepth = 64;
// A property value the reader keeps: numbers and short names.
constexpr size_t MaxValueSize = 256;

struct Name {
    std::string space;
    std::string local;
};

// Expat joins a namespace and local name with the separator; a name in no namespace comes without
// one and gets an empty space.
Name Split(const char* expanded) {
    const std::string name = expanded;
    const size_t cut = name.find(NameSeparator);
    if (cut == std::string::npos)
        return {{}, name};
    return {name.substr(0, cut), name.substr(cut + 1)};
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Holds the state between expat's callbacks: the current depth, the directory's depth and the one
// property element whose text is being gathered. The parser must outlive it, as it is asked for
// positions and stopped from here.
class Reader {
public:
    explicit Reader(XML_Parser parser) : m_parser(parser) {}

    PhotoXmp xmp;
    std::string error;

    void start(const char* element, const char** attributes) {
        if (++m_depth > MaxDepth)
            return fail("the XMP nests too deep");
        const Name name = Split(element);
        // Each rdf:li of the directory's list is one part of the file.
        if (m_directoryDepth > 0 && name.space == RdfNamespace && name.local == "li" &&
            m_depth == m_directoryDepth + 2) {
            // Checked before adding, so 64 parts are accepted and the 65th stops the parse.
            if (xmp.items.size() == MaxXmpItems)
                return fail("the XMP directory lists more than " + std::to_string(MaxXmpItems) + " parts");
            xmp.items.emplace_back();
        }
        if (name.space == ContainerNamespace && name.local == "Directory" && m_directoryDepth == 0) {
            // With the directory at depth 5, its list is at 6 and its entries at 7; an rdf:li
            // nested deeper starts no new item.
            m_directoryDepth = m_depth;
            xmp.hasDirectory = true;
        }
        // This follows the adding of an item, so Item attributes on the rdf:li itself already land
        // in the new one.
        for (const char** a = attributes; a[0] && a[1]; a += 2)
            property(Split(a[0]), a[1]);
        // A property written as an element: its text is its value.
        m_text.clear();
        // A child element replaces its parent's pending property, so only an element without
        // children yields its text as a value.
        m_property = name.space == CameraNamespace || name.space == ItemNamespace ? name : Name{};
        m_propertyDepth = m_depth;
    }

    void end(const char* element) {
        const Name name = Split(element);
        if (name.space == RdfNamespace && name.local == "RDF" && !xmp.rdfEnd) {
            // During an end tag's callback this is the byte offset where that tag begins, which is
            // the place to insert before.
            const XML_Index at = XML_GetCurrentByteIndex(m_parser);
            if (at >= 0)
                xmp.rdfEnd = size_t(at);
        }
        if (!m_property.local.empty() && m_propertyDepth == m_depth)
            property(m_property, Trimmed(m_text));
        m_property = {};
        if (m_depth == m_directoryDepth)
            m_directoryDepth = -1; // one directory is read, the first
        --m_depth;
    }

    void text(const char* s, int length) {
        // Expat may deliver one text in several pieces, so they are appended. The size is tested
        // before each piece, and the last may overshoot; property() cuts the value to 256 bytes.
        if (!m_property.local.empty() && m_text.size() < MaxValueSize)
            m_text.append(s, size_t(length));
    }

    // Keeps the first reason only, since expat may still make some callbacks after being stopped.
    // ReadPhotoXmp throws it once XML_Parse has returned.
    void fail(const std::string& why) {
        if (error.empty())
            error = why;
        XML_StopParser(m_parser, XML_FALSE);
    }

private:
    void property(const Name& name, const std::string& value) {
        const std::string v = value.substr(0, MaxValueSize);
        if (name.space == CameraNamespace) {
            // A repeated property overwrites the earlier value.
            xmp.camera[name.local] = v;
        } else if (name.space == ItemNamespace && m_directoryDepth > 0 && !xmp.items.empty()) {
            XmpItem& item = xmp.items.back();
            if (name.local == "Mime")
                item.mime = v;
            else if (name.local == "Semantic")
                item.semantic = v;
            else if (name.local == "Length")
                item.length = v;
            else if (name.local == "Padding")
                item.padding = v;
        }
    }

    XML_Parser m_parser;
    int m_depth = 0;
    // The depth of the directory's element while it is read; -1 once it was.
    int m_directoryDepth = 0;
    Name m_property;
    int m_propertyDepth = 0;
    std::string m_text;
};

void XMLCALL OnStart(void* data, const XML_Char* element, const XML_Char** attributes) {
    static_cast<Reader*>(data)->start(element, attributes);
}
void XMLCALL OnEnd(void* data, const XML_Char* element) {
    static_cast<Reader*>(data)->end(element);
}
void XMLCALL OnText(void* data, const XML_Char* s, int length) {
    static_cast<Reader*>(data)->text(s, length);
}
// XMP has no document type; one in a photo's packet is there to declare
// entities that grow the text a thousandfold.
void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<Reader*>(data)->fail("the XMP declares a document type, which XMP never has");
}

} // namespace

PhotoXmp ReadPhotoXmp(std::string_view packet) {
    // This limit also keeps the size within the int that XML_Parse takes.
    if (packet.size() > MaxXmpSize)
        throw FormatError("the XMP is " + std::to_string(packet.size()) +
                          " bytes long, more than a photo's ever is");
    const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
        XML_ParserCreateNS("UTF-8", NameSeparator), &XML_ParserFree);
    if (!parser)
        throw FormatError("out of memory for the XMP");
    Reader reader(parser.get());
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(parser.get(), OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser.get(), OnText);
    XML_SetStartDoctypeDeclHandler(parser.get(), OnDoctype);
    const XML_Status status = XML_Parse(parser.get(), packet.data(), int(packet.size()), XML_TRUE);
    // Must come before the status check: a stopped parse also returns an error status, and expat's
    // message would say only that it was aborted.
    if (!reader.error.empty())
        throw FormatError(reader.error);
    if (status != XML_STATUS_OK)
        throw FormatError(std::string("the XMP is not well-formed: ") +
                          XML_ErrorString(XML_GetErrorCode(parser.get())) + " at line " +
                          std::to_string(XML_GetCurrentLineNumber(parser.get())));
    return reader.xmp;
}

std::optional<int64_t> XmpInteger(const std::string& text) {
    const std::string t = Trimmed(text);
    // The longest 64-bit value, -9223372036854775808, has 20 characters, sign included.
    if (t.empty() || t.size() > 20)
        return std::nullopt;
    size_t i = t[0] == '-' || t[0] == '+' ? 1 : 0;
    if (i == t.size())
        return std::nullopt;
    for (size_t k = i; k < t.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(t[k])))
            return std::nullopt;
    // strtoll reports overflow only through errno and never clears it, so a stale ERANGE would
    // reject a good number. 9223372036854775808, one above the maximum, passes the length check
    // and is refused here.
    errno = 0;
    const long long v = std::strtoll(t.c_str(), nullptr, 10);
    if (errno == ERANGE)
        return std::nullopt;
    return int64_t(v);
}

} // namespace converter
