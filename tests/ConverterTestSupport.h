// Helpers of the tests that link the converter's own code.
#pragma once

#include <QByteArray>

// The bytes of a result where a tool would write its name: a movie's
// (QuickTime, MP4) boxes without its media data's contents, a JPEG's
// segments before its picture's scan (and, after a Motion Photo's, its
// movie's boxes the same way), a GIF's blocks without their pictures' LZW
// data. A short name (four letters) may stand by chance in compressed
// pictures, where no tool writes one.
QByteArray NamedPlaces(const QByteArray& file);
