// The route chooser on its own: which way each of the program's commands is
// made, given what is known of its input, what it asks to know first, and
// the arguments of every ffmpeg it runs. Pure: no file is read and nothing runs.
#include "TestSupport.h"
#include "plan/Plan.h"
#include "plan/Route.h"

#include <QCoreApplication>
#include <QTest>

using namespace converter;

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Six significant digits with trailing zeros dropped, so whole numbers read plainly in the
// expected words: 4.0 gives "4" and 62.5 gives "62.5".
QString Number(double value) {
    return QString::number(value, 'g', 6);
}

// A video's colours: untagged standard range, BT.709, Display P3 or HLG.
VideoColour ColourNamed(const QString& name) {
    VideoColour colour;
    // Only the untagged case keeps this height; each named case below replaces the whole value,
    // height included.
    colour.height = 240;
    // A name not listed here, "sdr" and "" among them, stays untagged, so a misspelt name in a row
    // tests the untagged case without any error.
    if (name == "bt709")
        colour = {"bt709", "tv", "bt709", "bt709", 1080};
    else if (name == "p3")
        colour = {"bt709", "pc", "smpte432", "bt709", 1920};
    else if (name == "hlg")
        colour = {"bt2020nc", "tv", "bt2020", "arib-std-b67", 1920};
    return colour;
}

// "seconds base average stream colour"; "" for nothing known.
std::optional<InputFacts::Summary> SummaryOf(const QString& text) {
    const QStringList f = text.split(' ', Qt::SkipEmptyParts);
    // Exactly five fields or nothing: a row that leaves one out is run as if the summary were not
    // known yet.
    if (f.size() != 5)
        return std::nullopt;
    // "8 25/1 25/1 -1 sdr" gives 8 seconds, both rates 25/1, stream -1 and untagged colours. With
    // -1 the rows expect no -map; a number such as 2 turns up as "-map 0:2".
    return InputFacts::Summary{f[0].toDouble(), f[1].toStdString(), f[2].toStdString(), f[3].toInt(),
                               "v:0",           ColourNamed(f[4])};
}

// Packets as ffprobe's "pts_time,flags" lines: "0K 0.5 1K" gives a
// keyframe at 0 and 1 and a frame between.
std::string PacketLines(const QString& text) {
    std::string lines;
    for (QString packet : text.split(' ', Qt::SkipEmptyParts)) {
        const bool key = packet.endsWith('K');
        // The K has to go before the time is written, as it is no part of pts_time: "2.5K" becomes
        // "2.5,K_" and "3" becomes "3,__".
        if (key)
            packet.chop(1);
        lines += packet.toStdString() + (key ? ",K_\n" : ",__\n");
    }
    return lines;
}

QString FactName(Fact fact) {
    // There is no default case, so that a compiler that warns about switches can point out a fact
    // added without a name here.
    switch (fact) {
    case Fact::Summary:
        return "summary";
    case Fact::Packets:
        return "packets";
    case Fact::StartTime:
        return "start time";
    case Fact::PacketTimes:
        return "packet times";
    }
    return {};
}

// The four words stand in a fixed order with the name first; Describe relies on that when it drops
// the name for a GIF's frames.
QStringList JobOf(const QString& name, const FfmpegJob& job) {
    QStringList p3;
    for (const size_t output : job.displayP3)
        p3 << QString::number(output);
    // A "-" stands for an empty value, so that a row says outright that there is no whole input
    // and no Display P3 output.
    return {name, "progress " + Number(job.progressSeconds),
            "whole " + (job.wholeInput.empty() ? "-" : Q(job.wholeInput)),
            "p3 " + (p3.isEmpty() ? "-" : p3.join(' '))};
}

// The route in words, and the arguments of its ffmpegs after the preamble.
struct Described {
    // The two argument lists stay empty for a route that runs no ffmpeg, which is what the rows
    // pass none for.
    QStringList route;
    QStringList ffmpeg;
    QStringList second;
};

Described Describe(const Route& chosen) {
    Described d;
    // Records a job's own arguments and those of its helper. The read rules are taken out first
    // and the preamble is then cut off by its count, so the order of the two matters: arguments
    // must begin with the whole preamble once the rules are gone.
    const auto args = [&](const FfmpegJob& job) {
        d.ffmpeg = WithoutReadRules(job.args).mid(int(FfmpegPreamble.size()));
        d.second = job.helperArgs.empty() ? QStringList()
                                          : WithoutReadRules(job.helperArgs).mid(int(FfmpegPreamble.size()));
    };
    // A route holds one alternative at a time, so one branch at most runs. An alternative with no
    // branch here would leave the route's words empty, and a row expecting words would fail on it.
    if (const auto* r = std::get_if<NeedFact>(&chosen)) {
        d.route = {"need " + FactName(r->fact) + (r->byModule ? " by module" : "")};
    } else if (const auto* r = std::get_if<ModulePictures>(&chosen)) {
        d.route = {"module pictures", Q(r->input), Q(r->pattern)};
    } else if (const auto* r = std::get_if<ModulePicture>(&chosen)) {
        // The moment is given in seconds however the command wrote it; "00:01:02.5" is 60 + 2.5,
        // so "62.5".
        d.route = {"module picture",
                   Q(r->input),
                   Number(r->seconds),
                   "q " + QString::number(r->quality),
                   r->evenSides ? "even sides" : "any sides",
                   r->keepsDisplayP3 ? "display p3" : "srgb"};
    } else if (const auto* r = std::get_if<FfmpegKeyframes>(&chosen)) {
        d.route = JobOf("keyframes", r->job);
        args(r->job);
    } else if (const auto* r = std::get_if<FfmpegInTwo>(&chosen)) {
        d.route = JobOf("in two", r->job);
        args(r->job);
    } else if (const auto* r = std::get_if<FfmpegPlain>(&chosen)) {
        d.route = JobOf("plain", r->job);
        args(r->job);
    } else if (const auto* r = std::get_if<OwnGif>(&chosen)) {
        // Six words of the GIF itself, then the progress, whole and p3 words of the job that makes
        // its frames. The job's name is dropped by mid(1), leaving nine words in all.
        d.route = QStringList{"own gif",
                              Q(r->file),
                              "fps " + Number(r->framesPerSecond),
                              "loop " + QString::number(r->loop),
                              r->fromModule ? "module frames " + Q(r->fromModule->input) + " " +
                                                  Q(r->fromModule->size) + " " + Q(r->fromModule->rate)
                                            : "ffmpeg frames",
                              r->explainsNoFrames ? "explains no frames" : "-"} +
                  JobOf("frames", r->frames).mid(1);
        // The arguments are recorded even where the module gives the frames, so such a row has to
        // list both the module's frames and the ffmpeg job that goes with them.
        args(r->frames);
    }
    return d;
}

} // namespace

// Qt Test runs choosesARoute once for each row that choosesARoute_data adds. Every run starts from
// fresh facts, so rows that read as a sequence, asking for one fact and then the next, do not
// depend on each other; each spells out all that is known by then.
class TestRoute : public QObject {
    Q_OBJECT

private slots:
    // The columns are filled by position and fetched by name, so a new one must be added in the
    // same place in every row and fetched under the same name in choosesARoute.
    void choosesARoute_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("summary"); // SummaryOf
        QTest::addColumn<QString>("packets"); // PacketLines; "-" for not known
        QTest::addColumn<double>("start");    // -1: not known
        QTest::addColumn<QString>("times");   // the packets' times alone; "-" for not known
        QTest::addColumn<bool>("declined");   // the module did not take the input
        QTest::addColumn<QStringList>("route");
        QTest::addColumn<QStringList>("ffmpeg");
        QTest::addColumn<QStringList>("second");

        // The expected colour filter comes from the program's own SrgbFilter. These rows therefore
        // check where the filter is put and for which colours, not its text.
        const QString sdr = Q(SrgbFilter(ColourNamed(""), "yuvj420p"));
        // The comma belongs to the filter, so an empty filter does not leave the chain ending in a
        // comma.
        const QString withSdr = sdr.isEmpty() ? QString() : "," + sdr;
        const QStringList seconds = {"-y", "-i", "a.mov", "-r", "1", "s%d.jpg"};
        // Fourteen packets, with keyframes at 0 to 6 s: one for each of the seven pictures of a 7
        // s video.
        const QString everySecond = "0K 0.5 1K 1.5 2K 2.5 3K 3.5 4K 4.5 5K 5.5 6K 6.5";
        // The first frame keeps its time, and each later one follows the frame before by the same
        // step as in the input, unless that step is over 10 s; then it follows by one frame at the
        // rate %1. At rate 1, a frame at 25 s after one at 2 s is 23 s on, so it is moved to 3 s.
        // The single quotes keep the commas from ending the filter.
        const QString gaps = "setpts='if(eq(N,0),PTS,PREV_OUTPTS+if(gt(PTS-PREV_INPTS,10/TB),1/((%1)*TB),PTS-"
                             "PREV_INPTS))'";
        const QStringList none;

        // One picture a second.
        QTest::newRow("pictures a second: the module first, knowing nothing")
            << seconds << ""
            << "-" << -1.0 << "-" << false << QStringList{"module pictures", "a.mov", "s%d.jpg"} << none
            << none;
        // The same command and facts as the row before except that the module declined, which
        // alone moves the choice on to ffmpeg and to its first question.
        QTest::newRow("pictures a second the module declined: what is the input")
            << seconds << ""
            << "-" << -1.0 << "-" << true << QStringList{"need summary"} << none << none;
        QTest::newRow("then its packets")
            << seconds << "7 25/1 25/1 -1 sdr"
            << "-" << -1.0 << "-" << true << QStringList{"need packets"} << none << none;
        // The seven keyframes are the seven pictures, hence "-frames:v 7". "-skip_frame nokey"
        // stands before -i because it is an option of the input's decoder. The start time is still
        // unknown here and is not asked for.
        QTest::newRow("a keyframe at every second: those alone")
            << seconds << "7 25/1 25/1 -1 sdr" << everySecond << -1.0 << "-" << true
            << QStringList{"keyframes", "progress 7", "whole a.mov", "p3 -"}
            << QStringList{"-skip_frame", "nokey", "-i",     "a.mov", "-vf", "fps=1:round=up" + withSdr,
                           "-frames:v",   "7",     "s%d.jpg"}
            << none;
        // The keyframes at 0, 2.5, 4 and 6.5 s leave seconds such as 1 and 2 without one, so
        // keyframes alone cannot make the pictures. The split needs the start time, which is not
        // known yet.
        QTest::newRow("else split at a keyframe: when does the video start")
            << seconds << "8 25/1 25/1 -1 sdr"
            << "0K 1 2.5K 3 4K 5 6.5K 7" << -1.0 << "-" << true << QStringList{"need start time"} << none
            << none;
        // The middle of 8 s is 4 s, and a keyframe lies right there. The first ffmpeg stops after
        // four pictures, those of 0 to 3 s, and the second numbers on from 5. It seeks 1 ms past
        // the keyframe so as to land on it, and drops frames earlier than 1 ms before it.
        // "-copyts" with "-start_at_zero" keeps the input's times, without which that select would
        // compare against times counted from the seek.
        QTest::newRow("split at the keyframe nearest the middle")
            << seconds << "8 25/1 25/1 -1 sdr"
            << "0K 1 2.5K 3 4K 5 6.5K 7" << 0.0 << "-" << true
            << QStringList{"in two", "progress 4", "whole -", "p3 -"}
            << QStringList{"-i", "a.mov", "-vf", "fps=1:round=up" + withSdr, "-frames:v", "4", "s%d.jpg"}
            << QStringList{"-copyts",
                           "-start_at_zero",
                           "-noaccurate_seek",
                           "-ss",
                           "4.001000",
                           "-i",
                           "a.mov",
                           "-vf",
                           "select=gte(t\\,3.999000),fps=1:round=up" + withSdr,
                           "-start_number",
                           "5",
                           "s%d.jpg"};
        // From 2 s to 25 s is a step of 23 s, over the 10 s limit of the gaps filter. That filter
        // comes before fps, which would otherwise fill the break with repeated pictures. The start
        // time is not asked for, as nothing is split.
        QTest::newRow("a break in the recording is closed up, by one ffmpeg")
            << seconds << "30 25/1 25/1 -1 sdr"
            << "0K 1K 2K 25K 26K" << -1.0 << "-" << true
            << QStringList{"plain", "progress 30", "whole a.mov", "p3 -"}
            << QStringList{"-i", "a.mov", "-vf", gaps.arg("1") + ",fps=1:round=up" + withSdr, "s%d.jpg"}
            << none;
        // Stream 2 in the summary becomes "-map 0:2". The packets are unknown, yet the route does
        // not ask for them.
        QTest::newRow("several video tracks: ffmpeg takes the moving one, all frames")
            << seconds << "7 25/1 25/1 2 sdr"
            << "-" << -1.0 << "-" << true << QStringList{"plain", "progress 7", "whole a.mov", "p3 -"}
            << QStringList{"-i", "a.mov", "-vf", "fps=1:round=up" + withSdr, "-map", "0:2", "s%d.jpg"}
            << none;
        // Decoding keyframes alone would make the movie beside the series of
        // keyframes alone too.
        QTest::newRow("pictures a second beside a movie: every frame decoded")
            << QStringList{"-y", "-i", "a.mov", "-r", "1", "s%d.jpg", "b.mkv"} << "7 25/1 25/1 -1 sdr"
            << everySecond << -1.0 << "-" << false
            << QStringList{"plain", "progress 7", "whole a.mov", "p3 -"}
            << QStringList{"-i", "a.mov", "-vf", "fps=1:round=up" + withSdr, "s%d.jpg", "b.mkv"} << none;

        // One picture at a moment.
        QTest::newRow("the still: the module, once the colours are known")
            << QStringList{"-ss", "1,5", "-y", "-i", "c.mov", "c.jpg"} << ""
            << "-" << -1.0 << "-" << false << QStringList{"need summary"} << none << none;
        // The decimal comma of "1,5" is read as 1.5 s.
        QTest::newRow("the still of a Display P3 video keeps it")
            << QStringList{"-ss", "1,5", "-y", "-i", "c.mov", "c.jpg"} << "3 30/1 30/1 -1 p3"
            << "-" << -1.0 << "-" << false
            << QStringList{"module picture", "c.mov", "1.5", "q 2", "even sides", "display p3"} << none
            << none;
        // The expected filter is built for BT.709 primaries although the video has smpte432, so
        // the Display P3 colours pass through unconverted, and "p3 0" names the output concerned.
        // The crop rounds each side down to an even number, 241 to 240.
        QTest::newRow("and so does ffmpeg's, which the profile is given")
            << QStringList{"-ss", "1,5", "-y", "-i", "c.mov", "c.jpg"} << "3 30/1 30/1 -1 p3"
            << "-" << -1.0 << "-" << true << QStringList{"plain", "progress 3", "whole -", "p3 0"}
            << QStringList{"-ss",
                           "1.5",
                           "-i",
                           "c.mov",
                           "-frames:v",
                           "1",
                           "-update",
                           "1",
                           "-q:v",
                           "2",
                           "-vf",
                           "crop=trunc(iw/2)*2:trunc(ih/2)*2," +
                               Q(SrgbFilter({"bt709", "pc", "bt709", "bt709", 1920}, "yuvj420p")),
                           "c.jpg"}
            << none;
        // Without -ss the moment is 0. Unlike Display P3, HLG is not kept.
        QTest::newRow("the still of an HLG video is sRGB")
            << QStringList{"-y", "-i", "c.mov", "c.jpg"} << "3 30/1 30/1 -1 hlg"
            << "-" << -1.0 << "-" << false
            << QStringList{"module picture", "c.mov", "0", "q 2", "even sides", "srgb"} << none << none;
        // Here -ss stands after -i, and -t and -vframes ask for more than one frame, yet one
        // picture is made. Its sides are left as they are, unlike those of the stills above.
        QTest::newRow("the preview frame")
            << QStringList{"-i", "a.mov",    "-y", "-ss", "00:01:02.5", "-t",
                           "1",  "-vframes", "10", "-f",  "mjpeg",      "0.jpg"}
            << "90 30/1 30/1 -1 sdr"
            << "-" << -1.0 << "-" << false
            << QStringList{"module picture", "a.mov", "62.5", "q 2", "any sides", "srgb"} << none << none;
        // The module has not declined here; the size in the command is enough to choose ffmpeg.
        QTest::newRow("a still at a size is ffmpeg's")
            << QStringList{"-ss", "1", "-i", "c.mov", "-s", "240x320", "c.jpg"} << "3 30/1 30/1 -1 sdr"
            << "-" << -1.0 << "-" << false << QStringList{"plain", "progress 3", "whole -", "p3 -"}
            << QStringList{"-ss",       "1",
                           "-i",        "c.mov",
                           "-s",        "240x320",
                           "-frames:v", "1",
                           "-update",   "1",
                           "-q:v",      "2",
                           "-vf",       "crop=trunc(iw/2)*2:trunc(ih/2)*2" + withSdr,
                           "c.jpg"}
            << none;

        // GIFs. What ffmpeg is told of a GIF whose frames our encoder
        // takes: its input, its frames' filter, PPM on the encoder's pipe.
        const auto toEncoder = [&](const QString& input, const QString& rate, const QString& size,
                                   const QString& colour) {
            // The rate goes in as text and is used twice, for closing breaks and for the frames'
            // filter, so it must be written just as the program writes it: "25/1" when taken from
            // the summary, "50" when worked out from packet times. An empty size means that none
            // was asked for. Sound, subtitles and data are turned off, leaving pictures alone on
            // the pipe.
            return QStringList{"-i",
                               input,
                               "-an",
                               "-sn",
                               "-dn",
                               "-vf",
                               gaps.arg(rate) + "," +
                                   Q(GifFramesFilter(size.toStdString(), rate.toStdString(),
                                                     SrgbSteps(ColourNamed(colour), "rgb24"))),
                               "-f",
                               "image2pipe",
                               "-c:v",
                               "ppm",
                               "pipe:4"};
        };
        // The command names no -loop, and the loop count is 0.
        QTest::newRow("a GIF alone: our encoder, its frames by the module")
            << QStringList{"-y", "-i", "a.mov", "-s", "80x60", "a.gif"} << "4 25/1 25/1 -1 sdr"
            << "-" << -1.0 << "-" << false << QStringList{"own gif",
                                                          "a.gif",
                                                          "fps 25",
                                                          "loop 0",
                                                          "module frames a.mov 80x60 25/1",
                                                          "explains no frames",
                                                          "progress 4",
                                                          "whole a.mov",
                                                          "p3 -"}
            << toEncoder("a.mov", "25/1", "80x60", "") << none;
        // Neither size nor loop is asked for, and the module has not declined; the p3 colours are
        // what differ from the row above in choosing who makes the frames.
        QTest::newRow("a GIF of wide colours: its frames by ffmpeg, which turns them")
            << QStringList{"-y", "-i", "a.mov", "a.gif"} << "2 30/1 30/1 -1 p3"
            << "-" << -1.0 << "-" << false << QStringList{"own gif",    "a.gif",         "fps 30",
                                                          "loop 0",     "ffmpeg frames", "explains no frames",
                                                          "progress 2", "whole a.mov",   "p3 -"}
            << toEncoder("a.mov", "30/1", "", "p3") << none;
        // An average rate of 0/0 gives no rate to use, and the base of 1000/1 is not taken for
        // one, so the times of the packets are asked for.
        QTest::newRow("a GIF of a recording that keeps no rate: the rate its packets keep")
            << QStringList{"-y", "-i", "a.webm", "a.gif"} << "2 1000/1 0/0 -1 sdr"
            << "-" << -1.0 << "-" << false << QStringList{"need packet times by module"} << none << none;
        // Packets 0.01 s apart make 100 a second, which is halved to 50. The "-loop 1" of the
        // command reaches the encoder's loop count.
        QTest::newRow("which is halved above 50 a second")
            << QStringList{"-y", "-i", "a.webm", "-loop", "1", "a.gif"} << "2 1000/1 0/0 -1 sdr"
            << "-" << -1.0 << "0 0.01 0.02 0.03 0.04 0.05" << false
            << QStringList{"own gif",    "a.gif",         "fps 50",
                           "loop 1",     "ffmpeg frames", "explains no frames",
                           "progress 2", "whole a.webm",  "p3 -"}
            << toEncoder("a.webm", "50", "", "") << none;
        // A second output rules out the GIF encoder of our own. 60 a second is halved to 30, the
        // size moves from -s into the palette filter, and "-loop 0" is added.
        QTest::newRow("GIFs beside another output: ffmpeg's palettes, at half of 60 a second")
            << QStringList{"-y", "-i", "a.mov", "b.mkv", "-s", "80x60", "c.gif"} << "2 60/1 60/1 -1 sdr"
            << "-" << -1.0 << "-" << false << QStringList{"plain", "progress 2", "whole a.mov", "p3 -"}
            << QStringList{"-i",
                           "a.mov",
                           "b.mkv",
                           Q("-vf"),
                           Q(GifFilter("80x60", "30", SrgbSteps(ColourNamed(""), "rgb24"))),
                           "-loop",
                           "0",
                           "c.gif"}
            << none;

        // Live Photo clips and joins.
        const QString fit = "scale=w='if(gte(iw,ih),min(iw,1920),-2)':h='if(gte(iw,ih),-2,min(ih,1920))'";
        // Expected of clips and joins alike. It keeps version stamps out of the file: the bitexact
        // flags, a fixed encoder name, and the removal of H.264 units of type 6, the SEI messages.
        const QStringList unstamped = {
            "-fflags",         "+bitexact",     "-flags:a", "+bitexact",
            "-metadata:s:v:0", "encoder=H.264", "-bsf:v",   "filter_units=remove_types=6"};
        // Expected of clips alone, not of the join. Passthrough keeps each frame at its own time,
        // and a timescale of 600 holds the usual rates exactly: a frame is 20 units at 30 a second
        // and 24 at 25.
        const QStringList timing{"-crf",
                                 "20",
                                 "-fps_mode",
                                 "passthrough",
                                 "-enc_time_base",
                                 "-1",
                                 "-movie_timescale",
                                 "600",
                                 "-video_track_timescale",
                                 "600"};
        // The select keeps frames 0, 2, 4 and so on, leaving 30 a second. An explicit -map ends
        // ffmpeg's own choice of streams, so the sound must be named too, and its "?" lets a video
        // without sound through. Progress is out of the 2 s asked for, not the 9 s of the input.
        // The fit filter turns 3840x2160 into 1920x1080.
        QTest::newRow("a clip of 60 a second keeps every other frame, of the moving track")
            << QStringList{"-ss", "1", "-t", "2", "-i", "a.mp4", "b.mov"} << "9 60/1 60/1 1 sdr"
            << "-" << -1.0 << "-" << false << QStringList{"plain", "progress 2", "whole -", "p3 -"}
            << QStringList{"-ss", "1", "-t", "2", "-i", "a.mp4"} + timing +
                   QStringList{"-vf", "select=not(mod(n\\,2)),crop=trunc(iw/2)*2:trunc(ih/2)*2," + fit +
                                          ",format=yuv420p|yuvj420p"} +
                   unstamped + QStringList{"-map", "0:1", "-map", "0:a:0?", "b.mov"}
            << none;
        // The colour filter takes the place of the plain format step, and the four tags say what
        // the pixels have become; without them a player could not tell. With stream -1 there is no
        // -map.
        QTest::newRow("a clip of HLG becomes BT.709, tagged so")
            << QStringList{"-ss", "1", "-t", "2", "-i", "a.mp4", "b.mov"} << "9 30/1 30/1 -1 hlg"
            << "-" << -1.0 << "-" << false << QStringList{"plain", "progress 2", "whole -", "p3 -"}
            << QStringList{"-ss", "1", "-t", "2", "-i", "a.mp4"} + timing +
                   QStringList{"-vf", "crop=trunc(iw/2)*2:trunc(ih/2)*2," + fit + "," +
                                          Q(SrgbFilter(ColourNamed("hlg"), "yuv420p"))} +
                   unstamped +
                   QStringList{"-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709",
                               "-color_range",     "tv",    "b.mov"}
            << none;
        // A -vf in the command stops the crop, the fit, the colour conversion and so the BT.709
        // tags as well. The timing and the unstamping are still added, since they do not touch the
        // picture.
        QTest::newRow("a clip of HLG with a filter of its own is left as asked")
            << QStringList{"-ss", "1", "-t", "2", "-i", "a.mp4", "-vf", "hflip", "b.mov"}
            << "9 30/1 30/1 -1 hlg"
            << "-" << -1.0 << "-" << false << QStringList{"plain", "progress 2", "whole -", "p3 -"}
            << QStringList{"-ss", "1", "-t", "2", "-i", "a.mp4", "-vf", "hflip"} + timing + unstamped +
                   QStringList{"b.mov"}
            << none;
        // "-safe 0" is put before -i because ffmpeg's concat reader otherwise refuses lists that
        // name files by absolute path.
        QTest::newRow("a join, as asked")
            << QStringList{"-y", "-f", "concat", "-i", "/o/l.txt", "/o/output.mov"} << "12 30/1 30/1 -1 sdr"
            << "-" << -1.0 << "-" << false << QStringList{"plain", "progress 12", "whole -", "p3 -"}
            << QStringList{"-f", "concat", "-safe", "0", "-i", "/o/l.txt"} + unstamped +
                   QStringList{"/o/output.mov"}
            << none;
    }
    // Turns a row into facts, plans its command, chooses a route and compares that in words. Facts
    // a row marks as unknown are left unset, since that is what makes the chooser ask for them.
    void choosesARoute() {
        QFETCH(QStringList, args);
        QFETCH(QString, summary);
        QFETCH(QString, packets);
        QFETCH(double, start);
        QFETCH(QString, times);
        QFETCH(bool, declined);
        QFETCH(QStringList, route);
        QFETCH(QStringList, ffmpeg);
        QFETCH(QStringList, second);
        InputFacts facts;
        facts.summary = SummaryOf(summary);
        // Only "-" means not known; an empty text would set the packets to a known, empty list.
        if (packets != "-")
            facts.packets = PacketLines(packets);
        // A start of 0 is a known one, so the test is for zero or more; -1 leaves it unset.
        if (start >= 0)
            facts.startTime = start;
        if (times != "-") {
            std::vector<double> list;
            for (const QString& t : times.split(' ', Qt::SkipEmptyParts))
                list.push_back(t.toDouble());
            facts.packetTimes = list;
        }
        facts.moduleDeclined = declined;
        const Plan plan = PlanConversion(Std(args));
        const Described chosen = Describe(ChooseRoute(plan, facts));
        // A failed QCOMPARE ends the run of the row, so the route comes first: a wrong choice is
        // then reported as such and not as a long difference in arguments.
        QCOMPARE(chosen.route, route);
        QCOMPARE(chosen.ffmpeg, ffmpeg);
        QCOMPARE(chosen.second, second);
        // The plan itself is left as it was: a route declined is chosen again from it.
        QCOMPARE(ToQt(FfmpegArguments(plan)), ToQt(FfmpegArguments(PlanConversion(Std(args)))));
    }
};

// The main function made here has a QCoreApplication only, so the test needs no display.
QTEST_GUILESS_MAIN(TestRoute)
#include "tst_route.moc"
