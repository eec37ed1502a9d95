// The converter's command lines, built as text. The text is what the log shows
// and what the runner splits, blank for blank.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

// Values typed by the user (times, sizes) go onto a line as they stand; one
// that holds blanks or quotes is quoted, so it can never add an argument.
QString QuoteIfNeeded(const QString& text);

QString OutputSizeOptionFor(bool custom, const QString& widthText, const QString& heightText);
// The size option of a picture of the source's proportions that fits the
// box widthText x heightText, as large as it fits (its other side rounded,
// at least 1): a 1920x1080 source in 240x320 gives "-s 240x135". A source
// of no known size, or a box that is no size, gives the box's own option.
QString FittedSizeOptionFor(const QString& widthText, const QString& heightText, QSize source);

// The GIF for a source: its name with the extension ".gif", in the output folder.
QString GifPathFor(const QString& outputPath, const QString& source);
// The GIFs for a list of sources, one each: a name that an earlier source in
// the list took already gets " (2)", " (3)", ... before its extension.
QStringList GifPathsFor(const QString& outputPath, const QStringList& sources);

// Whether a size text is a whole number of pixels above 0, as the converter
// takes it (PixelCount.h).
bool IsPixelCount(const QString& text);
QString GifCommand(const QString& appPath, const QString& source, const QString& sizeOption,
                   const QString& gifPath);

// A line of the join list; the path's apostrophes are written as '\'' as the
// list's quoting needs. Paths with a line break cannot be written in the list.
bool CanJoinPath(const QString& path);
QString JoinListLine(const QString& path);
// The join into outputPath's "output.mov", or another name when an earlier
// one is kept.
QString JoinCommand(const QString& appPath, const QString& outputPath, const QString& sizeOption,
                    const QString& joinedName = QStringLiteral("output.mov"));

QString PreviewFrameCommand(const QString& appPath, const QString& source, const QString& tempPath,
                            int number);
QString ScreenshotCommand(const QString& appPath, const QString& video, const QString& tempPath);
QString ScreenshotPath(const QString& tempPath, int number);
// The numbered series the screenshot command writes ("…/screenshot%d.jpg").
QString ScreenshotPattern(const QString& tempPath);

struct LivePhotoTarget {
    QString folder;
    QString clipName;
    QString photoName;
    // The Motion Photo written beside the pair, when one is asked for; "" when not.
    QString motionName;
    QString clipPath() const;
    QString photoPath() const;
    QString motionPath() const;
};
// The pair with a Motion Photo beside it, named as its clip is, with
// ".MP.jpg" ("ouput.MP.jpg"), as Android's galleries know them.
LivePhotoTarget WithMotionPhoto(LivePhotoTarget target);
// Mode 0 is the preview pair in the working folder, mode 1 the final pair.
LivePhotoTarget LivePhotoTargetFor(int mode, const QString& tempPath, const QString& outputPath);
// The pair's names beside an earlier pair that is kept: "ouput (2).mov" with
// "ouput (2).jpg" (and "ouput (2).MP.jpg"), at the first number at which
// none of its files is there.
LivePhotoTarget KeptBeside(const LivePhotoTarget& target);
// A file's path beside one of its name that is kept: "NAME (2).EXT", at the
// first number at which no file is there and that taken does not hold.
QString FreePathBeside(const QString& path, const QStringList& taken = {});

// The easy pair: a clip of lengthText seconds centred on the picked
// screenshot's second, and the still from the middle of that clip. Throws EConvertError when the
// length does not read as a number.
QStringList EasyLivePhotoCommands(const QString& appPath, const QString& video, const QString& lengthText,
                                  qint32 selectedFrameIndex, float screenshotRate, const QString& sizeOption,
                                  const LivePhotoTarget& target);

// The advanced pair: the clip from start to end, the still at the photo time.
// Throws EConvertError when the end or the start does not read as a number.
QStringList AdvancedLivePhotoCommands(const QString& appPath, const QString& video, const QString& startText,
                                      const QString& endText, const QString& photoText,
                                      const LivePhotoTarget& target);

// The Motion Photo of the pair's still and clip, written after them.
QString MotionPhotoCommand(const QString& appPath, const LivePhotoTarget& target);
// A JPEG Motion Photo made the target pair of its own photo and movie, and
// the check of that pair, which follows it as the pair's still's task.
QString LivePhotoPairCommand(const QString& appPath, const QString& photo, const LivePhotoTarget& target);
QString CheckLivePhotoCommand(const QString& appPath, const LivePhotoTarget& target);
// Whether a file's name is one a Motion Photo has (a JPEG, HEIF or AVIF
// photo), or a Live Photo's movie has (a QuickTime movie).
bool MayBeMotionPhoto(const QString& path);
bool MayBeLivePhotoMovie(const QString& path);
// The movie inside a Motion Photo written to a file of its own, for the
// player; with no movie, only what it holds said.
QString MotionPhotoMovieCommand(const QString& appPath, const QString& photo, const QString& movie = {});
// A Live Photo movie's key photo and length, said.
QString LivePhotoKeyPhotoCommand(const QString& appPath, const QString& movie);
// What those commands say: the key photo's moment (the movie's middle when
// the photo does not say), within the movie's length; nothing when they
// name no key photo.
struct KeyPhotoFacts {
    double keyPhoto = 0;
    double length = 0;
};
std::optional<KeyPhotoFacts> KeyPhotoFactsFrom(const QString& said);
// Whether the first says the file holds no movie.
bool SaysNotAMotionPhoto(const QString& said);
