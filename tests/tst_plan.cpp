// Report.exe's planning, on its own: how the program's command lines become
// ffmpeg's arguments, and how a concat list's paths are read. Pure: no file
// is read and nothing runs.
#include "TestSupport.h"
#include "plan/Plan.h"

#include <QCoreApplication>
#include <QTest>

using converter::PlanConversion;

namespace {

std::vector<std::string> Std(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& s : list)
        out.push_back(s.toStdString());
    return out;
}

QStringList ToQt(const std::vector<std::string>& list) {
    QStringList out;
    for (const std::string& s : list)
        out << QString::fromStdString(s);
    return out;
}

} // namespace

class TestPlan : public QObject {
    Q_OBJECT

private slots:
    void translatesArguments_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("ffmpeg");
        // Outputs are written under temporary names that exist already: always "-y".
        const QStringList quiet{"-hide_banner", "-nostdin", "-nostats", "-loglevel", "error", "-y"};
        // A clip keeps its source's look, in the one H.264 that phones play.
        const QStringList clip{"-crf", "20", "-vf",
                               "crop=trunc(iw/2)*2:trunc(ih/2)*2,format=yuv420p|yuvj420p"};
        QTest::newRow("comma times") << QStringList{"-ss", "7,5", "-t", "3", "-y", "-i", "in.mp4", "out.mov"}
                                     << quiet + QStringList{"-ss", "7.5", "-t", "3", "-i", "in.mp4"} + clip +
                                            QStringList{"out.mov"};
        QTest::newRow("negative start reads from the beginning")
            << QStringList{"-ss", "-2.5", "-t", "3", "-y", "-i", "in.mp4", "out.mov"}
            << quiet + QStringList{"-t", "3", "-i", "in.mp4"} + clip + QStringList{"out.mov"};
        QTest::newRow("negative comma start")
            << QStringList{"-ss", "-0,75", "-t", "3", "-i", "in.mp4", "out.mov"}
            << quiet + QStringList{"-t", "3", "-i", "in.mp4"} + clip + QStringList{"out.mov"};
        QTest::newRow("a clip's own quality and filter are kept")
            << QStringList{"-ss", "1", "-t", "3", "-i", "in.mp4", "-crf", "30", "-vf", "hflip", "out.mov"}
            << quiet + QStringList{"-ss",  "1",  "-t",  "3",     "-i",     "in.mp4",
                                   "-crf", "30", "-vf", "hflip", "out.mov"};
        QTest::newRow("still gets one frame, at high quality")
            << QStringList{"-ss", "1,5", "-y", "-i", "c.mov", "c.jpg"}
            << quiet + QStringList{"-ss",       "1.5", "-i",      "c.mov",
                                   "-frames:v", "1",   "-update", "1",
                                   "-q:v",      "2",   "-vf",     "crop=trunc(iw/2)*2:trunc(ih/2)*2",
                                   "c.jpg"};
        QTest::newRow("mjpeg preview frame unchanged")
            << QStringList{"-i",       "a.mov",    "-y", "-ss", "00:00:00", "-t",
                           "00:00:01", "-vframes", "10", "-f",  "mjpeg",    "0.jpg"}
            << quiet + QStringList{"-i",       "a.mov", "-ss", "00:00:00", "-t",   "00:00:01",
                                   "-vframes", "10",    "-f",  "mjpeg",    "0.jpg"};
        QTest::newRow("screenshots one a second")
            << QStringList{"-y", "-i", "a.mov", "-r", "1", "s%d.jpg"}
            << quiet + QStringList{"-i", "a.mov", "-vf", "fps=1:round=up", "s%d.jpg"};
        QTest::newRow("a % in the screenshots' folder stands for itself")
            << QStringList{"-y", "-i", "a.mov", "-r", "1", "/t/50%done/s%d.jpg"}
            << quiet + QStringList{"-i", "a.mov", "-vf", "fps=1:round=up", "/t/50%%done/s%d.jpg"};
        QTest::newRow("concat may name absolute paths")
            << QStringList{"-y", "-f", "concat", "-i", "/o/l.txt", "/o/output.mov"}
            << quiet + QStringList{"-f", "concat", "-safe", "0", "-i", "/o/l.txt", "/o/output.mov"};
        QTest::newRow("anything else unchanged")
            << QStringList{"-i", "a.wav", "-ar", "8000", "b.wav"}
            << quiet + QStringList{"-i", "a.wav", "-ar", "8000", "b.wav"};
    }
    void translatesArguments() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, ffmpeg);
        QCOMPARE(ToQt(PlanConversion(Std(args)).ffmpegArgs), ffmpeg);
    }

    void readsConcatListsAsFfmpegDoes() {
        const std::string list =
            "file '/a/b c.mov'\r\nfile '/a/Tom'\\''s.mov'\nffconcat version 1.0\nfile x.mov\n";
        QCOMPARE(ToQt(converter::ConcatListPaths(list)),
                 QStringList({"/a/b c.mov", "/a/Tom's.mov", "x.mov"}));
    }
};

QUORVANE_TEST_MAIN(TestPlan, QCoreApplication)
#include "tst_plan.moc"
