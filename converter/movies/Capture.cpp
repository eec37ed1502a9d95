#include "Capture.h"

#include "MotionPhoto.h"
#include "common/BoxReader.h"
#include "common/ByteOrder.h"
#include "photos/Heif.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <sys/stat.h>

namespace converter {

namespace {

constexpr int64_t MicrosPerSecond = 1000000;
// Seconds from 1904-01-01, where QuickTime counts from, to 1970-01-01.
constexpr int64_t MacToUnix = 2082844800;
// The well-known type of a metadata item's value that is UTF-8 text.
constexpr uint32_t TypeUtf8 = 1;

int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// The clock time of a moment in its own zone.
std::tm ClockOf(const Moment& m, int* micros) {
    const int64_t local = m.micros + int64_t(m.zoneMinutes.value_or(0)) * 60 * MicrosPerSecond;
    const time_t seconds = time_t(FloorDiv(local, MicrosPerSecond));
    if (micros)
        *micros = int(local - int64_t(seconds) * MicrosPerSecond);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    return tm;
}

std::string ZoneText(int minutes, bool colon) {
    char text[16];
    const int a = std::abs(minutes);
    std::snprintf(text, sizeof text, colon ? "%c%02d:%02d" : "%c%02d%02d", minutes < 0 ? '-' : '+', a / 60,
                  a % 60);
    return text;
}

// Reads digits; false when fewer than min or more than max stand there.
bool Digits(const std::string& s, size_t& at, size_t min, size_t max, int& value) {
    size_t n = 0;
    value = 0;
    while (at < s.size() && n < max && s[at] >= '0' && s[at] <= '9') {
        value = value * 10 + (s[at++] - '0');
        ++n;
    }
    return n >= min;
}

bool Expect(const std::string& s, size_t& at, const char* chars) {
    if (at < s.size() && std::strchr(chars, s[at]) && s[at] != '\0') {
        ++at;
        return true;
    }
    return false;
}

// The user data strings of a QuickTime udta box: a length, a language and
// the text; those before a broken entry.
std::map<std::string, std::string> UserDataTexts(const Bytes& udta) {
    std::map<std::string, std::string> texts;
    BoxReader r(udta, "the user data");
    while (r.left() >= 8) {
        const uint32_t size = r.u32();
        const std::string type = r.text(4);
        if (size < 8 || size - 8 > r.left())
            break;
        const Bytes body = r.bytes(size - 8);
        BoxReader entry(body, "a user data entry");
        if (uint8_t(type[0]) == 0xA9 && entry.left() >= 4) {
            const size_t length = entry.u16();
            entry.skip(2); // the language
            if (length <= entry.left())
                texts[type.substr(1)] = entry.text(length);
        }
    }
    return texts;
}

// A text copied from a source as a camera's name or a program's: up to its
// first NUL, cut at a character's end to what any reader takes; nothing
// when it holds control characters or is not UTF-8.
std::string CameraText(const std::string& raw) {
    constexpr size_t MostBytes = 128;
    std::string text = raw.substr(0, raw.find('\0'));
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c < 0x20 || c == 0x7F)
            return {};
        const size_t length = c < 0x80             ? 1
                              : (c & 0xE0) == 0xC0 ? 2
                              : (c & 0xF0) == 0xE0 ? 3
                              : (c & 0xF8) == 0xF0 ? 4
                                                   : 0;
        if (length == 0 || (length > 1 && c < 0xC2) || at + length > text.size())
            return {};
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80)
                return {};
        }
        if (at + length > MostBytes) {
            text.resize(at);
            break;
        }
        at += length;
    }
    return text;
}

std::optional<Moment> MovieHeaderDate(const Box& moov) {
    const Box* mvhd = moov.find("mvhd");
    if (!mvhd)
        return std::nullopt;
    uint64_t mac = 0;
    try {
        mac = ReadMovieHeader(*mvhd).created;
    } catch (const FormatError&) {
        return std::nullopt;
    }
    // 0 is "not set"; anything before 1970 is a writer's mistake, not a date.
    if (mac <= uint64_t(MacToUnix) || mac > uint64_t(MacToUnix) + (uint64_t(1) << 40))
        return std::nullopt;
    return Moment{int64_t(mac - MacToUnix) * MicrosPerSecond, 0};
}

std::optional<Moment> ModificationTime(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return std::nullopt;
    std::tm local{};
    if (!localtime_r(&st.st_mtim.tv_sec, &local))
        return std::nullopt;
    return Moment{int64_t(st.st_mtim.tv_sec) * MicrosPerSecond + st.st_mtim.tv_nsec / 1000,
                  int(local.tm_gmtoff / 60)};
}

// How far off a place may be, in metres, when the text is such a number.
std::string AccuracyText(const std::string& text) {
    char* end = nullptr;
    const double metres = std::strtod(text.c_str(), &end);
    if (text.empty() || text.size() > 32 || !end || *end != '\0' || !std::isfinite(metres) || metres < 0 ||
        metres >= 1e6)
        return {};
    return text;
}

std::string FirstOf(std::initializer_list<std::string> texts) {
    for (const std::string& t : texts) {
        if (!t.empty())
            return t;
    }
    return {};
}

std::string ValueOf(const std::map<std::string, std::string>& map, const std::string& key) {
    const auto it = map.find(key);
    return it == map.end() ? std::string() : it->second;
}

std::string ValueOf(const std::map<uint16_t, std::string>& map, uint16_t tag) {
    const auto it = map.find(tag);
    return it == map.end() ? std::string() : it->second;
}

// A rational of degrees, minutes and seconds (to a ten-thousandth).
std::vector<uint32_t> DegreesMinutesSeconds(double degrees) {
    constexpr int64_t Units = 10000;
    const int64_t total = std::llround(std::fabs(degrees) * 3600 * Units);
    return {uint32_t(total / (3600 * Units)),    1,
            uint32_t(total / (60 * Units) % 60), 1,
            uint32_t(total % (60 * Units)),      uint32_t(Units)};
}

// One signed number of an ISO 6709 text, and how many digits its whole part has.
bool SignedNumber(const std::string& s, size_t& at, double& value, size_t& wholeDigits) {
    if (at >= s.size() || (s[at] != '+' && s[at] != '-'))
        return false;
    const bool negative = s[at++] == '-';
    const size_t begin = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9')
        ++at;
    wholeDigits = at - begin;
    if (at < s.size() && s[at] == '.') {
        ++at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9')
            ++at;
    }
    if (wholeDigits == 0)
        return false;
    value = std::strtod(s.substr(begin, at - begin).c_str(), nullptr);
    if (negative)
        value = -value;
    return true;
}

// Degrees from ±DD.D, ±DDMM.M or ±DDMMSS.S (longitude: one digit more).
bool Degrees(double value, size_t wholeDigits, size_t degreeDigits, double& degrees) {
    const double a = std::fabs(value);
    if (wholeDigits == degreeDigits)
        degrees = a;
    else if (wholeDigits == degreeDigits + 2)
        degrees = std::floor(a / 100) + std::fmod(a, 100) / 60;
    else if (wholeDigits == degreeDigits + 4)
        degrees =
            std::floor(a / 10000) + std::floor(std::fmod(a, 10000) / 100) / 60 + std::fmod(a, 100) / 3600;
    else
        return false;
    if (value < 0)
        degrees = -degrees;
    return true;
}

} // namespace

std::map<std::string, std::string> QuickTimeKeys(const Box& moov) {
    std::map<std::string, std::string> values;
    const Box* meta = moov.find("meta");
    const Box* keys = meta ? meta->find("keys") : nullptr;
    const Box* ilst = meta ? meta->find("ilst") : nullptr;
    if (!keys || !ilst)
        return values;
    // Key i (from 1) names the item of type i in the item list.
    const std::map<uint32_t, std::string> names = ReadKeyNames(*keys);
    const std::vector<Box> items =
        ilst->container ? ilst->children : ParseBoxes(ilst->data.data(), ilst->data.size(), false);
    for (const Box& item : items) {
        const auto name = names.find(ReadU32(reinterpret_cast<const uint8_t*>(item.type.data())));
        if (name == names.end())
            continue;
        // Text only: a number or a picture under a key of text is none.
        for (const Box& data : ParseBoxes(item.data.data(), item.data.size(), false)) {
            if (data.type == "data" && data.data.size() >= 8 && ReadU32(data.data.data()) == TypeUtf8)
                values[name->second].assign(data.data.begin() + 8, data.data.end());
        }
    }
    return values;
}

namespace {

// "2019:07:24 11:25:41" with its fraction ("466") and zone ("+03:00"), as
// Exif writes them apart, as one date text.
std::optional<Moment> ExifMoment(const std::string& clock, const std::string& fraction,
                                 const std::string& zone) {
    if (clock.size() != 19 || clock[4] != ':' || clock[7] != ':' || clock[10] != ' ')
        return std::nullopt;
    std::string text =
        clock.substr(0, 4) + "-" + clock.substr(5, 2) + "-" + clock.substr(8, 2) + "T" + clock.substr(11);
    if (!fraction.empty() && fraction.find_first_not_of("0123456789") == std::string::npos)
        text += "." + fraction;
    // Without a zone the clock time stands as it is.
    if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-'))
        text += zone;
    return ParseDate(text);
}

// An Exif position as an ISO 6709 point ("+32.092900+034.862000+28.516/").
std::string ExifPlace(const ExifTexts& exif) {
    const auto degrees = [&](uint16_t tag, uint16_t refTag, const char* negative, double& value) {
        const auto numbers = exif.gpsNumbers.find(tag);
        const auto ref = exif.gpsReferences.find(refTag);
        if (numbers == exif.gpsNumbers.end() || numbers->second.size() != 3 ||
            ref == exif.gpsReferences.end())
            return false;
        const std::vector<double>& n = numbers->second;
        value = n[0] + n[1] / 60 + n[2] / 3600;
        if (ref->second.rfind(negative, 0) == 0)
            value = -value;
        return std::isfinite(value);
    };
    double latitude = 0, longitude = 0;
    if (!degrees(0x0002, 0x0001, "S", latitude) || !degrees(0x0004, 0x0003, "W", longitude) ||
        std::fabs(latitude) > 90 || std::fabs(longitude) > 180)
        return {};
    char text[96];
    int n = std::snprintf(text, sizeof text, "%+010.6f%+011.6f", latitude, longitude);
    const auto altitude = exif.gpsNumbers.find(0x0006);
    if (altitude != exif.gpsNumbers.end() && altitude->second.size() == 1 &&
        std::isfinite(altitude->second[0])) {
        const auto below = exif.gpsReferences.find(0x0005);
        const bool under =
            below != exif.gpsReferences.end() && !below->second.empty() && below->second[0] == 1;
        n += std::snprintf(text + n, sizeof text - size_t(n), "%+.3f",
                           under ? -altitude->second[0] : altitude->second[0]);
    }
    std::snprintf(text + n, sizeof text - size_t(n), "/");
    const std::optional<GeoPoint> point = ParseIso6709(text);
    return point ? point->text : std::string();
}

// What a movie's boxes say of it.
Capture CaptureOfMovie(const Movie& movie) {
    Capture c;
    std::map<std::string, std::string> keys;
    try {
        keys = QuickTimeKeys(movie.moov);
    } catch (const FormatError&) {
        // Keys we cannot read say nothing; the user data and header still may.
    }
    const Box* udta = movie.moov.find("udta");
    const std::map<std::string, std::string> user =
        udta ? UserDataTexts(udta->data) : std::map<std::string, std::string>();
    // What the keys say, checked, and else what the user data says.
    c = CaptureOfKeys(keys);
    if (!c.when)
        c.when = ParseDate(ValueOf(user, "day"));
    if (!c.when)
        c.when = MovieHeaderDate(movie.moov);
    if (const std::optional<GeoPoint> p = ParseIso6709(ValueOf(user, "xyz")); c.where.empty() && p)
        c.where = p->text;
    c.make = FirstOf({c.make, CameraText(ValueOf(user, "mak"))});
    c.model = FirstOf({c.model, CameraText(ValueOf(user, "mod"))});
    return c;
}

// What a Motion Photo says: its photo's Exif first, which the phone wrote
// at the key photo's moment, then its movie.
Capture CaptureOfMotionPhoto(const std::string& file, const MotionPhoto& photo) {
    Capture c;
    double keyPhoto = 0;
    try {
        const Movie movie = ReadMovie(file, photo.movie.begin, photo.movie.end);
        c = CaptureOfMovie(movie);
        const Box* mvhd = movie.moov.find("mvhd");
        const MovieHeader header = mvhd ? ReadMovieHeader(*mvhd) : MovieHeader{};
        keyPhoto = photo.presentationUs ? double(*photo.presentationUs) / MicrosPerSecond
                   : header.timescale   ? double(header.duration) / header.timescale / 2
                                        : 0;
    } catch (const FormatError&) {
        // The photo may still say.
    }
    try {
        const Bytes head = FileBytes(file).read(0, size_t(photo.movie.begin));
        const Bytes tiff = photo.container == "JPEG" ? JpegExifTiff(head) : HeifExif(head);
        if (tiff.empty())
            return c;
        const ExifTexts exif = ReadExifTexts(tiff);
        // The photo was taken at the key photo's moment of its movie.
        if (const std::optional<Moment> when = ExifMoment(
                ValueOf(exif.exif, 0x9003), ValueOf(exif.exif, 0x9291), ValueOf(exif.exif, 0x9011)))
            c.when = Later(*when, -keyPhoto);
        if (const std::string where = ExifPlace(exif); !where.empty()) {
            c.where = where;
            c.accuracy.clear();
        }
        c.make = FirstOf({CameraText(ValueOf(exif.primary, 0x010F)), c.make});
        c.model = FirstOf({CameraText(ValueOf(exif.primary, 0x0110)), c.model});
        c.software = FirstOf({CameraText(ValueOf(exif.primary, 0x0131)), c.software});
    } catch (const FormatError&) {
        // A photo whose Exif cannot be read says nothing.
    }
    return c;
}

} // namespace

Capture ReadCapture(const std::string& file) {
    Capture c;
    try {
        if (const std::optional<MotionPhoto> photo = FindMotionPhoto(file)) {
            c = CaptureOfMotionPhoto(file, *photo);
            if (!c.when)
                c.when = ModificationTime(file);
            return c;
        }
    } catch (const FormatError&) {
        // A Motion Photo whose movie cannot be found is none.
    }
    try {
        c = CaptureOfMovie(ReadMovie(file));
    } catch (const FormatError&) {
        // Not a movie of boxes: its file's date alone.
    }
    if (!c.when)
        c.when = ModificationTime(file);
    return c;
}

Moment Later(const Moment& moment, double seconds) {
    Moment m = moment;
    if (std::isfinite(seconds))
        m.micros += std::llround(seconds * MicrosPerSecond);
    return m;
}

std::string DateText(const Moment& moment, bool fraction) {
    int micros = 0;
    const std::tm tm = ClockOf(moment, &micros);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string out = text;
    if (fraction) {
        std::snprintf(text, sizeof text, ".%06d", micros);
        out += text;
    }
    if (moment.zoneMinutes)
        out += ZoneText(*moment.zoneMinutes, false);
    return out;
}

std::optional<Moment> ParseDate(const std::string& s) {
    size_t at = 0;
    int year, month, day, hour, minute, second;
    if (!Digits(s, at, 4, 4, year) || !Expect(s, at, "-") || !Digits(s, at, 2, 2, month) ||
        !Expect(s, at, "-") || !Digits(s, at, 2, 2, day) || !Expect(s, at, "T ") ||
        !Digits(s, at, 2, 2, hour) || !Expect(s, at, ":") || !Digits(s, at, 2, 2, minute) ||
        !Expect(s, at, ":") || !Digits(s, at, 2, 2, second))
        return std::nullopt;
    // A date that no calendar has (February 30, a 60th second, the year 0)
    // is no date.
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    static const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1 ||
        day > monthDays[month - 1] + (month == 2 && leap ? 1 : 0) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    int64_t micros = 0;
    if (Expect(s, at, ".,")) {
        int64_t scale = MicrosPerSecond / 10;
        const size_t begin = at;
        for (; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at, scale /= 10)
            micros += (s[at] - '0') * scale;
        if (at == begin)
            return std::nullopt;
    }
    std::optional<int> zone;
    if (Expect(s, at, "Z")) {
        zone = 0;
    } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
        const int sign = s[at++] == '-' ? -1 : 1;
        int hours = 0, minutes = 0;
        if (!Digits(s, at, 2, 2, hours))
            return std::nullopt;
        Expect(s, at, ":");
        if (at < s.size() && !Digits(s, at, 2, 2, minutes))
            return std::nullopt;
        if (hours > 18 || minutes > 59)
            return std::nullopt;
        zone = sign * (hours * 60 + minutes);
    }
    if (at != s.size())
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    const int64_t clock = int64_t(timegm(&tm));
    return Moment{(clock - int64_t(zone.value_or(0)) * 60) * MicrosPerSecond + micros, zone};
}

std::vector<std::pair<std::string, std::string>> CaptureKeys(const Capture& capture) {
    std::vector<std::pair<std::string, std::string>> keys;
    // In the order a camera writes them.
    for (const auto& [key, value] :
         {std::pair{LocationKey, capture.where},
          std::pair{LocationAccuracyKey, capture.where.empty() ? "" : capture.accuracy},
          std::pair{MakeKey, capture.make}, std::pair{ModelKey, capture.model},
          std::pair{SoftwareKey, capture.software},
          std::pair{CreationDateKey,
                    capture.when && IsWritable(*capture.when) ? DateText(*capture.when) : ""}}) {
        if (!value.empty())
            keys.emplace_back(key, value);
    }
    return keys;
}

Capture CaptureOfKeys(const std::map<std::string, std::string>& keys) {
    Capture c;
    c.when = ParseDate(ValueOf(keys, CreationDateKey));
    if (const std::optional<GeoPoint> p = ParseIso6709(ValueOf(keys, LocationKey))) {
        c.where = p->text;
        c.accuracy = AccuracyText(ValueOf(keys, LocationAccuracyKey));
    }
    c.make = CameraText(ValueOf(keys, MakeKey));
    c.model = CameraText(ValueOf(keys, ModelKey));
    c.software = CameraText(ValueOf(keys, SoftwareKey));
    return c;
}

void SetMovieDates(Box& moov, const Moment& moment) {
    // Readers take a header's date before 1970 for one counted from 1970:
    // such a moment leaves the headers "not set", as does one that no date
    // text holds.
    const int64_t unix = FloorDiv(moment.micros, MicrosPerSecond);
    const uint64_t mac = unix < 0 || !IsWritable(moment) ? 0 : uint64_t(unix + MacToUnix);
    auto date = [mac](Box* header) {
        if (!header)
            return;
        // A date after early 2040 takes the header's 64-bit form.
        if (mac > 0xFFFFFFFFull)
            WidenHeader(*header);
        WriteHeaderDates(*header, mac, mac);
    };
    date(moov.find("mvhd"));
    for (Box* trak : moov.findAll("trak")) {
        date(trak->find("tkhd"));
        date(trak->path("mdia/mdhd"));
    }
}

bool IsWritable(const Moment& moment) {
    // From a day before the year 1 to a day after 9999 in UTC, the clock
    // time in any zone is at hand.
    constexpr int64_t Day = 86400;
    if (moment.micros < (-int64_t(62135596800) - Day) * MicrosPerSecond ||
        moment.micros > (int64_t(253402300799) + Day) * MicrosPerSecond)
        return false;
    const std::tm tm = ClockOf(moment, nullptr);
    return tm.tm_year + 1900 >= 1 && tm.tm_year + 1900 <= 9999;
}

ExifFields StillFields(const Capture& capture) {
    ExifFields f;
    if (!capture.make.empty())
        f.primary.push_back(ExifText(0x010F, capture.make));
    if (!capture.model.empty())
        f.primary.push_back(ExifText(0x0110, capture.model));
    if (!capture.software.empty())
        f.primary.push_back(ExifText(0x0131, capture.software));
    if (capture.when && IsWritable(*capture.when)) {
        int micros = 0;
        const std::tm tm = ClockOf(*capture.when, &micros);
        char text[64];
        std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
        char subSeconds[16];
        std::snprintf(subSeconds, sizeof subSeconds, "%03d", micros / 1000);
        const std::string version = "0232";
        f.exif = {{0x9000, ExifUndefined, Bytes(version.begin(), version.end()), {}},
                  ExifText(0x9003, text),
                  ExifText(0x9004, text),
                  ExifText(0x9291, subSeconds),
                  ExifText(0x9292, subSeconds)};
        if (capture.when->zoneMinutes) {
            const std::string zone = ZoneText(*capture.when->zoneMinutes, true);
            for (const uint16_t tag : {0x9010, 0x9011, 0x9012})
                f.exif.push_back(ExifText(tag, zone));
        }
    }
    if (const std::optional<GeoPoint> p = ParseIso6709(capture.where)) {
        f.gps = {{0x0000, ExifByte, {2, 2, 0, 0}, {}},
                 ExifText(0x0001, p->latitude < 0 ? "S" : "N"),
                 {0x0002, ExifRational, {}, DegreesMinutesSeconds(p->latitude)},
                 ExifText(0x0003, p->longitude < 0 ? "W" : "E"),
                 {0x0004, ExifRational, {}, DegreesMinutesSeconds(p->longitude)}};
        if (p->altitude) {
            f.gps.push_back({0x0005, ExifByte, {uint8_t(*p->altitude < 0 ? 1 : 0)}, {}});
            f.gps.push_back(
                {0x0006, ExifRational, {}, {uint32_t(std::llround(std::fabs(*p->altitude) * 1000)), 1000}});
        }
        // How far off the position may be, in metres, to the millimetre.
        char* end = nullptr;
        const double accuracy = std::strtod(capture.accuracy.c_str(), &end);
        if (!capture.accuracy.empty() && end && *end == '\0' && std::isfinite(accuracy) && accuracy >= 0 &&
            accuracy < 1e6) {
            f.gps.push_back({0x001F, ExifRational, {}, {uint32_t(std::llround(accuracy * 1000)), 1000}});
            f.gps.front().bytes = {2, 3, 0, 0}; // the version that has the field
        }
    }
    return f;
}

std::optional<GeoPoint> ParseIso6709(const std::string& text) {
    size_t at = 0, latDigits = 0, lonDigits = 0, altDigits = 0;
    double lat = 0, lon = 0, alt = 0;
    GeoPoint p;
    if (!SignedNumber(text, at, lat, latDigits) || !SignedNumber(text, at, lon, lonDigits) ||
        !Degrees(lat, latDigits, 2, p.latitude) || !Degrees(lon, lonDigits, 3, p.longitude))
        return std::nullopt;
    if (SignedNumber(text, at, alt, altDigits) && std::isfinite(alt) && std::fabs(alt) < 1e6)
        p.altitude = alt;
    if (std::fabs(p.latitude) > 90 || std::fabs(p.longitude) > 180 || at > 64)
        return std::nullopt;
    // Exactly 0°N 0°E is what a phone writes when it knows no place (an
    // MP4's "no location"), in the sea off Africa where no photo is taken.
    if (p.latitude == 0 && p.longitude == 0)
        return std::nullopt;
    // What follows is the closing "/", or a reference system ("CRSWGS_84")
    // and the "/"; a reference system that is none is left out.
    p.text = text.substr(0, at) + "/";
    if (at < text.size() && text[at] == '/')
        return p;
    if (text.compare(at, 3, "CRS") != 0)
        return std::nullopt;
    size_t end = at + 3;
    while (end < text.size() && end - at < 40 &&
           (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
        ++end;
    if (end > at + 3 && end < text.size() && text[end] == '/')
        p.text = text.substr(0, end + 1);
    return p;
}

} // namespace converter
