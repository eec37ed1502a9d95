// Report.exe's planning, on its own: how the program's command lines become
// what ffmpeg is to do and its arguments, what each cheaper way changes, and
// how a concat list's paths are read. Pure: no file is read and nothing runs.
#include "TestSupport.h"
#include "contract/InputFormats.h"
#include "plan/Plan.h"
#include "plan/Shortcuts.h"

#include <QCoreApplication>
#include <QTest>

using namespace converter;

// Checks the pure step from a program's command line to ffmpeg's arguments. Most tests run one
// path: PlanConversion turns the words into a Plan, a test may alter that Plan by hand or through
// a shortcut, and FfmpegArguments writes it out for an exact comparison. Qt Test runs a slot once
// for each row that the slot of the same name with "_data" adds, so the column names there must
// match the QFETCH names. Tests share no state, as each builds its own Plan. Expected lists are
// compared word by word, so the order of options counts as much as their values.
class TestPlan : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs the program's words with the full list expected for ffmpeg. The whitelists
    // put before each file input are left out here and have their own test,
    // readsInputsAsMediaAlone.
    void translatesArguments_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("ffmpeg");
        // Outputs are written under temporary names that exist already: always "-y".
        const QStringList quiet{"-hide_banner", "-nostdin", "-nostats", "-loglevel", "error", "-y"};
        // A clip keeps its source's look, in the one H.264 that phones play,
        // each frame at its own time in QuickTime's time scale, at most 1920
        // pixels long.
        const QString fit = "scale=w='if(gte(iw,ih),min(iw,1920),-2)':h='if(gte(iw,ih),-2,min(ih,1920))'";
        // These stand together between the quality and the filter of a clip. A clip that brings
        // its own "-crf" and "-vf" keeps those where they stood and gets this block after them.
        const QStringList timing{"-fps_mode",        "passthrough", "-enc_time_base",         "-1",
                                 "-movie_timescale", "600",         "-video_track_timescale", "600"};
        // And it names no tool that made it, nor the encoder's options.
        const QStringList unstamped = {
            "-fflags",         "+bitexact",     "-flags:a", "+bitexact",
            "-metadata:s:v:0", "encoder=H.264", "-bsf:v",   "filter_units=remove_types=6"};
        // The crop comes first and takes an odd row or column off the source, since yuv420p stores
        // colour at half the width and height and needs even sizes. In the scale after it, -2 lets
        // ffmpeg work out the other side as an even number, so the shape of the picture is kept.
        const QStringList clip =
            QStringList{"-crf", "20"} + timing +
            QStringList{"-vf", "crop=trunc(iw/2)*2:trunc(ih/2)*2," + fit + ",format=yuv420p|yuvj420p"} +
            unstamped;
        // The comma in "7,5" becomes a point, while the whole "3" passes unchanged. The "-y" of
        // the command is not repeated, as the preamble has one already.
        QTest::newRow("comma times") << QStringList{"-ss", "7,5", "-t", "3", "-y", "-i", "in.mp4", "out.mov"}
                                     << quiet + QStringList{"-ss", "7.5", "-t", "3", "-i", "in.mp4"} + clip +
                                            QStringList{"out.mov"};
        // The start is dropped altogether and the length stays as it is: from -2.5 for 3 seconds
        // gives the first 3 seconds, not the half second that would be left after zero.
        QTest::newRow("negative start reads from the beginning")
            << QStringList{"-ss", "-2.5", "-t", "3", "-y", "-i", "in.mp4", "out.mov"}
            << quiet + QStringList{"-t", "3", "-i", "in.mp4"} + clip + QStringList{"out.mov"};
        QTest::newRow("negative comma start")
            << QStringList{"-ss", "-0,75", "-t", "3", "-i", "in.mp4", "out.mov"}
            << quiet + QStringList{"-t", "3", "-i", "in.mp4"} + clip + QStringList{"out.mov"};
        // Neither the default quality of 20 nor the default crop, scale and format is added beside
        // the command's own, but the timing and the unstamped options still are.
        QTest::newRow("a clip's own quality and filter are kept")
            << QStringList{"-ss", "1", "-t", "3", "-i", "in.mp4", "-crf", "30", "-vf", "hflip", "out.mov"}
            << quiet + QStringList{"-ss", "1", "-t", "3", "-i", "in.mp4", "-crf", "30", "-vf", "hflip"} +
                   timing + unstamped + QStringList{"out.mov"};
        // With a size given, the scale to 1920 drops out of the filter, and only the crop and the
        // pixel format remain. The "-s" keeps its place ahead of the options that are added.
        QTest::newRow("a clip at a size asked for")
            << QStringList{"-ss", "1", "-t", "3", "-y", "-i", "in.mp4", "-s", "240x320", "out.mov"}
            << quiet + QStringList{"-ss", "1", "-t", "3", "-i", "in.mp4", "-s", "240x320", "-crf", "20"} +
                   timing + QStringList{"-vf", "crop=trunc(iw/2)*2:trunc(ih/2)*2,format=yuv420p|yuvj420p"} +
                   unstamped + QStringList{"out.mov"};
        // Each side is rounded down by itself: 375 becomes 374 and 667 becomes 666.
        QTest::newRow("a clip at an odd size is made the even size below")
            << QStringList{"-ss", "1", "-t", "3", "-y", "-i", "in.mp4", "-s", "375x667", "out.mov"}
            << quiet + QStringList{"-ss", "1", "-t", "3", "-i", "in.mp4", "-s", "374x666", "-crf", "20"} +
                   timing + QStringList{"-vf", "crop=trunc(iw/2)*2:trunc(ih/2)*2,format=yuv420p|yuvj420p"} +
                   unstamped + QStringList{"out.mov"};
        // A join shares the rounding and the unstamped options with a clip, but gets no quality,
        // timing or filter of its own.
        QTest::newRow("a join at an odd size too")
            << QStringList{"-y", "-f", "concat", "-i", "/o/l.txt", "-s", "375x667", "/o/output.mov"}
            << quiet + QStringList{"-f", "concat", "-safe", "0", "-i", "/o/l.txt", "-s", "374x666"} +
                   unstamped + QStringList{"/o/output.mov"};
        // A JPEG can have odd sides, so 375x667 goes through as asked. The crop does not undo
        // this: ffmpeg puts the scaling for an output's "-s" at the end of the filter chain, after
        // the crop.
        QTest::newRow("a still at an odd size keeps it")
            << QStringList{"-ss", "1,5", "-y", "-i", "c.mov", "-s", "375x667", "c.jpg"}
            << quiet +
                   QStringList{
                       "-ss",  "1.5",     "-i", "c.mov", "-s", "375x667", "-frames:v",
                       "1",    "-update", "1",  "-q:v",  "2",  "-vf",     "crop=trunc(iw/2)*2:trunc(ih/2)*2",
                       "c.jpg"};
        // "-update 1" tells ffmpeg's image writer that the name is one file to write, not a
        // numbered pattern. "-q:v 2" is near the best end of the JPEG scale, where lower is
        // better.
        QTest::newRow("still gets one frame, at high quality")
            << QStringList{"-ss", "1,5", "-y", "-i", "c.mov", "c.jpg"}
            << quiet + QStringList{"-ss",       "1.5", "-i",      "c.mov",
                                   "-frames:v", "1",   "-update", "1",
                                   "-q:v",      "2",   "-vf",     "crop=trunc(iw/2)*2:trunc(ih/2)*2",
                                   "c.jpg"};
        // The ten frames asked for become one. The mjpeg format writes its pictures one after
        // another into the same file, so ten would all land in 0.jpg. The "-ss" stays behind the
        // input, as given, and no quality or crop is added.
        QTest::newRow("the preview frame is its first picture alone")
            << QStringList{"-i",       "a.mov",    "-y", "-ss", "00:00:00", "-t",
                           "00:00:01", "-vframes", "10", "-f",  "mjpeg",    "0.jpg"}
            << quiet + QStringList{"-i", "a.mov", "-ss",       "00:00:00", "-t",   "00:00:01",
                                   "-f", "mjpeg", "-frames:v", "1",        "0.jpg"};
        // The rate turns into an fps filter instead of staying an output option. The shortcuts for
        // such a series later build on this filter.
        QTest::newRow("screenshots one a second")
            << QStringList{"-y", "-i", "a.mov", "-r", "1", "s%d.jpg"}
            << quiet + QStringList{"-i", "a.mov", "-vf", "fps=1:round=up", "s%d.jpg"};
        // ffmpeg reads the whole path as a pattern, so a percent sign in the folder is doubled to
        // mean itself, while the "%d" in the file's name must stay single to number the pictures.
        QTest::newRow("a % in the screenshots' folder stands for itself")
            << QStringList{"-y", "-i", "a.mov", "-r", "1", "/t/50%done/s%d.jpg"}
            << quiet + QStringList{"-i", "a.mov", "-vf", "fps=1:round=up", "/t/50%%done/s%d.jpg"};
        // ffmpeg's concat reader refuses absolute paths unless "-safe 0" is given. It is an option
        // of the input, so it has to stand before the "-i".
        QTest::newRow("concat may name absolute paths")
            << QStringList{"-y", "-f", "concat", "-i", "/o/l.txt", "/o/output.mov"}
            << quiet + QStringList{"-f", "concat", "-safe", "0", "-i", "/o/l.txt"} + unstamped +
                   QStringList{"/o/output.mov"};
        QTest::newRow("anything else unchanged")
            << QStringList{"-i", "a.wav", "-ar", "8000", "b.wav"}
            << quiet + QStringList{"-i", "a.wav", "-ar", "8000", "b.wav"};
    }
    void translatesArguments() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, ffmpeg);
        // Comparing the entire list, preamble included, also catches an option that is added, lost
        // or moved to the other side of "-i", where ffmpeg would apply it to a different file.
        QCOMPARE(WithoutReadRules(FfmpegArguments(PlanConversion(Std(args)))), ffmpeg);
    }

    // Every file input is read as a media file through files alone: never as
    // a playlist or a manifest, and a name is a name, not a protocol. The
    // join's list is read as the list it is, its movies as media files.
    void readsInputsAsMediaAlone_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("input"); // ffmpeg's words of the first input
        const QString media = quorvane::MediaFormats;
        // An input's own options come first, then these rules, then "-i". ffmpeg applies options
        // to the next file named, so rules placed after the input would not guard it.
        const QStringList rules{"-protocol_whitelist", "file", "-format_whitelist", media};
        QTest::newRow("a video") << QStringList{"-y", "-ss", "1", "-i", "a.mov", "a.jpg"}
                                 << QStringList{"-ss", "1"} + rules + QStringList{"-i", "a.mov"};
        // The list itself is opened by the concat reader, so "concat" has to be in the format
        // whitelist ahead of the media formats, or ffmpeg would refuse the list.
        QTest::newRow("a join's list") << QStringList{"-y", "-f", "concat", "-i", "/o/l.txt", "/o/o.mov"}
                                       << QStringList{"-f",
                                                      "concat",
                                                      "-safe",
                                                      "0",
                                                      "-protocol_whitelist",
                                                      "file",
                                                      "-format_whitelist",
                                                      "concat," + media,
                                                      "-i",
                                                      "/o/l.txt"};
        // "testsrc" describes a filter, not a file, so neither whitelist is added.
        QTest::newRow("a generated source") << QStringList{"-f", "lavfi", "-i", "testsrc", "o.mkv"}
                                            << QStringList{"-f", "lavfi", "-i", "testsrc"};
        // Without the "file:" in front, ffmpeg would take "concat:" as its protocol for joining
        // files and open a.mov and b.mov instead of the one file with this name.
        QTest::newRow("a name that looks like a protocol")
            << QStringList{"-i", "concat:a.mov|b.mov", "o.gif"}
            << rules + QStringList{"-i", "file:concat:a.mov|b.mov"};
        // A protocol's name cannot contain a slash, so "/t/a:" is not mistaken for one and the
        // path needs no prefix.
        QTest::newRow("a colon in a folder's name")
            << QStringList{"-i", "/t/a:b/c.mov", "o.gif"} << rules + QStringList{"-i", "/t/a:b/c.mov"};
    }
    void readsInputsAsMediaAlone() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, input);
        // Skips the six words of the preamble and compares only as many as the row expects, so the
        // options of the output play no part here.
        QCOMPARE(ToQt(FfmpegArguments(PlanConversion(Std(args)))).mid(6, int(input.size())), input);
    }

    // A photo's movie is read through the subfile protocol, as the MP4 it
    // is whatever the photo's name says ("%d" in it is no picture series).
    void readsAPhotosMovieAsItsMovie() {
        Plan plan = PlanConversion(Std({"-y", "-i", "/p/IMG_%d.MP.jpg", "/p/a.gif"}));
        // A reference, not a copy: the changes below have to reach the plan that FfmpegArguments
        // reads.
        InputFile& input = plan.inputs.front();
        // The url takes the place of the path behind "-i" and is written as it stands, with no
        // further prefix. It names the part of the photo from byte 100 to byte 900.
        input.url = "subfile,,start,100,end,900,,:file:/p/IMG_%d.MP.jpg";
        // Both protocols are needed, since subfile opens the photo through file.
        input.protocols = quorvane::PhotoMovieProtocols;
        input.format = "mov";
        QCOMPARE(
            ToQt(FfmpegArguments(plan)).mid(6, 8),
            QStringList({"-protocol_whitelist", "file,subfile", "-format_whitelist", quorvane::MediaFormats,
                         "-f", "mov", "-i", "subfile,,start,100,end,900,,:file:/p/IMG_%d.MP.jpg"}));
    }

    // A stage changes the input or output it means, by name: a concat list's
    // "-safe 0" stands before its path, and the still after it still reads
    // that list, whatever a stage makes of it.
    void stagesChangeTheFileTheyMean() {
        // The command has one input and one output, yet the test finds both through the plan's
        // links instead of assuming positions, as a stage is to do.
        Plan plan = PlanConversion(Std({"-y", "-ss", "2", "-f", "concat", "-i", "/o/l.txt", "/o/still.jpg"}));
        QCOMPARE(plan.outputsOf(OutputKind::Still).size(), size_t(1));
        // outputsOf gives positions in plan.outputs, not the outputs themselves, and a still in
        // turn holds the position of its input in plan.inputs.
        OutputFile& output = plan.outputs[plan.outputsOf(OutputKind::Still).front()];
        const StillOutput& still = *output.as<StillOutput>();
        QCOMPARE(QString::fromStdString(plan.inputs[still.input].path), QString("/o/l.txt"));
        QCOMPARE(QString::fromStdString(output.path), QString("/o/still.jpg"));
        plan.inputs[still.input].path = "/o/other.txt";
        // Setting an option that is there already replaces its value in place: "-ss 2" becomes
        // "-ss 2.5" and remains ahead of "-f concat", with no second "-ss".
        plan.inputs[still.input].options.set("-ss", "2.5");
        // The target is the name ffmpeg writes to, held apart from the path the command asked for.
        // The expected list ends with the target.
        output.target = "/o/.still.quorvane-1-x.jpg";
        const QStringList args = WithoutReadRules(FfmpegArguments(plan));
        QCOMPARE(args.mid(6),
                 QStringList({"-ss", "2.5", "-f", "concat", "-safe", "0", "-i", "/o/other.txt", "-frames:v",
                              "1", "-update", "1", "-q:v", "2", "-vf", "crop=trunc(iw/2)*2:trunc(ih/2)*2",
                              "/o/.still.quorvane-1-x.jpg"}));
    }

    // What each of the cheaper ways does to the program's plain commands:
    // ffmpeg's arguments after the preamble.
    void shortcutsChangeThePlainCommands_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<QStringList>("ffmpeg");
        QTest::addColumn<QStringList>("second"); // the second ffmpeg's, when the work is split
        const QStringList seconds = {"-y", "-i", "a.mov", "-r", "1", "s%d.jpg"};
        const QString fit = "scale=w='if(gte(iw,ih),min(iw,1920),-2)':h='if(gte(iw,ih),-2,min(ih,1920))'";
        const QStringList timing{"-fps_mode",        "passthrough", "-enc_time_base",         "-1",
                                 "-movie_timescale", "600",         "-video_track_timescale", "600"};
        const QStringList gif = {"-y", "-i", "a.mov", "-s", "80x60", "a.gif"};
        // "-skip_frame nokey" is an option for the decoder and so stands before the input. The 7
        // handed to DecodeKeyframesOnly comes out as the limit on the number of pictures.
        QTest::newRow("keyframes only")
            << seconds << "keyframes" << QStringList{"-skip_frame",    "nokey",     "-i", "a.mov",  "-vf",
                                                     "fps=1:round=up", "-frames:v", "7",  "s%d.jpg"}
            << QStringList{};
        // With keyframes at 0, 2.5, 4 and 6.5 and a length of 8, the middle is 4 and so is the
        // nearest keyframe. The first ffmpeg makes 4 pictures and the second numbers on from 5.
        // The second seeks to 4.001, just past the keyframe, so that it lands on it and not on the
        // one before, and its select drops whatever lies before 3.999. "-copyts" keeps the
        // source's times, which that select compares with.
        QTest::newRow("split at the keyframe nearest the middle")
            << seconds << "split"
            << QStringList{"-i", "a.mov", "-vf", "fps=1:round=up", "-frames:v", "4", "s%d.jpg"}
            << QStringList{"-copyts",
                           "-start_at_zero",
                           "-noaccurate_seek",
                           "-ss",
                           "4.001000",
                           "-i",
                           "a.mov",
                           "-vf",
                           "select=gte(t\\,3.999000),fps=1:round=up",
                           "-start_number",
                           "5",
                           "s%d.jpg"};
        // The rate and the size move into the filter: "25" becomes fps=25 and 80x60 becomes
        // scale=80:60. Sound, subtitles and data are switched off, as the pipe carries raw
        // pictures alone. The name a.gif no longer appears among ffmpeg's words.
        QTest::newRow("GIF frames to the encoder")
            << gif << "encoder" << QStringList{"-i",
                                               "a.mov",
                                               "-an",
                                               "-sn",
                                               "-dn",
                                               "-vf",
                                               "fps=25,scale=80:60:flags=lanczos,format=rgb24",
                                               "-f",
                                               "image2pipe",
                                               "-c:v",
                                               "ppm",
                                               "pipe:4"}
            << QStringList{};
        // A step of more than 10 seconds between two frames is replaced by one of 1 second, and
        // shorter steps are kept. Frames at 3 and 20 seconds come out at 3 and 4. This has to
        // stand before the fps filter, which would otherwise fill the break with repeated
        // pictures.
        QTest::newRow("breaks closed up") << seconds << "gaps"
                                          << QStringList{"-i", "a.mov", "-vf",
                                                         "setpts='if(eq(N,0),PTS,PREV_OUTPTS+if(gt(PTS-PREV_"
                                                         "INPTS,10/TB),1/((1)*TB),PTS-PREV_"
                                                         "INPTS))',fps=1:round=up",
                                                         "s%d.jpg"}
                                          << QStringList{};
        // Naming one stream by "-map" turns off ffmpeg's own choice of streams, so the sound must
        // be named too. The question mark lets a source without sound pass instead of failing.
        QTest::newRow("the moving track")
            << QStringList{"-ss", "1", "-t", "2", "-i", "a.mp4", "b.mov"} << "map"
            << QStringList{"-ss", "1", "-t", "2", "-i", "a.mp4", "-crf", "20"} + timing +
                   QStringList{"-vf",
                               "crop=trunc(iw/2)*2:trunc(ih/2)*2," + fit + ",format=yuv420p|yuvj420p",
                               "-fflags",
                               "+bitexact",
                               "-flags:a",
                               "+bitexact",
                               "-metadata:s:v:0",
                               "encoder=H.264",
                               "-bsf:v",
                               "filter_units=remove_types=6",
                               "-map",
                               "0:1",
                               "-map",
                               "0:a:0?",
                               "b.mov"}
            << QStringList{};
    }
    void shortcutsChangeThePlainCommands() {
        QFETCH(QStringList, args);
        QFETCH(QString, shortcut);
        QFETCH(QStringList, ffmpeg);
        QFETCH(QStringList, second);
        Plan plan = PlanConversion(Std(args));
        // Stays empty for the other shortcuts, so the comparison with the second list at the end
        // then expects an empty one.
        Split split;
        if (shortcut == "keyframes") {
            // The test for a plain series is made on the untouched plan, before the shortcut
            // alters it.
            QVERIFY(IsPlainSecondsSeries(plan));
            DecodeKeyframesOnly(plan, 7);
        } else if (shortcut == "split") {
            // Changes the plan into the first part and returns the second part as a plan of its
            // own.
            split = SplitSeconds(plan, {0, 2.5, 4, 6.5}, 8, 0);
        } else if (shortcut == "encoder") {
            QVERIFY(IsPlainGif(plan));
            PipeFramesToEncoder(plan, "25");
        } else if (shortcut == "gaps") {
            CloseTimeGaps(plan, "1", 10);
        } else {
            // The rows' "map" ends up here, as would a name that none of the branches above knows,
            // so a new shortcut needs its own branch.
            MapVideoStream(plan, 1);
        }
        QCOMPARE(WithoutReadRules(FfmpegArguments(plan)).mid(6), ffmpeg);
        QCOMPARE(split.second ? WithoutReadRules(FfmpegArguments(*split.second)).mid(6) : QStringList(),
                 second);
    }

    // A clip of a fast source keeps every k-th frame, the fewest that bring
    // it to 32 a second or less; a slower source's clip keeps every frame.
    // Which commands the pictures module makes as one picture at a moment.
    void onePictureCommands_data() {
        // The "seconds" column does two jobs: zero or more is the moment expected, and -1 means
        // that OnePictureOf must return nothing.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<double>("seconds"); // -1: not one of them
        QTest::addColumn<bool>("still");
        QTest::newRow("the still, its moment before the input")
            << QStringList{"-ss", "1,5", "-y", "-i", "c.mov", "c.jpg"} << 1.5 << true;
        QTest::newRow("the still of the first frame")
            << QStringList{"-y", "-i", "c.mov", "c.jpg"} << 0.0 << true;
        // A moment after the input and a length of one second are accepted in this form, but the
        // picture is not marked as a still.
        QTest::newRow("the preview frame")
            << QStringList{"-i",       "a.mov",    "-y", "-ss", "00:00:00", "-t",
                           "00:00:01", "-vframes", "10", "-f",  "mjpeg",    "0.jpg"}
            << 0.0 << false;
        // The clock form is added up: 1 minute and 2.5 seconds make 62.5.
        QTest::newRow("a preview frame later on")
            << QStringList{"-i", "a.mov",    "-y", "-ss", "00:01:02.5", "-t",
                           "1",  "-vframes", "10", "-f",  "mjpeg",      "0.jpg"}
            << 62.5 << false;
        QTest::newRow("a still at a size")
            << QStringList{"-ss", "1", "-i", "c.mov", "-s", "240x320", "c.jpg"} << -1.0 << false;
        QTest::newRow("a series") << QStringList{"-i", "a.mov", "-r", "1", "s%d.jpg"} << -1.0 << false;
        // A length rules the still out, although the preview frame above has one too.
        QTest::newRow("a still of a clip's length")
            << QStringList{"-ss", "1", "-t", "2", "-i", "c.mov", "c.jpg"} << -1.0 << false;
        QTest::newRow("a GIF") << QStringList{"-i", "a.mov", "a.gif"} << -1.0 << false;
    }
    void onePictureCommands() {
        QFETCH(QStringList, args);
        QFETCH(double, seconds);
        QFETCH(bool, still);
        const std::optional<OnePicture> picture = OnePictureOf(PlanConversion(Std(args)));
        QCOMPARE(picture.has_value(), seconds >= 0);
        // The rows with -1 end here, since there is no picture to look into.
        if (!picture)
            return;
        QCOMPARE(picture->seconds, seconds);
        QCOMPARE(picture->still, still);
        // The same for both kinds, even though the preview's ffmpeg arguments name no quality.
        QCOMPARE(picture->quality, 2);
    }

    // The step is the smallest whole number that brings the rate to 32 or below. At 50 it is 2,
    // giving 25. At 120 a step of 3 would leave 40, so it is 4, giving 30. At 240 a step of 7
    // leaves just over 34, so it is 8. Exactly 32 is left alone. The comma inside mod() is escaped
    // because a bare one would end the filter.
    void clipsOfFastSourcesAreThinned_data() {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("select");
        QTest::newRow("24") << 24.0 << "";
        QTest::newRow("30") << 30.0 << "";
        QTest::newRow("32") << 32.0 << "";
        QTest::newRow("50") << 50.0 << "select=not(mod(n\\,2)),";
        QTest::newRow("59.94") << 59.94 << "select=not(mod(n\\,2)),";
        QTest::newRow("120") << 120.0 << "select=not(mod(n\\,4)),";
        QTest::newRow("240") << 240.0 << "select=not(mod(n\\,8)),";
    }
    void clipsOfFastSourcesAreThinned() {
        QFETCH(double, rate);
        QFETCH(QString, select);
        Plan plan = PlanConversion(Std({"-ss", "1", "-t", "3", "-i", "a.mp4", "b.mov"}));
        // Taken before the thinning, so the comparison shows that the select is put in front and
        // the rest of the filter is unchanged. Dropping frames first also spares the crop and
        // scale work on them.
        const std::string filter = plan.outputs.front().filter.text();
        ThinClipFrames(plan, rate);
        QCOMPARE(QString::fromStdString(plan.outputs.front().filter.text()),
                 select + QString::fromStdString(filter));
    }

    // Notes of what is made otherwise than asked.
    void saysWhatItMakesOtherwise() {
        const Plan plan =
            PlanConversion(Std({"-y", "-f", "concat", "-i", "/o/l.txt", "-s", "375x667", "/o/output.mov"}));
        // One note covers the output, although both its width and its height were changed.
        QCOMPARE(plan.notes.size(), size_t(1));
        QCOMPARE(QString::fromStdString(plan.notes.front()),
                 QString("/o/output.mov is made 374x666, not 375x667: its video takes even sizes alone"));
    }

    // A GIF beside another output, and two GIFs, each get their own filter.
    void eachGifHasItsOwnFilter() {
        // Options belong to the output that follows them, so the size is meant for c.gif alone:
        // not for b.mkv before it, nor for d.gif after it.
        const Plan plan =
            PlanConversion(Std({"-y", "-i", "a.mov", "b.mkv", "-s", "80x60", "c.gif", "d.gif"}));
        const std::vector<size_t> gifs = plan.outputsOf(OutputKind::Gif);
        QCOMPARE(gifs.size(), size_t(2));
        QCOMPARE(QString::fromStdString(plan.outputs[gifs[0]].path), QString("c.gif"));
        QCOMPARE(QString::fromStdString(plan.outputs[gifs[0]].filter.text()),
                 QString::fromStdString(GifFilter("80x60")));
        QCOMPARE(QString::fromStdString(plan.outputs[gifs[1]].filter.text()),
                 QString::fromStdString(GifFilter("")));
        // The first output is b.mkv, and the size given after it must not have reached back to it.
        QVERIFY(plan.outputs[0].options.empty());
    }

    // The list covers a Windows line end, a space inside quotes, a name without quotes and a line
    // that names no file, which is passed over. In Tom's name the quote is closed, an escaped one
    // is added and the quoting opens again, so the three pieces join into one path. The paths come
    // out in the order of the list.
    void readsConcatListsAsFfmpegDoes() {
        const std::string list =
            "file '/a/b c.mov'\r\nfile '/a/Tom'\\''s.mov'\nffconcat version 1.0\nfile x.mov\n";
        QCOMPARE(ToQt(converter::ConcatListPaths(list)),
                 QStringList({"/a/b c.mov", "/a/Tom's.mov", "x.mov"}));
    }
};

// TestPlan is declared with Q_OBJECT in a source file, not a header, so the code that moc makes
// for it has to be included below the class.
QUORVANE_TEST_MAIN(TestPlan, QCoreApplication)
#include "tst_plan.moc"
