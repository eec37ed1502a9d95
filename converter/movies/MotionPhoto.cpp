#include "MotionPhoto.h"

#include "IsoBmff.h"
#include "common/ByteOrder.h"
#include "contract/InputFormats.h"
#include "photos/Heif.h"
#include "photos/JpegSegments.h"
#include "photos/Xmp.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace converter {

namespace {

// Bounds on what a reader reads: no photo has a meta box or a trailer
// directory larger.
constexpr uint64_t MaxMetaSize = 16 << 20;
constexpr uint64_t MaxTrailerDirectory = 1 << 20;
constexpr uint16_t SamsungMotionPhotoData = 0x0a30;

const std::string XmpSignature("http://ns.adobe.com/xap/1.0/\0", 29);
const std::string RdfNamespaceText = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

std::string Text(const Bytes& b, size_t at, size_t size) {
    return std::string(reinterpret_cast<const char*>(b.data()) + at, size);
}

uint32_t Le32(const uint8_t* p) {
    return uint32_t(ReadUnsigned(p, 4, true));
}

// A HEIF picture, or an AVIF one, which Android's format also allows.
bool IsIsoPicture(const Bytes& head) {
    if (IsHeif(head))
        return true;
    if (head.size() < 12 || Text(head, 4, 4) != "ftyp")
        return false;
    const size_t end = std::min<size_t>(head.size(), ReadU32(head.data()));
    for (size_t at = 8; at + 4 <= end; at += 4)
        if (Text(head, at, 4) == "avif" || Text(head, at, 4) == "avis")
            return true;
    return false;
}

bool IsJpeg(const Bytes& head) {
    return head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

bool IsXmpSegment(const ByteSource& file, const JpegSegment& s) {
    return s.marker == 0xE1 && s.size > 4 + XmpSignature.size() &&
           Text(file.read(s.at + 4, XmpSignature.size()), 0, XmpSignature.size()) == XmpSignature;
}

// The standard XMP packet of a JPEG: the first APP1 segment that begins with
// XMP's signature, before the picture's scan. "" when there is none.
std::string JpegXmp(const ByteSource& file) {
    for (const JpegSegment& s : WalkJpegSegments(file).list) {
        if (IsXmpSegment(file, s)) {
            const Bytes packet =
                file.read(s.at + 4 + XmpSignature.size(), size_t(s.size - 4 - XmpSignature.size()));
            return Text(packet, 0, packet.size());
        }
    }
    return {};
}

// Why bytes of a file are not a whole movie, or "": an ISO-BMFF file that
// begins with its ftyp box and holds a moov.
std::string MovieProblem(const ByteSource& file, ByteRange range) {
    if (range.begin >= range.end || range.end > file.size())
        return "lies outside the file";
    bool first = true, ftyp = false, moov = false;
    const BoxesEnd end = WalkBoxes(file, range.begin, range.end, [&](const BoxAt& box) {
                             if (first)
                                 ftyp = box.type == "ftyp";
                             first = false;
                             moov = moov || box.type == "moov";
                             return ftyp;
                         }).end;
    const bool runsPast = end == BoxesEnd::RunsPast || end == BoxesEnd::HeaderCut;
    if (!ftyp)
        return "holds no movie: its first bytes are not a movie's";
    if (runsPast)
        return "holds a movie cut short: its last box runs past its end";
    if (!moov)
        return "holds a movie cut short: it has no moov box";
    return {};
}

std::string RangeText(const ByteRange& r) {
    return "bytes " + std::to_string(r.begin) + " to " + std::to_string(r.end);
}

// A place where the movie may be, and who says so.
struct Candidate {
    std::string by;
    ByteRange range;
};

// The movie's place as the XMP's container directory says: each part after
// the primary photo takes its length, the last ending the file, and the
// primary photo's padding lies between it and the next.
std::optional<Candidate> FromDirectory(const PhotoXmp& xmp, uint64_t fileSize,
                                       std::vector<std::string>& problems) {
    if (!xmp.hasDirectory)
        return std::nullopt;
    const auto movie = std::find_if(xmp.items.begin(), xmp.items.end(),
                                    [](const XmpItem& item) { return item.semantic == "MotionPhoto"; });
    if (movie == xmp.items.end()) {
        problems.push_back("the XMP directory lists no movie");
        return std::nullopt;
    }
    const size_t index = size_t(movie - xmp.items.begin());
    if (index == 0) {
        problems.push_back("the XMP directory lists the movie as the photo's first part");
        return std::nullopt;
    }
    uint64_t end = fileSize;
    ByteRange found;
    for (size_t k = xmp.items.size() - 1; k >= index; --k) {
        const std::optional<int64_t> length = XmpInteger(xmp.items[k].length);
        if (!length || *length <= 0) {
            problems.push_back("the XMP directory gives part " + std::to_string(k + 1) + " no length");
            return std::nullopt;
        }
        const std::optional<int64_t> padding = xmp.items[k - 1].padding.empty()
                                                   ? std::optional<int64_t>(0)
                                                   : XmpInteger(xmp.items[k - 1].padding);
        if (!padding || *padding < 0) {
            problems.push_back("the XMP directory gives part " + std::to_string(k) +
                               " a padding that is none");
            return std::nullopt;
        }
        if (uint64_t(*length) > end || uint64_t(*padding) > end - uint64_t(*length)) {
            problems.push_back("the XMP directory's lengths add up to more than the file's " +
                               std::to_string(fileSize) + " bytes");
            return std::nullopt;
        }
        found = {end - uint64_t(*length), end};
        end = found.begin - uint64_t(*padding);
        if (k == index)
            break;
    }
    return Candidate{"the XMP directory", found};
}

// The older MicroVideo form: the movie is the last MicroVideoOffset bytes.
std::optional<Candidate> FromMicroVideo(const PhotoXmp& xmp, uint64_t fileSize,
                                        std::vector<std::string>& problems) {
    const auto flag = xmp.camera.find("MicroVideo");
    if (flag == xmp.camera.end() || XmpInteger(flag->second).value_or(0) != 1)
        return std::nullopt;
    const auto offset = xmp.camera.find("MicroVideoOffset");
    const std::optional<int64_t> value =
        offset == xmp.camera.end() ? std::nullopt : XmpInteger(offset->second);
    if (!value || *value <= 0 || uint64_t(*value) > fileSize) {
        problems.push_back("the XMP's MicroVideoOffset points outside the file");
        return std::nullopt;
    }
    return Candidate{"the MicroVideo offset", {fileSize - uint64_t(*value), fileSize}};
}

// Samsung's trailer: at the file's end the length of its directory and
// "SEFT"; the directory ("SEFH", a version, a count, then 12 bytes an entry)
// places each block by its distance back from the directory. The movie's
// block holds the movie after its name, or on newer phones "mpv2" and the
// movie's offset and size in the file.
std::optional<Candidate> FromSamsungTrailer(const ByteSource& file, std::vector<std::string>& problems) {
    const uint64_t size = file.size();
    if (size < 8)
        return std::nullopt;
    const Bytes tail = file.read(size - 8, 8);
    if (Text(tail, 4, 4) != "SEFT")
        return std::nullopt;
    const auto broken = [&](const std::string& why) {
        problems.push_back("Samsung's trailer " + why);
        return std::nullopt;
    };
    const uint64_t length = Le32(tail.data());
    if (length < 12 || length > size - 8 || length > MaxTrailerDirectory)
        return broken("has a directory that does not fit the file");
    const uint64_t dirAt = size - 8 - length;
    const Bytes dir = file.read(dirAt, size_t(length));
    if (Text(dir, 0, 4) != "SEFH")
        return broken("has no directory where it says");
    const uint64_t count = Le32(&dir[8]);
    if (count > (length - 12) / 12)
        return broken("lists more blocks than its directory holds");
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* entry = &dir[12 + 12 * i];
        if (uint16_t(ReadUnsigned(entry + 2, 2, true)) != SamsungMotionPhotoData)
            continue;
        const uint64_t back = Le32(entry + 4), blockSize = Le32(entry + 8);
        if (back > dirAt || blockSize > back || blockSize < 8)
            return broken("places the movie's block outside the file");
        const uint64_t blockAt = dirAt - back;
        const uint64_t nameSize = Le32(file.read(blockAt + 4, 4).data());
        if (nameSize > blockSize - 8)
            return broken("gives the movie's block a name longer than the block");
        const ByteRange payload{blockAt + 8 + nameSize, blockAt + blockSize};
        if (payload.size() == 12) {
            const Bytes record = file.read(payload.begin, 12);
            if (Text(record, 0, 4) == "mpv2") {
                const uint64_t offset = ReadU32(&record[4]), movieSize = ReadU32(&record[8]);
                if (offset > size || movieSize > size - offset)
                    return broken("places the movie outside the file");
                return Candidate{"Samsung's trailer", {offset, offset + movieSize}};
            }
        }
        return Candidate{"Samsung's trailer", payload};
    }
    return std::nullopt;
}

// A HEIF photo's parts: its XMP item, and the movie box Android's format
// ends it with.
struct HeifParts {
    std::string xmp;
    std::optional<ByteRange> movieBox;
};

HeifParts ReadHeifParts(const ByteSource& file) {
    HeifParts parts;
    std::optional<BoxAt> meta;
    for (const BoxAt& box : WalkBoxes(file, 0, file.size()).list) {
        if (box.type == "meta" && !meta)
            meta = box;
        else if (box.type == "mpvd" && !parts.movieBox)
            parts.movieBox = ByteRange{box.contents(), box.end()};
    }
    if (!meta)
        return parts;
    if (meta->size > MaxMetaSize)
        throw FormatError("the HEIF file's meta box is larger than a photo's ever is");
    // A meta box that cannot be read is a damaged photo, which is refused.
    const Bytes b = file.read(meta->offset, size_t(meta->size));
    const HeifMeta items = ReadHeifMeta(b, {"meta", meta->header, b.size()});
    const std::optional<uint32_t> id =
        items.iinf ? HeifItemOfType(b, *items.iinf, "mime", "application/rdf+xml") : std::nullopt;
    if (!id)
        return parts;
    const Bytes xmp = HeifItemData(
        b, items, *id, [&](uint64_t offset, uint64_t length) { return file.read(offset, size_t(length)); },
        file.size(), MaxXmpSize, "XMP item");
    parts.xmp = Text(xmp, 0, xmp.size());
    return parts;
}

std::optional<int64_t> PresentationOf(const PhotoXmp& xmp) {
    for (const char* key : {"MotionPhotoPresentationTimestampUs", "MicroVideoPresentationTimestampUs"}) {
        const auto it = xmp.camera.find(key);
        if (it == xmp.camera.end())
            continue;
        // -1 says the photo's moment is not known.
        if (const std::optional<int64_t> us = XmpInteger(it->second); us && *us >= 0)
            return us;
    }
    return std::nullopt;
}

std::string Joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& t : texts)
        out += (out.empty() ? "" : "; ") + t;
    return out;
}

} // namespace

std::optional<MotionPhoto> FindMotionPhoto(const ByteSource& file) {
    const Bytes head = file.read(0, size_t(std::min<uint64_t>(file.size(), 64)));
    MotionPhoto photo;
    std::vector<std::string>& problems = photo.problems;
    std::string packet;
    std::optional<ByteRange> movieBox;
    if (IsJpeg(head)) {
        photo.container = "JPEG";
        packet = JpegXmp(file);
    } else if (IsIsoPicture(head)) {
        photo.container = "HEIF";
        HeifParts parts = ReadHeifParts(file);
        packet = std::move(parts.xmp);
        movieBox = parts.movieBox;
    } else {
        return std::nullopt;
    }

    PhotoXmp xmp;
    if (!packet.empty())
        xmp = ReadPhotoXmp(packet); // an XMP that cannot be read is refused: it may be made to harm
    // A photo that says it is none is none, whatever follows it.
    const auto flag = xmp.camera.find("MotionPhoto");
    if (flag != xmp.camera.end() && XmpInteger(flag->second).value_or(0) <= 0)
        return std::nullopt;
    const bool saysMotion = flag != xmp.camera.end();

    // Where the movie may be, surest first. A HEIF file's movie box and
    // Samsung's trailer are where the movie is; Samsung's editor leaves
    // directories whose lengths are no longer so.
    std::vector<Candidate> candidates;
    const uint64_t size = file.size();
    std::optional<Candidate> trailer = FromSamsungTrailer(file, problems);
    if (photo.container == "HEIF") {
        if (trailer)
            candidates.push_back(*trailer);
        if (movieBox)
            candidates.push_back({"the mpvd box", *movieBox});
    }
    if (saysMotion)
        if (std::optional<Candidate> c = FromDirectory(xmp, size, problems))
            candidates.push_back(*c);
    if (std::optional<Candidate> c = FromMicroVideo(xmp, size, problems))
        candidates.push_back(*c);
    if (photo.container == "JPEG" && trailer)
        candidates.push_back(*trailer);

    std::optional<Candidate> chosen;
    for (const Candidate& c : candidates) {
        const std::string why = MovieProblem(file, c.range);
        if (why.empty()) {
            if (!chosen)
                chosen = c;
            else if (c.range.begin != chosen->range.begin)
                problems.push_back(c.by + " places the movie at " + RangeText(c.range) + ", but it lies at " +
                                   RangeText(chosen->range));
        } else {
            problems.push_back(c.by + " places the movie at " + RangeText(c.range) + ", which " + why);
        }
    }
    if (!chosen) {
        if (candidates.empty() && !saysMotion && problems.empty())
            return std::nullopt; // a photo, and no more
        if (problems.empty())
            problems.push_back("its XMP says it is a Motion Photo, but it lists no movie");
        throw FormatError("it is a Motion Photo whose movie cannot be found: " + Joined(problems));
    }
    photo.foundBy = chosen->by;
    photo.movie = chosen->range;
    photo.presentationUs = PresentationOf(xmp);
    return photo;
}

std::optional<MotionPhoto> FindMotionPhoto(const std::string& file) {
    std::optional<FileBytes> bytes;
    try {
        bytes.emplace(file);
    } catch (const FormatError&) {
        return std::nullopt; // ffmpeg says why it cannot read it
    }
    return FindMotionPhoto(*bytes);
}

std::string SubfileUrl(const std::string& file, const ByteRange& range) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(file, ec);
    return "subfile,,start," + std::to_string(range.begin) + ",end," + std::to_string(range.end) +
           ",,:file:" + (ec ? file : absolute.string());
}

void ReadAsItsMovie(InputFile& input, const MotionPhoto& photo) {
    input.url = SubfileUrl(input.path, photo.movie);
    input.protocols = quorvane::PhotoMovieProtocols;
    // An MP4, whatever the photo's name says ("%d" is no series).
    input.format = "mov";
}

ListRewrites::~ListRewrites() {
    for (const std::string& f : files)
        ::unlink(f.c_str());
    if (!links.empty())
        ::rmdir(links.c_str());
}

namespace {

std::string TemporaryFolder() {
    std::error_code ec;
    const fs::path folder = fs::temp_directory_path(ec);
    return ec ? std::string("/tmp") : folder.string();
}

// The photo under a name that holds no "%", for a list that names it: a
// list's reader takes a name with "%d" for a series of pictures, whatever
// is forced on the list itself.
std::string PlainNameOf(const std::string& photo, ListRewrites& rewrites) {
    if (photo.find('%') == std::string::npos)
        return photo;
    if (rewrites.links.empty()) {
        std::string folder = TemporaryFolder() + "/quorvane-links-XXXXXX";
        if (!::mkdtemp(folder.data()))
            throw FormatError("cannot name " + photo + " for the join: " + std::strerror(errno));
        rewrites.links = folder;
    }
    std::error_code ec;
    const std::string link = rewrites.links + "/" + std::to_string(rewrites.files.size() + 1) + ".mp4";
    if (::symlink(fs::absolute(photo, ec).c_str(), link.c_str()) != 0)
        throw FormatError("cannot name " + photo + " for the join: " + std::strerror(errno));
    rewrites.files.push_back(link);
    return link;
}

// Writes a concat list into a new file of the temporary folder; its path.
std::string WriteList(const std::string& text, ListRewrites& rewrites) {
    std::string path = TemporaryFolder() + "/quorvane-list-XXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        throw FormatError("cannot write a list of the movies to join: " + std::string(std::strerror(errno)));
    rewrites.files.push_back(path);
    OutFile out(fd);
    try {
        out.write(text.data(), text.size());
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return path;
}

} // namespace

std::string OpenMotionPhotos(Plan& plan, ListRewrites& rewrites) {
    try {
        for (InputFile& input : plan.inputs) {
            if (!input.isFile)
                continue;
            if (!input.concatList) {
                input.url.clear();
                input.protocols.clear();
                input.format.clear();
                std::optional<MotionPhoto> photo;
                try {
                    photo = FindMotionPhoto(input.path);
                } catch (const FormatError& e) {
                    throw FormatError(input.path + ": " + e.what());
                }
                if (photo)
                    ReadAsItsMovie(input, *photo);
                continue;
            }
            Bytes list;
            try {
                list = ReadBytes(input.path);
            } catch (const FormatError&) {
                continue; // ffmpeg says why it cannot read it
            }
            std::error_code ec;
            const std::string folder = fs::absolute(input.path, ec).parent_path().string();
            bool any = false;
            const std::string text =
                ConcatListAnew(std::string(list.begin(), list.end()), folder, [&](const std::string& movie) {
                    std::optional<MotionPhoto> photo;
                    try {
                        photo = FindMotionPhoto(movie);
                    } catch (const FormatError& e) {
                        throw FormatError(movie + ": " + e.what());
                    }
                    any = any || photo.has_value();
                    return photo ? SubfileUrl(PlainNameOf(movie, rewrites), photo->movie) : movie;
                });
            if (!any)
                continue;
            input.url = WriteList(text, rewrites);
            input.protocols = quorvane::PhotoMovieProtocols;
        }
    } catch (const FormatError& e) {
        return e.what();
    }
    return {};
}

namespace {

std::string MotionPhotoDescription(uint64_t movieSize, int64_t presentationUs) {
    const std::string size = std::to_string(movieSize);
    const std::string at = std::to_string(presentationUs < 0 ? -1 : presentationUs);
    // The MicroVideo properties, which the format replaced, are for the
    // galleries of older phones, which know no other.
    return "  <rdf:Description rdf:about=\"\"\n"
           "    xmlns:Camera=\"" +
           CameraNamespace +
           "\"\n"
           "    xmlns:Container=\"" +
           ContainerNamespace +
           "\"\n"
           "    xmlns:Item=\"" +
           ItemNamespace +
           "\"\n"
           "   Camera:MotionPhoto=\"1\"\n"
           "   Camera:MotionPhotoVersion=\"1\"\n"
           "   Camera:MotionPhotoPresentationTimestampUs=\"" +
           at +
           "\"\n"
           "   Camera:MicroVideo=\"1\"\n"
           "   Camera:MicroVideoVersion=\"1\"\n"
           "   Camera:MicroVideoOffset=\"" +
           size +
           "\"\n"
           "   Camera:MicroVideoPresentationTimestampUs=\"" +
           at +
           "\">\n"
           "   <Container:Directory>\n"
           "    <rdf:Seq>\n"
           "     <rdf:li rdf:parseType=\"Resource\">\n"
           "      <Container:Item Item:Mime=\"image/jpeg\" Item:Semantic=\"Primary\" Item:Length=\"0\""
           " Item:Padding=\"0\"/>\n"
           "     </rdf:li>\n"
           "     <rdf:li rdf:parseType=\"Resource\">\n"
           "      <Container:Item Item:Mime=\"video/mp4\" Item:Semantic=\"MotionPhoto\" Item:Length=\"" +
           size +
           "\" Item:Padding=\"0\"/>\n"
           "     </rdf:li>\n"
           "    </rdf:Seq>\n"
           "   </Container:Directory>\n"
           "  </rdf:Description>\n";
}

// The segments before the picture's scan; throws FormatError when the
// bytes are not a JPEG or its segments are broken.
std::vector<JpegSegment> SegmentsBeforeScan(const Bytes& jpeg) {
    if (!IsJpeg(jpeg))
        throw FormatError("the still is not a JPEG picture");
    JpegSegments walk = WalkJpegSegments(MemoryBytes(jpeg));
    switch (walk.end) {
    case JpegSegmentsEnd::Scan:
        return std::move(walk.list);
    case JpegSegmentsEnd::Broken:
        throw FormatError("the still's JPEG segments are broken");
    case JpegSegmentsEnd::RunsPast:
        throw FormatError("a segment of the still runs past its end");
    case JpegSegmentsEnd::ImageEnd:
    case JpegSegmentsEnd::NoScan:
        break;
    }
    throw FormatError("the still has no picture");
}

} // namespace

std::string MotionPhotoXmp(uint64_t movieSize, int64_t presentationUs) {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"" +
           RdfNamespaceText + "\">\n" + MotionPhotoDescription(movieSize, presentationUs) +
           " </rdf:RDF>\n"
           "</x:xmpmeta>\n"
           "<?xpacket end=\"w\"?>";
}

namespace {

// Whether a photo's XMP is a Motion Photo's: it says a movie follows.
bool SaysAMovieFollows(const PhotoXmp& xmp) {
    return xmp.hasDirectory || xmp.camera.count("MotionPhoto") || xmp.camera.count("MicroVideo");
}

} // namespace

Bytes PrimaryJpeg(const Bytes& file, const MotionPhoto& photo) {
    const Bytes head(file.begin(), file.begin() + long(std::min<uint64_t>(photo.movie.begin, file.size())));
    const MemoryBytes bytes(head);
    const JpegSegments walk = WalkJpegSegments(bytes);
    if (walk.end != JpegSegmentsEnd::Scan || walk.list.empty())
        throw FormatError("its photo is not a whole JPEG");
    // In the coded picture a 0xFF is followed by a stuffed 0 or a restart
    // marker: the first end of image after the scan's header is the picture's.
    const JpegSegment& scan = walk.list.back();
    size_t end = 0;
    for (size_t at = size_t(scan.at + scan.size); at + 1 < head.size(); ++at) {
        if (head[at] == 0xFF && head[at + 1] == 0xD9) {
            end = at + 2;
            break;
        }
    }
    if (end == 0)
        throw FormatError("its photo has no end of image before its movie");
    Bytes jpeg;
    size_t copied = 0;
    for (const JpegSegment& s : walk.list) {
        if (!IsXmpSegment(bytes, s))
            continue;
        const size_t from = size_t(s.at) + 4 + XmpSignature.size();
        try {
            if (!SaysAMovieFollows(ReadPhotoXmp(Text(head, from, size_t(s.at + s.size) - from))))
                continue;
        } catch (const FormatError&) {
            continue;
        }
        jpeg.insert(jpeg.end(), head.begin() + long(copied), head.begin() + long(s.at));
        copied = size_t(s.at + s.size);
    }
    jpeg.insert(jpeg.end(), head.begin() + long(copied), head.begin() + long(end));
    return jpeg;
}

Bytes WithMotionPhotoXmp(const Bytes& jpeg, uint64_t movieSize, int64_t presentationUs) {
    const std::vector<JpegSegment> segments = SegmentsBeforeScan(jpeg);
    const auto old = std::find_if(segments.begin(), segments.end(),
                                  [&](const JpegSegment& s) { return IsXmpSegment(MemoryBytes(jpeg), s); });
    std::string packet = MotionPhotoXmp(movieSize, presentationUs);
    if (old != segments.end()) {
        // The still's own XMP keeps what it says, unless it is an earlier
        // Motion Photo's, or cannot be read.
        const size_t from = size_t(old->at) + 4 + XmpSignature.size();
        const std::string mine = Text(jpeg, from, size_t(old->at + old->size) - from);
        try {
            const PhotoXmp xmp = ReadPhotoXmp(mine);
            // Before the end tag of its RDF, as the parser found it (not a
            // text that looks like one, in a comment or an instruction).
            const std::optional<size_t> end = xmp.rdfEnd;
            if (!SaysAMovieFollows(xmp) && end && mine.compare(*end, 2, "</") == 0)
                packet = mine.substr(0, *end) + MotionPhotoDescription(movieSize, presentationUs) +
                         mine.substr(*end);
        } catch (const FormatError&) {
        }
    }
    const std::string payload = XmpSignature + packet;
    if (payload.size() > 0xFFFF - 2)
        throw FormatError("the still's XMP leaves no room for the Motion Photo's");
    Bytes segment = {0xFF, 0xE1};
    AppendUnsigned(segment, payload.size() + 2, 2, false);
    segment.insert(segment.end(), payload.begin(), payload.end());

    // In place of the old XMP, or after the JFIF and Exif segments.
    size_t cut = 2, skip = 0;
    if (old != segments.end()) {
        cut = size_t(old->at);
        skip = size_t(old->size);
    } else {
        for (const JpegSegment& s : segments) {
            if (s.marker != 0xE0 && s.marker != 0xE1)
                break;
            cut = size_t(s.at + s.size);
        }
    }
    Bytes out(jpeg.begin(), jpeg.begin() + long(cut));
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + long(cut + skip), jpeg.end());
    return out;
}

} // namespace converter
