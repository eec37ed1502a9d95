// When, where and with what a movie was taken, as far as the movie itself
// says: read from a source's QuickTime keys, its user data and its movie
// header, and written into the movies and stills made from it.
#pragma once

#include "IsoBmff.h"
#include "photos/JpegExif.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace converter {

inline const std::string CreationDateKey = "com.apple.quicktime.creationdate";
inline const std::string LocationKey = "com.apple.quicktime.location.ISO6709";
inline const std::string LocationAccuracyKey = "com.apple.quicktime.location.accuracy.horizontal";
inline const std::string MakeKey = "com.apple.quicktime.make";
inline const std::string ModelKey = "com.apple.quicktime.model";
inline const std::string SoftwareKey = "com.apple.quicktime.software";

// A moment: microseconds since 1970 in UTC, and the local time zone's offset
// when it is known. Without a zone the moment is a clock time read as UTC.
struct Moment {
    int64_t micros = 0;
    std::optional<int> zoneMinutes;
};

struct Capture {
    std::optional<Moment> when;
    std::string where; // ISO 6709 ("+32.0929+034.8620+028.516/"), as the source has it, checked
    // How far off the place may be, in metres, as the source has it ("5.555687").
    std::string accuracy;
    // Text of at most 128 bytes, without control characters.
    std::string make;
    std::string model;
    std::string software;
};

// What a movie file says of itself. A file that is no QuickTime or MP4
// movie, or that holds no date, has its modification time as its date, in
// this machine's time zone.
Capture ReadCapture(const std::string& file);

// The mdta keys of a moov-level meta box, and their text values.
std::map<std::string, std::string> QuickTimeKeys(const Box& moov);

// The same moment, seconds later.
Moment Later(const Moment& moment, double seconds);

// "2019-07-24T11:25:40+0300", as a camera writes it (whole seconds); with
// fraction, the microseconds too.
std::string DateText(const Moment& moment, bool fraction = false);
// Reads such a text: a date and a time, an optional fraction, and "Z", an
// offset "+03", "+0300" or "+03:00", or none.
std::optional<Moment> ParseDate(const std::string& text);

// The keys that say when, where and with what, for a movie's meta box.
std::vector<std::pair<std::string, std::string>> CaptureKeys(const Capture& capture);
// Reads them back from those keys.
Capture CaptureOfKeys(const std::map<std::string, std::string>& keys);

// Dates the movie header and every track and media header of a moov; a
// moment before 1970, which readers take wrongly, or one that no date text
// holds, leaves them "not set".
void SetMovieDates(Box& moov, const Moment& moment);
// Whether a moment's clock time in its own zone lies in the years 1 to 9999,
// which a date of four digits holds: else it is written nowhere.
bool IsWritable(const Moment& moment);

// The Exif fields of a still taken at capture.when: its date with zone and
// fraction of a second, its position and the camera.
ExifFields StillFields(const Capture& capture);

struct GeoPoint {
    double latitude = 0;
    double longitude = 0;
    std::optional<double> altitude;
    // The point's text as it was read, up to its closing "/": the numbers
    // and a reference system, nothing that followed.
    std::string text;
};
// An ISO 6709 point: degrees, degrees and minutes, or degrees, minutes and
// seconds, with an optional altitude in metres, then "/" or a reference
// system ("CRSWGS_84/"); one of reference system that is none keeps its point.
// Exactly 0°N 0°E is no place: nothing.
std::optional<GeoPoint> ParseIso6709(const std::string& text);

} // namespace converter
