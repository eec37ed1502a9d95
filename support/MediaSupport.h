// Test videos and what they show, for the tests, the benchmarks and the tour:
// clips made with ffmpeg's generated sources, and ffprobe's view of a file.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

// Runs a program to its end and returns its standard output; exitCode is -1
// when it could not be started or did not end normally.
QString RunTool(const QString& program, const QStringList& args, int* exitCode = nullptr);

// Runs ffmpeg quietly ("-v error -nostdin -y" first) with these arguments;
// whether it ended well.
bool RunFfmpeg(const QStringList& args);

// A video of one of ffmpeg's generated sources ("testsrc2=size=320x240:rate=25",
// "mandelbrot", ...) for that many seconds, without sound; false when ffmpeg failed.
bool MakeVideo(const QString& path, const QString& source, double seconds);

// A phone-like test clip: a moving pattern with a tone.
bool MakeClip(const QString& path, double seconds, QSize size = {160, 120}, int fps = 25);

// A test clip whose frames say their own time, over a tone: the top half of
// every frame of second k is one flat grey (the greys repeat every 12 s), the
// bottom half a grey that tells the frame's place in its second.
// keyframeEvery is in frames; 0 puts a keyframe at each whole second.
// encoding, when given, comes after the default encoder options and
// overrides them ({"-preset", "medium"} for B-frames, another "-c:v", ...).
bool MakeTimedClip(const QString& path, double seconds, QSize size = {160, 120}, int fps = 30,
                   int keyframeEvery = 0, const QStringList& encoding = {});
// Which second of a timed clip a picture shows; -1 when its top half is no
// second's grey.
int SecondShown(const QImage& picture);
// The moment of a timed clip a picture shows, in seconds (modulo 12); -1 when
// it is not a frame of such a clip.
double TimeShown(const QImage& picture);

// The frame of a video at a moment, as a picture.
QImage FrameAt(const QString& video, double seconds);
double ProbeDuration(const QString& path);
QSize ProbeSize(const QString& path);
int ProbeFrameCount(const QString& path);
