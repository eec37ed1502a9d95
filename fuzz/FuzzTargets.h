// Entry points that feed one input to the readers of untrusted files: the
// movie box parser and rewriter, the JPEG Exif rewriter, the HEIF Exif reader,
// the Motion Photo reader and the INI store;
// and to the GIF encoder, whose input is a stream of decoded frames.
// Each returns normally for any input; a crash or a sanitizer report is a fault.
#pragma once

#include <cstddef>
#include <cstdint>

void FuzzMovie(const uint8_t* data, size_t size);
void FuzzJpeg(const uint8_t* data, size_t size);
void FuzzIni(const uint8_t* data, size_t size);
void FuzzGif(const uint8_t* data, size_t size);
// The HEIF still reader: its Exif item and the content identifier in it.
void FuzzHeif(const uint8_t* data, size_t size);
// The Motion Photo reader (XMP directory, MicroVideo offset, Samsung's
// trailer, HEIF movie box) and the writer of a Motion Photo's XMP.
void FuzzMotionPhoto(const uint8_t* data, size_t size);
// The pictures module: its probe, its pictures a second and its GIF frames,
// over a video file.
void FuzzMedia(const uint8_t* data, size_t size);
