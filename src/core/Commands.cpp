/*
 * Builds command lines for the converter as plain text, and reads facts back out of what it says.
 * Output names are settled first, in a LivePhotoTarget or by the path functions, and the command
 * builders then quote them onto the line; nothing here starts a process. The program's name is
 * appended straight to appPath, which must therefore end in a separator, whereas the temporary,
 * output and target folders get theirs added here. Where two commands are returned, they are in
 * the order to run them.
 */
#include "core/Commands.h"

#include "core/Runner.h"
#include "core/UnitBasicLib.h"

#include "contract/MotionPhotoContract.h"
#include "contract/PixelCount.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

QString QuoteIfNeeded(const QString& text) {
    for (const QChar c : text) {
        if (c == u'"' || c.isSpace())
            return QuotePath(text);
    }
    return text;
}

// The blanks at both ends are part of the result: GifCommand and JoinCommand put the output path
// directly after the option, so even the case without a size must give one blank.
QString OutputSizeOptionFor(bool custom, const QString& widthText, const QString& heightText) {
    if (!custom)
        return QStringLiteral(" ");
    return QStringLiteral(" -s ") + QuoteIfNeeded(widthText + u'x' + heightText) + u' ';
}

QString FittedSizeOptionFor(const QString& widthText, const QString& heightText, QSize source) {
    // This also protects the arithmetic below: it divides by the source's sides, which must not be
    // zero, and converts box texts that must be whole numbers.
    if (!source.isValid() || source.isEmpty() || !IsPixelCount(widthText) || !IsPixelCount(heightText))
        return OutputSizeOptionFor(true, widthText, heightText);
    const qint64 boxWidth = widthText.toLongLong(), boxHeight = heightText.toLongLong();
    // The side that meets its edge first is the box's; the other follows.
    qint64 width = boxWidth, height = boxHeight;
    // Compares boxWidth / source width with boxHeight / source height, cross-multiplied to stay in
    // whole numbers. Doubling the product and adding the divisor before dividing rounds to the
    // nearest pixel, halves upwards. A 4000x10 source in a 100x100 box keeps width 100; its height
    // comes to (2000 + 4000) / 8000 = 0, which max lifts to 1.
    if (boxWidth * source.height() <= boxHeight * source.width())
        height =
            std::max<qint64>(1, (boxWidth * source.height() * 2 + source.width()) / (2 * source.width()));
    else
        width =
            std::max<qint64>(1, (boxHeight * source.width() * 2 + source.height()) / (2 * source.height()));
    return OutputSizeOptionFor(true, QString::number(width), QString::number(height));
}

QString GifPathFor(const QString& outputPath, const QString& source) {
    return IncludeTrailingPathDelimiter(outputPath) +
           ChangeFileExt(ExtractFileName(source), QStringLiteral(".gif"));
}

QStringList GifPathsFor(const QString& outputPath, const QStringList& sources) {
    QStringList paths;
    for (const QString& source : sources) {
        const QString first = GifPathFor(outputPath, source);
        QString path = first;
        // Sources from different folders can share a name: a/x.mp4, b/x.mov and c/x.avi give
        // "x.gif", "x (2).gif" and "x (3).gif". Each try starts again from the first name, with
        // its four characters ".gif" cut off, so numbers do not pile up. Only this list is
        // searched, not the disk.
        for (int n = 2; paths.contains(path, Qt::CaseSensitive); ++n)
            path = first.chopped(4) + QStringLiteral(" (%1).gif").arg(n);
        paths << path;
    }
    return paths;
}

bool IsPixelCount(const QString& text) {
    return quorvane::IsPixelCountText(text.toStdString());
}

QString GifCommand(const QString& appPath, const QString& source, const QString& sizeOption,
                   const QString& gifPath) {
    return appPath + ConverterName + QStringLiteral(" -y -i ") + QuotePath(source) + QStringLiteral("  ") +
           sizeOption + QuotePath(gifPath);
}

bool CanJoinPath(const QString& path) {
    return !path.contains(u'\n') && !path.contains(u'\r');
}

// A backslash does not escape inside the list's single quotes, so each apostrophe closes the
// quote, stands escaped outside it and opens it again: it's.mov becomes file 'it'\''s.mov'. Check
// the path with CanJoinPath first, since a line break is not handled here.
QString JoinListLine(const QString& path) {
    QString escaped = path;
    escaped.replace(u'\'', QStringLiteral("'\\''"));
    return QStringLiteral("file '") + escaped + u'\'';
}

// The sources are not on the line: sourcefile.txt in the output folder must already hold their
// JoinListLine lines when this runs.
QString JoinCommand(const QString& appPath, const QString& outputPath, const QString& sizeOption,
                    const QString& joinedName) {
    return appPath + ConverterName + QStringLiteral(" -y -f concat -i  ") +
           QuotePath(outputPath + PathDelim + QStringLiteral("sourcefile.txt")) + u' ' + sizeOption +
           QuotePath(outputPath + PathDelim + joinedName);
}

QString PreviewFrameCommand(const QString& appPath, const QString& source, const QString& tempPath,
                            int number) {
    return appPath + ConverterName + QStringLiteral(" -i ") + QuotePath(source) +
           QStringLiteral(" -y -ss 00:00:00 -t 00:00:01   -vframes 10 -f mjpeg ") +
           QuotePath(tempPath + PathDelim + QString::number(number) + QStringLiteral(".jpg"));
}

QString ScreenshotCommand(const QString& appPath, const QString& video, const QString& tempPath) {
    return appPath + ConverterName + QStringLiteral(" -y -i ") + QuotePath(video) +
           QStringLiteral("  -r 1  ") + QuotePath(ScreenshotPattern(tempPath));
}

QString ScreenshotPattern(const QString& tempPath) {
    return tempPath + PathDelim + QStringLiteral("screenshot%d.jpg");
}

// Must spell the name as ScreenshotPattern does, with the number in place of %d; change one and
// the other has to follow, or the pictures will not be found.
QString ScreenshotPath(const QString& tempPath, int number) {
    return tempPath + PathDelim + QStringLiteral("screenshot") + QString::number(number) +
           QStringLiteral(".jpg");
}

QString LivePhotoTarget::clipPath() const {
    return folder + PathDelim + clipName;
}
QString LivePhotoTarget::photoPath() const {
    return folder + PathDelim + photoName;
}
// An empty name gives an empty path rather than the bare folder, so a caller can tell that no
// Motion Photo is wanted.
QString LivePhotoTarget::motionPath() const {
    return motionName.isEmpty() ? QString() : folder + PathDelim + motionName;
}

LivePhotoTarget WithMotionPhoto(LivePhotoTarget target) {
    // A dot in first place does not count as the start of an extension, so ".mov" gives
    // ".mov.MP.jpg".
    const qsizetype dot = target.clipName.lastIndexOf(u'.');
    target.motionName = (dot > 0 ? target.clipName.left(dot) : target.clipName) + QStringLiteral(".MP.jpg");
    return target;
}

// Every mode but 0 gives the final pair. The Motion Photo's name is left empty in both;
// WithMotionPhoto adds it.
LivePhotoTarget LivePhotoTargetFor(int mode, const QString& tempPath, const QString& outputPath) {
    if (mode == 0)
        return {tempPath, QStringLiteral("temp.mov"), QStringLiteral("temp.jpg"), {}};
    return {outputPath, QStringLiteral("ouput.mov"), QStringLiteral("ouput.jpg"), {}};
}

namespace {
// "NAME (n).EXT" of a file's name.
QString Numbered(const QString& name, int n) {
    // The number goes before the last dot only: "a.tar.gz" becomes "a.tar (2).gz". A name with no
    // dot, or with its only dot in front, gets it at the end.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot <= 0 ? name + QStringLiteral(" (%1)").arg(n)
                    : name.left(dot) + QStringLiteral(" (%1)").arg(n) + name.mid(dot);
}
} // namespace

LivePhotoTarget KeptBeside(const LivePhotoTarget& target) {
    for (int n = 2;; ++n) {
        LivePhotoTarget next{target.folder, Numbered(target.clipName, n), Numbered(target.photoName, n), {}};
        // Derived from the numbered clip instead of numbering the old name, which would turn
        // "ouput.MP.jpg" into "ouput.MP (2).jpg" and no longer match its clip.
        if (!target.motionName.isEmpty())
            next = WithMotionPhoto(next);
        if (!QFileInfo::exists(next.clipPath()) && !QFileInfo::exists(next.photoPath()) &&
            (next.motionName.isEmpty() || !QFileInfo::exists(next.motionPath())))
            return next;
    }
}

// Numbering starts at 2 without testing path itself, so call this only once that name is known to
// be in use. The list covers names promised to files not yet written, and is compared as exact
// text, so its entries should be results of this function.
QString FreePathBeside(const QString& path, const QStringList& taken) {
    const QFileInfo info(path);
    for (int n = 2;; ++n) {
        const QString next = info.path() + PathDelim + Numbered(info.fileName(), n);
        if (!QFileInfo::exists(next) && !taken.contains(next))
            return next;
    }
}

QStringList EasyLivePhotoCommands(const QString& appPath, const QString& video, const QString& lengthText,
                                  qint32 selectedFrameIndex, float screenshotRate, const QString& sizeOption,
                                  const LivePhotoTarget& target) {
    // Frame 10 at a rate of 2 is second 5; with a length of 3 the clip starts at 5 - 1.5 = 3.5.
    // The rate is a divisor and must not be 0.
    const float length = float(StrToFloat(lengthText));
    // The picked second is the middle of the clip, where the still is taken.
    const double start = double(selectedFrameIndex) / double(screenshotRate) - double(length) / 2;
    const QString clip = appPath + ConverterName + QStringLiteral(" -ss ") + FloatToStr(start) +
                         QStringLiteral(" -t ") + QuoteIfNeeded(lengthText) + QStringLiteral(" -y -i ") +
                         QuotePath(video) + QStringLiteral("   ") + sizeOption + u' ' +
                         QuotePath(target.clipPath());
    // The still is cut from the finished clip, not the video, so its time counts from the clip's
    // start (1.5 for a length of 3) and the clip's command has to succeed first.
    const QString photo = appPath + ConverterName + QStringLiteral(" -ss ") + FloatToStr(double(length) / 2) +
                          QStringLiteral(" -y -i ") + QuotePath(target.clipPath()) + QStringLiteral("   ") +
                          sizeOption + u' ' + QuotePath(target.photoPath());
    return {clip, photo};
}

QStringList AdvancedLivePhotoCommands(const QString& appPath, const QString& video, const QString& startText,
                                      const QString& endText, const QString& photoText,
                                      const LivePhotoTarget& target) {
    const double end = StrToFloat(endText);
    // The converter is given a length, not an end: start 2 and end 5 give 3.
    const double duration = end - StrToFloat(startText);
    const QString clip = appPath + ConverterName + QStringLiteral(" -ss ") + QuoteIfNeeded(startText) +
                         QStringLiteral(" -t ") + FloatToStr(duration) + QStringLiteral(" -y -i ") +
                         QuotePath(video) + QStringLiteral("  ") + QuotePath(target.clipPath());
    // Unlike the easy pair's still, this one is read from the source video, so photoText is a time
    // in the video and not in the clip. It is not parsed here, so a bad text does not throw.
    const QString photo = appPath + ConverterName + QStringLiteral(" -ss ") + QuoteIfNeeded(photoText) +
                          QStringLiteral(" -y -i ") + QuotePath(video) + QStringLiteral("  ") +
                          QuotePath(target.photoPath());
    return {clip, photo};
}

// The target must have been through WithMotionPhoto; otherwise motionPath is empty and the line
// names no output.
QString MotionPhotoCommand(const QString& appPath, const LivePhotoTarget& target) {
    return appPath + ConverterName + QStringLiteral(" --motion-photo ") + QuotePath(target.photoPath()) +
           u' ' + QuotePath(target.clipPath()) + u' ' + QuotePath(target.motionPath());
}

// The clip comes before the still here, while CheckLivePhotoCommand and MotionPhotoCommand name
// the still first.
QString LivePhotoPairCommand(const QString& appPath, const QString& photo, const LivePhotoTarget& target) {
    return appPath + ConverterName + QStringLiteral(" --live-photo-pair ") + QuotePath(photo) + u' ' +
           QuotePath(target.clipPath()) + u' ' + QuotePath(target.photoPath());
}

QString CheckLivePhotoCommand(const QString& appPath, const LivePhotoTarget& target) {
    return appPath + ConverterName + QStringLiteral(" --check-live-photo ") + QuotePath(target.photoPath()) +
           u' ' + QuotePath(target.clipPath());
}

// Judges by the name's last extension alone, without opening the file, so a match is no proof of
// what it holds.
bool MayBeLivePhotoMovie(const QString& path) {
    return QFileInfo(path).suffix().compare(u"mov", Qt::CaseInsensitive) == 0;
}

QString LivePhotoKeyPhotoCommand(const QString& appPath, const QString& movie) {
    return appPath + ConverterName + u' ' + QLatin1String(quorvane::LivePhotoKeyPhotoVerb) + u' ' +
           QuotePath(movie);
}

bool MayBeMotionPhoto(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == u"jpg" || suffix == u"jpeg" || suffix == u"heic" || suffix == u"heif" ||
           suffix == u"avif";
}

// With no movie the argument is left out entirely instead of being passed as an empty pair of
// quotes.
QString MotionPhotoMovieCommand(const QString& appPath, const QString& photo, const QString& movie) {
    return appPath + ConverterName + u' ' + QLatin1String(quorvane::MotionPhotoMovieVerb) + u' ' +
           QuotePath(photo) + (movie.isEmpty() ? QString() : u' ' + QuotePath(movie));
}

namespace {
// The number after a caption, on its line of what the converter said: the
// line's first, or its last in brackets ("(not given: the movie's middle,
// 1.500000 s)"); 0 when there is none.
double ValueAfter(const QString& said, const char* caption) {
    for (const QString& line : said.split(u'\n')) {
        if (!line.startsWith(QLatin1String(caption)))
            continue;
        // Everything but digits and periods separates, so units, commas and also a minus sign are
        // dropped. The first line that starts with the caption decides, even when it holds no
        // number.
        const QStringList numbers =
            line.mid(qsizetype(qstrlen(caption)))
                .split(QRegularExpression(QStringLiteral("[^0-9.]+")), Qt::SkipEmptyParts);
        if (numbers.isEmpty())
            return 0;
        return (line.contains(u'(') ? numbers.last() : numbers.first()).toDouble();
    }
    return 0;
}
} // namespace

std::optional<KeyPhotoFacts> KeyPhotoFactsFrom(const QString& said) {
    if (!said.contains(QLatin1String(quorvane::KeyPhotoCaption)))
        return std::nullopt;
    KeyPhotoFacts facts;
    facts.length = ValueAfter(said, quorvane::MovieLengthCaption);
    // The length has to be read first because it is the upper bound: with a length of 3, a key
    // photo at 3.2 becomes 3. If no length is found it is 0, and the key photo becomes 0 too.
    facts.keyPhoto = qBound(0.0, ValueAfter(said, quorvane::KeyPhotoCaption), facts.length);
    return facts;
}

bool SaysNotAMotionPhoto(const QString& said) {
    return said.contains(QLatin1String(quorvane::NotAMotionPhotoText));
}
