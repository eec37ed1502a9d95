// What the converter reads of the user's files, and nothing more: the
// formats a video (or its sound) comes in, as ffmpeg's demuxers name them,
// and the protocols that reach them. Never a playlist, a streaming manifest,
// a list of other files or a stream description: those make ffmpeg read
// files or addresses the user did not give. Every ffmpeg and ffprobe run and
// every open of the pictures module allows these alone.
#pragma once

namespace quorvane {

// Containers and raw streams that people bring (phones, cameras, screen
// recorders, the web), single pictures, and sound.
inline constexpr const char* MediaFormats =
    "mov,matroska,webm,avi,mpegts,mpeg,mpegvideo,asf,flv,live_flv,swf,ogg,nut,mxf,dv,rm,wtv,nsv,"
    "h264,hevc,m4v,h263,vc1,ivf,obu,av1,yuv4mpegpipe,gif,apng,mjpeg,image2,jpeg_pipe,png_pipe,webp_pipe,"
    "mp3,aac,ac3,eac3,wav,w64,flac";
// A join reads the list the converter writes for it ("concat"), and the
// movies it names as these.
inline constexpr const char* JoinListFormat = "concat";
// Files alone.
inline constexpr const char* FileProtocols = "file";
// And bytes of a file read as a file of their own: the movie inside a photo.
inline constexpr const char* PhotoMovieProtocols = "file,subfile";

} // namespace quorvane
