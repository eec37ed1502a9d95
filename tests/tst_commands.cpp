// The converter's command lines, text for text, and how the runner splits
// them back into arguments.
#include "TestSupport.h"
#include "core/Basic/Errors.h"
#include "core/Commands.h"
#include "core/Platform/CommandLine.h"
#include "core/Runner.h"
#include "core/UnitBasicLib.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The folder has a blank in it, so each expected line below that begins with Conv also has a blank
// inside its program path, with no quotes around it. The trailing slash matters too, since Conv is
// made by plain joining.
const QString App = QStringLiteral("/opt/My Apps/quorvane/");
const QString Conv = App + QStringLiteral("Report.exe");
} // namespace

// Qt Test runs the private slots as tests, and a slot named like another with _data added fills
// that test's table first. The test then runs once for each row, and QFETCH picks the row's value
// by column name, so a column, its type and the QFETCH must change together. A failed QCOMPARE or
// QVERIFY leaves the function at once, so nothing after it can be relied on for tidying up.
class TestCommands : public QObject {
    Q_OBJECT
private slots:
    void gifNamesAreOneForEachMovie_data() {
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QStringList>("gifs");
        QTest::newRow("different names")
            << QStringList{"/a/one.mov", "/b/two.MOV"} << QStringList{"/out/one.gif", "/out/two.gif"};
        // Only the base name counts for the result, so three sources from different folders, one
        // with another extension, all want clip.gif. The first keeps the plain name and the later
        // ones are numbered from 2 in list order.
        QTest::newRow("same name, two folders")
            << QStringList{"/a/clip.mov", "/b/clip.mov", "/c/clip.mp4"}
            << QStringList{"/out/clip.gif", "/out/clip (2).gif", "/out/clip (3).gif"};
        // A number may already be taken by a source's own name. The first movie gives clip (2).gif
        // and the second clip.gif; the third wants clip.gif, finds (2) used as well, and so gets
        // (3).
        QTest::newRow("a name like a numbered one")
            << QStringList{"/a/clip (2).mov", "/a/clip.mov", "/b/clip.mov"}
            << QStringList{"/out/clip (2).gif", "/out/clip.gif", "/out/clip (3).gif"};
    }
    void gifNamesAreOneForEachMovie() {
        QFETCH(QStringList, sources);
        QFETCH(QStringList, gifs);
        QCOMPARE(GifPathsFor("/out", sources), gifs);
    }

    // A result counts as made when a new file stands at its path, whatever
    // its file time says.
    void resultIsJudgedByTheFileItself_data() {
        // The change column is a small script word that the test acts on, so a new word needs its
        // branch there. A word that no branch knows leaves the file untouched, as "none" does.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("made");
        QTest::newRow("left as it was") << "none" << false;
        QTest::newRow("replaced, with a time in the past") << "replace old time" << true;
        QTest::newRow("replaced, with a time in the future") << "replace new time" << true;
        // The file is a new one here, yet it holds no bytes, so being replaced is not enough: an
        // empty file still counts as missing.
        QTest::newRow("replaced by an empty file") << "empty" << false;
        QTest::newRow("removed") << "remove" << false;
        QTest::newRow("made where there was none") << "create" << true;
    }
    void resultIsJudgedByTheFileItself() {
        QFETCH(QString, change);
        QFETCH(bool, made);
        QTemporaryDir dir;
        const QString result = dir.filePath("ouput.mov");
        // In the "create" row nothing stands at the path when the identities are taken, which
        // covers a first run into an empty folder.
        if (change != "create")
            WriteAll(result, "an earlier result");
        // Taken before anything changes, since MissingResults compares the files it finds later
        // with this record.
        const QList<FileIdentity> before = IdentitiesOf({result});
        if (change.startsWith("replace") || change == "empty" || change == "create") {
            // The new file is written under another name while the earlier result still exists.
            // Both are on disk at once, so the new one is a separate file and not the old one
            // rewritten in place.
            const QString fresh = dir.filePath("fresh");
            WriteAll(fresh, change == "empty" ? QByteArray() : QByteArray("a new result"));
            QFile file(fresh);
            // ReadWrite keeps the bytes just written, where WriteOnly alone would truncate them.
            // The file has to be open for setFileTime to work.
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Only "replace new time" gets a time a year ahead; the other rows in this branch,
            // "empty" and "create" included, get the one in 2001. A check that asked for a newer
            // time than before would fail on those.
            const QDateTime when = change == "replace new time" ? QDateTime::currentDateTime().addYears(1)
                                                                : QDateTime(QDate(2001, 1, 1), QTime(0, 0));
            QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
            file.close();
            // QFile::rename does not overwrite, so the old result must go first. In the "create"
            // row there is nothing to remove and the call's false is ignored.
            QFile::remove(result);
            QVERIFY(QFile::rename(fresh, result));
        } else if (change == "remove") {
            QFile::remove(result);
        }
        // MissingResults returns the paths that were not made, so success is an empty list and
        // failure is the path itself.
        QCOMPARE(MissingResults({result}, before), made ? QStringList() : QStringList{result});
    }

    // Qt Test calls this after each row, also after a failed one. The default locale is shared by
    // the whole process, so without this the de_DE rows would change how later tests read and
    // write decimals.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void sizeOption_data() {
        QTest::addColumn<bool>("custom");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<QString>("option");
        // With no custom size the option is one blank, not an empty text. The command builders
        // insert it as it is, so that blank shows up in the expected lines further down.
        QTest::newRow("unchecked") << false << "240"
                                   << "320"
                                   << " ";
        QTest::newRow("checked") << true << "240"
                                 << "320"
                                 << " -s 240x320 ";
        // Neither text is read as a number: the leading zero stays and "abc" goes through to the
        // converter.
        QTest::newRow("texts as they stand") << true << "0240"
                                             << "abc"
                                             << " -s 0240xabc ";
        // The whole size is quoted once a blank is in it, so the splitter gives back the single
        // argument "240x320 -i x" and no separate -i.
        QTest::newRow("a blank cannot add an argument") << true << "240"
                                                        << "320 -i x"
                                                        << " -s \"240x320 -i x\" ";
    }
    void sizeOption() {
        QFETCH(bool, custom);
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(QString, option);
        QCOMPARE(OutputSizeOptionFor(custom, width, height), option);
    }

    // With its proportions kept, the custom size is the box a picture of
    // the source's proportions fits in, as large as it fits.
    void fittedSizeOption_data() {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<QString>("option");
        // The smaller of the two scales wins: 240/1920 is 0.125 and 320/1080 about 0.296, so 0.125
        // is used and 1080 becomes 135.
        QTest::newRow("wide in a tall box") << QSize(1920, 1080) << "240"
                                            << "320"
                                            << " -s 240x135 ";
        // Here the height is the limit: 320/1920 is one sixth, and 1080 divided by 6 gives 180.
        QTest::newRow("portrait in a tall box") << QSize(1080, 1920) << "240"
                                                << "320"
                                                << " -s 180x320 ";
        // A source smaller than the box is enlarged: 100x100 grows until the narrower side, 240,
        // is filled.
        QTest::newRow("square") << QSize(100, 100) << "240"
                                << "320"
                                << " -s 240x240 ";
        QTest::newRow("its own proportions") << QSize(480, 640) << "240"
                                             << "320"
                                             << " -s 240x320 ";
        // The width would come to 1 x 320/1000, or 0.32, which rounds to zero; it is held at 1 so
        // that the size stays usable.
        QTest::newRow("a sliver keeps a pixel") << QSize(1, 1000) << "240"
                                                << "320"
                                                << " -s 1x320 ";
        QTest::newRow("rounded, not cut") << QSize(1000, 333) << "100"
                                          << "100"
                                          << " -s 100x33 ";
        // A default QSize is invalid, with -1 for both sides, so there are no proportions to keep
        // and the box is used as typed.
        QTest::newRow("no known size") << QSize() << "240"
                                       << "320"
                                       << " -s 240x320 ";
        // A box side that is not a number cannot be fitted into, so the texts are passed on
        // unchanged, as without proportions.
        QTest::newRow("a box that is no size") << QSize(1920, 1080) << "240"
                                               << "abc"
                                               << " -s 240xabc ";
    }
    void fittedSizeOption() {
        QFETCH(QSize, source);
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(QString, option);
        QCOMPARE(FittedSizeOptionFor(width, height, source), option);
    }

    // The builders run here, while the table is filled, and the test only compares two texts. That
    // lets one table hold quite different functions.
    void batchLines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        // The three blanks before the output are two from the command itself and one from the size
        // option. With " -s 240x320 " in its place, the option brings both its leading and its
        // trailing blank.
        QTest::newRow("gif") << GifCommand(App, "/v/a.mov", " ", GifPathFor("/out", "/v/a.mov"))
                             << Conv + " -y -i \"/v/a.mov\"   \"/out/a.gif\"";
        QTest::newRow("gif custom size")
            << GifCommand(App, "/v/a.mov", " -s 240x320 ", GifPathFor("/out", "/v/a.mov"))
            << Conv + " -y -i \"/v/a.mov\"   -s 240x320 \"/out/a.gif\"";
        // The root folder gives one slash, /IMG_1.gif, while the join command for the same folder
        // gives two. Both forms are fixed here as they are.
        QTest::newRow("gif root output")
            << GifCommand(App, "/v/IMG_1.MOV", " ", GifPathFor("/", "/v/IMG_1.MOV"))
            << Conv + " -y -i \"/v/IMG_1.MOV\"   \"/IMG_1.gif\"";
        // The dot in the folder name v.d is not taken for the start of an extension; only the file
        // name is looked at.
        QTest::newRow("gif without extension") << GifPathFor("/out", "/v.d/clip") << "/out/clip.gif";
        // Only the last extension is replaced, so a.b.mov keeps its inner dot and becomes a.b.gif.
        QTest::newRow("gif of dotted name") << GifPathFor("/out", "/v/a.b.mov") << "/out/a.b.gif";
        QTest::newRow("join") << JoinCommand(App, "/out", " ")
                              << Conv + " -y -f concat -i  \"/out/sourcefile.txt\"  \"/out/output.mov\"";
        QTest::newRow("join custom size")
            << JoinCommand(App, "/out", " -s 240x320 ")
            << Conv + " -y -f concat -i  \"/out/sourcefile.txt\"  -s 240x320 \"/out/output.mov\"";
        QTest::newRow("join root output")
            << JoinCommand(App, "/", " ")
            << Conv + " -y -f concat -i  \"//sourcefile.txt\"  \"//output.mov\"";
        // The number 3 goes into the picture's name only; the times in the line are fixed texts.
        // The blank in the source path is held together by the quotes.
        QTest::newRow("preview frame")
            << PreviewFrameCommand(App, "/v/a b.mov", "/ad/temp", 3)
            << Conv +
                   " -i \"/v/a b.mov\" -y -ss 00:00:00 -t 00:00:01   -vframes 10 -f mjpeg \"/ad/temp/3.jpg\"";
        // The %d is left in the name as it stands, for the converter to put its picture number in.
        QTest::newRow("screenshots") << ScreenshotCommand(App, "/v/a.mp4", "/ad/temp")
                                     << Conv + " -y -i \"/v/a.mp4\"  -r 1  \"/ad/temp/screenshot%d.jpg\"";
        QTest::newRow("list line") << JoinListLine("/v/a.mov") << "file '/v/a.mov'";
        // Nothing can be escaped inside single quotes, so the apostrophe closes the quoted part,
        // follows as \' on its own, and a new quoted part opens for the rest.
        QTest::newRow("list line apostrophe")
            << JoinListLine("/v/Tom's b.mov") << "file '/v/Tom'\\''s b.mov'";
    }
    void batchLines() {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QCOMPARE(line, expected);
    }

    // The join list has one file to a line, so a line break in a path would end its entry early.
    // Apostrophes and double quotes are accepted, because JoinListLine can write them.
    void joinRefusesLineBreaks() {
        QVERIFY(CanJoinPath("/v/a'b \"c\".mov"));
        QVERIFY(!CanJoinPath("/v/a\nb.mov"));
        QVERIFY(!CanJoinPath("/v/a\rb.mov"));
    }

    void easyLines_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("length");
        QTest::addColumn<QString>("sizeOption");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("clip");
        QTest::addColumn<QString>("photo");
        // The clip starts half its length before the chosen index: 10 - 3/2 is 8.5. The photo is
        // then taken from the finished clip, at its middle, 3/2 or 1.5.
        QTest::newRow("index 10 length 3")
            << "C" << 10 << "3"
            << " " << 1 << Conv + " -ss 8.5 -t 3 -y -i \"/v/in.mp4\"     \"/out/ouput.mov\""
            << Conv + " -ss 1.5 -y -i \"/out/ouput.mov\"     \"/out/ouput.jpg\"";
        // The start is not held at zero: 0 - 1.5 is written as -1.5.
        QTest::newRow("index 0 starts before the video")
            << "C" << 0 << "3"
            << " " << 1 << Conv + " -ss -1.5 -t 3 -y -i \"/v/in.mp4\"     \"/out/ouput.mov\""
            << Conv + " -ss 1.5 -y -i \"/out/ouput.mov\"     \"/out/ouput.jpg\"";
        // An index of -1 goes through the same sum as any other, -1 - 1.5, and gives -2.5.
        QTest::newRow("nothing selected")
            << "C" << -1 << "3"
            << " " << 1 << Conv + " -ss -2.5 -t 3 -y -i \"/v/in.mp4\"     \"/out/ouput.mov\""
            << Conv + " -ss 1.5 -y -i \"/out/ouput.mov\"     \"/out/ouput.jpg\"";
        // The length is read as a number for the sums, giving 8.5 and 1.5, but -t gets the typed
        // text "03".
        QTest::newRow("length text kept as typed")
            << "C" << 10 << "03"
            << " " << 1 << Conv + " -ss 8.5 -t 03 -y -i \"/v/in.mp4\"     \"/out/ouput.mov\""
            << Conv + " -ss 1.5 -y -i \"/out/ouput.mov\"     \"/out/ouput.jpg\"";
        // Whole results are written without a decimal part: 20 - 5 is 15, not 15.0.
        QTest::newRow("length 10") << "C" << 20 << "10"
                                   << " " << 1
                                   << Conv + " -ss 15 -t 10 -y -i \"/v/in.mp4\"     \"/out/ouput.mov\""
                                   << Conv + " -ss 5 -y -i \"/out/ouput.mov\"     \"/out/ouput.jpg\"";
        QTest::newRow("custom size")
            << "C" << 10 << "3"
            << " -s 240x320 " << 1
            << Conv + " -ss 8.5 -t 3 -y -i \"/v/in.mp4\"    -s 240x320  \"/out/ouput.mov\""
            << Conv + " -ss 1.5 -y -i \"/out/ouput.mov\"    -s 240x320  \"/out/ouput.jpg\"";
        // Mode 0 puts the pair in the temp folder under the name temp, while mode 1 uses the
        // output folder and the name ouput.
        QTest::newRow("preview pair")
            << "C" << 10 << "3"
            << " " << 0 << Conv + " -ss 8.5 -t 3 -y -i \"/v/in.mp4\"     \"/ad/temp/temp.mov\""
            << Conv + " -ss 1.5 -y -i \"/ad/temp/temp.mov\"     \"/ad/temp/temp.jpg\"";
        // Computed times are written with the default locale's decimal mark, so 8.5 becomes 8,5
        // under de_DE.
        QTest::newRow("comma locale")
            << "de_DE" << 10 << "3"
            << " " << 1 << Conv + " -ss 8,5 -t 3 -y -i \"/v/in.mp4\"     \"/out/ouput.mov\""
            << Conv + " -ss 1,5 -y -i \"/out/ouput.mov\"     \"/out/ouput.jpg\"";
    }
    void easyLines() {
        QFETCH(QString, locale);
        QFETCH(int, index);
        QFETCH(QString, length);
        QFETCH(QString, sizeOption);
        QFETCH(int, mode);
        QFETCH(QString, clip);
        QFETCH(QString, photo);
        // Must come before the builder is called, since it takes the locale from the process
        // default and not from an argument. The cleanup slot undoes it.
        QLocale::setDefault(QLocale(locale));
        const QStringList lines = EasyLivePhotoCommands(App, "/v/in.mp4", length, index, 1.0f, sizeOption,
                                                        LivePhotoTargetFor(mode, "/ad/temp", "/out"));
        // The order is part of the result: the second command reads the file the first one writes,
        // so the clip has to be made before the photo.
        QCOMPARE(lines, QStringList({clip, photo}));
    }

    void advancedLines_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("photo");
        QTest::addColumn<QStringList>("lines");
        // Start and end become a length, 5.5 - 2 = 3.5. Unlike on the easy lines, the photo is
        // taken from the source movie, so its time counts from the source's start and not from the
        // clip's.
        QTest::newRow("plain") << "C"
                               << "2"
                               << "5.5"
                               << "3"
                               << QStringList{Conv + " -ss 2 -t 3.5 -y -i \"/v/in.mp4\"  \"/out/ouput.mov\"",
                                              Conv + " -ss 3 -y -i \"/v/in.mp4\"  \"/out/ouput.jpg\""};
        // The difference is passed on with its sign, 2 - 5 = -3; this function neither swaps the
        // times nor reports an error.
        QTest::newRow("end before start")
            << "C"
            << "5"
            << "2"
            << "3"
            << QStringList{Conv + " -ss 5 -t -3 -y -i \"/v/in.mp4\"  \"/out/ouput.mov\"",
                           Conv + " -ss 3 -y -i \"/v/in.mp4\"  \"/out/ouput.jpg\""};
        // The start is converted only for the subtraction, 4 - 2.5 = 1.5, and -ss keeps the typed
        // "2.50". The photo time is never converted, so even "x" raises no error.
        QTest::newRow("start text unchanged")
            << "C"
            << "2.50"
            << "4"
            << "x"
            << QStringList{Conv + " -ss 2.50 -t 1.5 -y -i \"/v/in.mp4\"  \"/out/ouput.mov\"",
                           Conv + " -ss x -y -i \"/v/in.mp4\"  \"/out/ouput.jpg\""};
        // Typed times are read by the locale as well: 11,5 - 8,5 gives 3.
        QTest::newRow("comma locale")
            << "de_DE"
            << "8,5"
            << "11,5"
            << "10"
            << QStringList{Conv + " -ss 8,5 -t 3 -y -i \"/v/in.mp4\"  \"/out/ouput.mov\"",
                           Conv + " -ss 10 -y -i \"/v/in.mp4\"  \"/out/ouput.jpg\""};
        QTest::newRow("photo text cannot add an argument")
            << "C"
            << "1"
            << "2"
            << "3 -i /etc/passwd"
            << QStringList{Conv + " -ss 1 -t 1 -y -i \"/v/in.mp4\"  \"/out/ouput.mov\"",
                           Conv + " -ss \"3 -i /etc/passwd\" -y -i \"/v/in.mp4\"  \"/out/ouput.jpg\""};
    }
    void advancedLines() {
        QFETCH(QString, locale);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, photo);
        QFETCH(QStringList, lines);
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(AdvancedLivePhotoCommands(App, "/v/in.mp4", start, end, photo,
                                           LivePhotoTargetFor(1, "/t", "/out")),
                 lines);
    }

    // The Motion Photo beside a pair is named as its clip is, also when an
    // earlier one is kept; one left there alone takes its number too.
    void motionPhotoIsNamedAsItsClip() {
        QTemporaryDir out;
        // WithMotionPhoto adds the third name to the target; without it motionName stays empty, as
        // the last check of this test shows.
        const LivePhotoTarget pair = WithMotionPhoto(LivePhotoTargetFor(1, "/t", out.path()));
        QCOMPARE(pair.motionPath(), out.path() + "/ouput.MP.jpg");
        QCOMPARE(MotionPhotoCommand(App, pair), Conv + " --motion-photo \"" + out.path() + "/ouput.jpg\" \"" +
                                                    out.path() + "/ouput.mov\" \"" + out.path() +
                                                    "/ouput.MP.jpg\"");
        // The easy page asks only what a Motion Photo holds; the advanced page its movie too.
        QCOMPARE(MotionPhotoMovieCommand(App, "/a/b.jpg"), Conv + " --motion-photo-movie \"/a/b.jpg\"");
        QCOMPARE(MotionPhotoMovieCommand(App, "/a/b.jpg", "/t/m.mp4"),
                 Conv + " --motion-photo-movie \"/a/b.jpg\" \"/t/m.mp4\"");
        // Only this file is in the folder, with no clip or photo beside it, so its number 2 is
        // taken by the Motion Photo alone.
        WriteAll(out.filePath("ouput (2).MP.jpg"), "earlier");
        // Numbering starts at 2, and since ouput (2).MP.jpg exists, the whole set moves on to 3.
        QCOMPARE(KeptBeside(pair).motionName, QStringLiteral("ouput (3).MP.jpg"));
        // A target without a Motion Photo never writes the .MP.jpg name, so the earlier file does
        // not block number 2 for it.
        QCOMPARE(KeptBeside(LivePhotoTargetFor(1, "/t", out.path())).clipName,
                 QStringLiteral("ouput (2).mov"));
        QCOMPARE(KeptBeside(LivePhotoTargetFor(1, "/t", out.path())).motionName, QString());
    }

    // What the converter says of a Motion Photo, as the advanced page reads it.
    void motionPhotoFactsAreRead_data() {
        QTest::addColumn<QString>("said");
        QTest::addColumn<double>("keyPhoto");
        QTest::addColumn<double>("length");
        const QString head = "Motion Photo:      JPEG, its movie found by the XMP directory\n"
                             "Movie:             bytes 10 to 20 (10 bytes)\n"
                             "Movie length:      3.000 s, 90 frames\n";
        QTest::newRow("given") << head + "Key photo at:      1.500000 s\n" << 1.5 << 3.0;
        // When the photo gives no time, the converter's text names the movie's middle in brackets,
        // and the number is read from there.
        QTest::newRow("not given") << head +
                                          "Key photo at:      (not given: the movie's middle, 1.500000 s)\n"
                                   << 1.5 << 3.0;
        // A key photo after the movie's end is brought back to the end: 9.0 with a length of 3.0
        // gives 3.0.
        QTest::newRow("past the end") << head + "Key photo at:      9.000000 s\n" << 3.0 << 3.0;
        // The problem line ends in a number too, 1.5, which must not be mistaken for the key
        // photo's time.
        QTest::newRow("with a problem") << head + "Key photo at:      0.033333 s\nProblem:           the XMP "
                                                  "directory places the movie at 1.5\n"
                                        << 0.033333 << 3.0;
    }
    void motionPhotoFactsAreRead() {
        QFETCH(QString, said);
        QFETCH(double, keyPhoto);
        QFETCH(double, length);
        const std::optional<KeyPhotoFacts> facts = KeyPhotoFactsFrom(said);
        // Has to stand before the reads below, as using an empty optional is undefined; a failed
        // QVERIFY returns here.
        QVERIFY(facts);
        QCOMPARE(facts->keyPhoto, keyPhoto);
        QCOMPARE(facts->length, length);
        QVERIFY(!KeyPhotoFactsFrom("/a/b.mov: no Live Photo movie: it marks no still"));
        QVERIFY(!SaysNotAMotionPhoto(said));
        QVERIFY(SaysNotAMotionPhoto("/a/b.jpg: not a Motion Photo: no movie in it"));
    }

    void timesThatAreNotNumbersFail_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("named");
        // Both texts are bad and the error names 'b', which shows that the end is converted before
        // the start.
        QTest::newRow("end first") << "a"
                                   << "b"
                                   << "'b' is not a valid floating point value";
        QTest::newRow("start") << "a"
                               << "3"
                               << "'a' is not a valid floating point value";
        // Under the C locale the comma is no decimal mark, so the text is refused as a whole and
        // not read as 4.
        QTest::newRow("comma under point") << "4,5"
                                           << "6"
                                           << "'4,5' is not a valid floating point value";
    }
    void timesThatAreNotNumbersFail() {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, named);
        try {
            AdvancedLivePhotoCommands(App, "/v", start, end, "1", LivePhotoTargetFor(1, "/t", "/o"));
            // Reached only when the call above did not throw. An exception of another type passes
            // the catch and fails the test as well.
            QFAIL("no error");
        } catch (const EConvertError& e) {
            QCOMPARE(e.message(), named);
        }
        // On the easy page the length is the typed number, and an empty one raises the same error
        // type.
        QVERIFY_THROWS_EXCEPTION(EConvertError, EasyLivePhotoCommands(App, "/v", "", 0, 1.0f, " ",
                                                                      LivePhotoTargetFor(1, "/t", "/o")));
    }

    void splitsAndQuotes_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "/home/ann/clip.mov";
        QTest::newRow("blanks") << "/home/ann/my  clip .mov";
        QTest::newRow("apostrophe") << "/home/ann/Tom's clip.mov";
        QTest::newRow("double quote") << "/home/ann/say \"hi\" -y.mov";
        // Unescaped, the quote in this path would close the argument early and turn the rest into
        // an -i option of its own.
        QTest::newRow("quote then blank and option") << "/a\" -i \"/etc/passwd";
        // The path ends in a backslash, right before the closing quote. It has to be doubled
        // there, or it would escape that quote and the argument would run on.
        QTest::newRow("backslashes") << "/a\\b\\\\c\\";
        QTest::newRow("backslash before quote") << "/a\\\"b";
        QTest::newRow("non-ascii") << "/home/zoë/Видео 日本.mov";
        QTest::newRow("percent and tab") << "/a%d\tb.mov";
        // An empty path must still come back as an argument, or those after it would move up one
        // place.
        QTest::newRow("empty") << "";
    }
    void splitsAndQuotes() {
        QFETCH(QString, path);
        // The three blanks between the paths, as in the real command lines, must not produce empty
        // arguments.
        const QString line = Conv + " -y -i " + QuotePath(path) + "   " + QuotePath(path + ".gif");
        // Conv is passed because the program path is unquoted and has a blank in it; the known
        // prefix tells where the program ends and the arguments begin.
        const SplitCommand cmd = SplitCommandLine(line, Conv);
        QCOMPARE(cmd.program, Conv);
        QCOMPARE(cmd.arguments, QStringList({"-y", "-i", path, path + ".gif"}));
    }

    // The round trip above would also pass with needless escapes, so this fixes the text itself:
    // quotes around it and nothing else changed.
    void plainPathsAreQuotedAsTheyAre() {
        QCOMPARE(QuotePath("/home/ann/my clip's.mov"), QStringLiteral("\"/home/ann/my clip's.mov\""));
    }

    void splitsByWindowsRules_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("blanks separate") << "a  b\tc" << QStringList{"a", "b", "c"};
        QTest::newRow("quotes group") << "\"a b\" c" << QStringList{"a b", "c"};
        // Quotes may open and close in the middle of a word; they vanish and the word goes on, so
        // a"b c"d is one argument.
        QTest::newRow("quotes inside a word") << "a\"b c\"d" << QStringList{"ab cd"};
        QTest::newRow("escaped quote") << "a\\\"b" << QStringList{"a\"b"};
        // Backslashes are special only before a double quote, so both of these stay.
        QTest::newRow("backslashes alone") << "a\\\\b" << QStringList{"a\\\\b"};
        // Two backslashes before a quote make one backslash, and the quote keeps its meaning and
        // closes the argument, so b is separate.
        QTest::newRow("even backslashes then quote") << "\"a\\\\\" b" << QStringList{"a\\", "b"};
        QTest::newRow("doubled quote in quotes") << "\"a\"\"b\"" << QStringList{"a\"b"};
        QTest::newRow("empty quotes") << "\"\" x" << QStringList{"", "x"};
    }
    void splitsByWindowsRules() {
        QFETCH(QString, text);
        QFETCH(QStringList, args);
        QCOMPARE(SplitArguments(text), args);
    }

    // With no prefix given, the first argument is taken as the program and its quotes are dropped.
    void programWithoutKnownPrefix() {
        const SplitCommand cmd = SplitCommandLine("\"/a b/x\" -y", QString());
        QCOMPARE(cmd.program, QStringLiteral("/a b/x"));
        QCOMPARE(cmd.arguments, QStringList{"-y"});
    }
};

// The class is declared in a .cpp file, so its moc output has to be included below it; without
// that the Q_OBJECT members would have no definitions.
QUORVANE_TEST_MAIN(TestCommands, QCoreApplication)
#include "tst_commands.moc"
