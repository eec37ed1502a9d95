// The colours of every picture the converter makes, measured against a
// chart of known values: the 24 patches of a colour checker, filmed as
// phones film them (BT.709 SDR, Display P3 as iPhones tag it, HLG and PQ
// BT.2020 in 10 bits), each coded here from the chart's sRGB values with
// the standards' own transfer functions. Each output is read as its readers
// read it (a JPEG as BT.601 at full range, a GIF as sRGB) and every patch
// is compared with the chart in CIEDE2000.
#include "TestSupport.h"
#include "core/Commands.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace {

// The chart, in sRGB as its maker gives it, row by row.
constexpr std::array<std::array<int, 3>, 24> Patches = {{
    {115, 82, 68},   {194, 150, 130}, {98, 122, 157},  {87, 108, 67},   {133, 128, 177}, {103, 189, 170},
    {214, 126, 44},  {80, 91, 166},   {193, 90, 99},   {94, 60, 108},   {157, 188, 64},  {224, 163, 46},
    {56, 61, 150},   {70, 148, 73},   {175, 54, 60},   {231, 199, 31},  {187, 86, 149},  {8, 133, 161},
    {243, 243, 242}, {200, 200, 200}, {160, 160, 160}, {122, 122, 121}, {85, 85, 85},    {52, 52, 52},
}};
constexpr int Side = 40; // a patch's side in pixels: six across, four down
constexpr int Width = 6 * Side;
constexpr int Height = 4 * Side;

using Rgb = std::array<double, 3>;

Rgb Multiply(const double m[3][3], const Rgb& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
            m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// Linear BT.709 (sRGB) primaries into Display P3's and into BT.2020's
// (both D65), as their chromaticities give them.
constexpr double ToP3[3][3] = {
    {0.822462, 0.177538, 0.000000}, {0.033194, 0.966806, 0.000000}, {0.017083, 0.072397, 0.910520}};
constexpr double To2020[3][3] = {
    {0.627404, 0.329283, 0.043313}, {0.069097, 0.919540, 0.011362}, {0.016391, 0.088013, 0.895595}};

double HlgOetf(double e) {
    const double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * std::log(4 * a);
    return e <= 1.0 / 12 ? std::sqrt(3 * e) : a * std::log(12 * e - b) + c;
}

double PqInverseEotf(double nits) {
    const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
                 c3 = 2392.0 / 4096 * 32;
    const double y = std::pow(std::max(0.0, nits) / 10000, m1);
    return std::pow((c1 + c2 * y) / (1 + c3 * y), m2);
}

// The signal of a patch in each kind: R'G'B' from 0 to 1, and the matrix's
// luma weights (kr, kb) it is coded with. The chart's values are what a
// display shows (through BT.1886's 2.4), the SDR white at 203 cd/m² in HDR.
struct Coding {
    double kr = 0, kb = 0;
    int bits = 8;
    std::function<Rgb(const Rgb& srgb)> signal;
    QStringList tags;
    // Full range (every code value, as an iPhone writes its video), else limited.
    bool full = false;
};

Coding CodingOf(const QString& kind) {
    const auto display = [](const Rgb& srgb) {
        return Rgb{std::pow(srgb[0], 2.4), std::pow(srgb[1], 2.4), std::pow(srgb[2], 2.4)};
    };
    const auto gamma = [](const Rgb& linear) {
        Rgb out;
        for (int i = 0; i < 3; ++i)
            out[i] = std::pow(std::clamp(linear[i], 0.0, 1.0), 1 / 2.4);
        return out;
    };
    Coding c;
    if (kind == "untagged") {
        // No tags at all: BT.601 below 720 lines, BT.709 from there up, as
        // players take it.
        c = {0.299, 0.114, 8, [](const Rgb& srgb) { return srgb; }, {}};
    } else if (kind == "untagged HD") {
        c = {0.2126, 0.0722, 8, [](const Rgb& srgb) { return srgb; }, {}};
    } else if (kind == "sdr") {
        c = {0.2126,
             0.0722,
             8,
             [](const Rgb& srgb) { return srgb; },
             {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"}};
    } else if (kind == "p3" || kind == "p3 full") {
        // As an iPhone tags its SDR video: P3 primaries, BT.709's transfer,
        // and (a Live Photo's movie) full range.
        c = {0.2126,
             0.0722,
             8,
             [=](const Rgb& srgb) { return gamma(Multiply(ToP3, display(srgb))); },
             {"-colorspace", "bt709", "-color_primaries", "smpte432", "-color_trc", "bt709"},
             kind == "p3 full"};
    } else if (kind == "hlg") {
        c = {0.2627,
             0.0593,
             10,
             [=](const Rgb& srgb) {
                 // Display light in cd/m², then HLG's inverse OOTF (a 1000
                 // cd/m² display, system gamma 1.2) and its OETF.
                 const Rgb fd = Multiply(To2020, display(srgb));
                 const double yd = 0.2627 * fd[0] + 0.6780 * fd[1] + 0.0593 * fd[2];
                 const double ys = std::pow(std::max(1e-9, yd * 203 / 1000), 1 / 1.2);
                 Rgb e;
                 for (int i = 0; i < 3; ++i)
                     e[i] = HlgOetf(fd[i] * 203 / 1000 / std::pow(ys, 1.2 - 1));
                 return e;
             },
             {"-colorspace", "bt2020nc", "-color_primaries", "bt2020", "-color_trc", "arib-std-b67"}};
    } else {
        c = {0.2627,
             0.0593,
             10,
             [=](const Rgb& srgb) {
                 const Rgb fd = Multiply(To2020, display(srgb));
                 return Rgb{PqInverseEotf(fd[0] * 203), PqInverseEotf(fd[1] * 203),
                            PqInverseEotf(fd[2] * 203)};
             },
             {"-colorspace", "bt2020nc", "-color_primaries", "bt2020", "-color_trc", "smpte2084"}};
    }
    return c;
}

// Writes two seconds of the chart in the kind's coding, 4:2:0 in its range,
// each patch side pixels wide.
bool MakeChart(const QString& kind, const QString& path, int side) {
    const Coding c = CodingOf(kind);
    const int width = 6 * side, height = 4 * side;
    const int max = (1 << c.bits) - 1;
    const double scale = double(1 << (c.bits - 8));
    std::vector<uint16_t> y(size_t(width) * height), u(size_t(width / 2) * (height / 2)), v(u.size());
    for (int p = 0; p < 24; ++p) {
        const Rgb srgb = {Patches[p][0] / 255.0, Patches[p][1] / 255.0, Patches[p][2] / 255.0};
        const Rgb e = c.signal(srgb);
        const double luma = c.kr * e[0] + (1 - c.kr - c.kb) * e[1] + c.kb * e[2];
        const double cb = (e[2] - luma) / (2 * (1 - c.kb));
        const double cr = (e[0] - luma) / (2 * (1 - c.kr));
        const auto code = [&](double value, double offset, double range) {
            return uint16_t(std::clamp(std::lround((offset + range * value) * scale), 0L, long(max)));
        };
        const int px = (p % 6) * side, py = (p / 6) * side;
        for (int j = 0; j < side; ++j) {
            for (int i = 0; i < side; ++i)
                y[size_t(py + j) * width + px + i] = c.full ? code(luma, 0, 255) : code(luma, 16, 219);
        }
        for (int j = 0; j < side / 2; ++j) {
            for (int i = 0; i < side / 2; ++i) {
                const size_t at = size_t(py / 2 + j) * (width / 2) + px / 2 + i;
                u[at] = code(cb, 128, c.full ? 255 : 224);
                v[at] = code(cr, 128, c.full ? 255 : 224);
            }
        }
    }
    QByteArray frame;
    for (const std::vector<uint16_t>* plane : {&y, &u, &v}) {
        for (const uint16_t value : *plane) {
            if (c.bits == 8) {
                frame += char(value);
            } else {
                frame += char(value & 0xFF);
                frame += char(value >> 8);
            }
        }
    }
    const QString raw = path + ".yuv";
    QByteArray frames;
    for (int i = 0; i < 20; ++i)
        frames += frame;
    WriteAll(raw, frames);
    const bool hdr = c.bits == 10;
    // HDR and a full-range chart in HEVC, as phones film them (the full
    // one in a QuickTime movie whose colr box, like an iPhone's, leaves the
    // range to the stream).
    const QStringList encoder =
        hdr || c.full
            ? QStringList{"-c:v", "libx265", "-x265-params", "lossless=1:log-level=error", "-tag:v", "hvc1"}
            : QStringList{"-c:v", "libx264", "-qp", "0"};
    const bool made =
        RunFfmpeg(QStringList{"-f", "rawvideo", "-pix_fmt", hdr ? "yuv420p10le" : "yuv420p", "-s",
                              QStringLiteral("%1x%2").arg(width).arg(height), "-r", "10", "-i", raw} +
                  encoder + c.tags + QStringList{"-color_range", c.full ? "pc" : "tv", path});
    QFile::remove(raw);
    return made;
}

// CIE L*a*b* (D65) of an sRGB colour, 0..255 each.
Rgb LabOf(const Rgb& srgb) {
    const auto linear = [](double c) {
        c /= 255;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double r = linear(srgb[0]), g = linear(srgb[1]), b = linear(srgb[2]);
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    const auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

// CIEDE2000, as Sharma, Wu and Dalal give it.
double DeltaE2000(const Rgb& lab1, const Rgb& lab2) {
    const double pi = 3.14159265358979323846;
    const auto deg = [&](double r) { return r * 180 / pi; };
    const auto rad = [&](double d) { return d * pi / 180; };
    const double c1 = std::hypot(lab1[1], lab1[2]), c2 = std::hypot(lab2[1], lab2[2]);
    const double cm = (c1 + c2) / 2;
    const double g = 0.5 * (1 - std::sqrt(std::pow(cm, 7) / (std::pow(cm, 7) + std::pow(25.0, 7))));
    const double a1 = (1 + g) * lab1[1], a2 = (1 + g) * lab2[1];
    const double cp1 = std::hypot(a1, lab1[2]), cp2 = std::hypot(a2, lab2[2]);
    const auto hue = [&](double b, double a) {
        if (a == 0 && b == 0)
            return 0.0;
        double h = deg(std::atan2(b, a));
        return h < 0 ? h + 360 : h;
    };
    const double h1 = hue(lab1[2], a1), h2 = hue(lab2[2], a2);
    const double dl = lab2[0] - lab1[0], dc = cp2 - cp1;
    double dh = 0;
    if (cp1 * cp2 != 0) {
        dh = h2 - h1;
        if (dh > 180)
            dh -= 360;
        else if (dh < -180)
            dh += 360;
    }
    const double dH = 2 * std::sqrt(cp1 * cp2) * std::sin(rad(dh / 2));
    const double lm = (lab1[0] + lab2[0]) / 2, cpm = (cp1 + cp2) / 2;
    double hm = h1 + h2;
    if (cp1 * cp2 != 0) {
        if (std::fabs(h1 - h2) <= 180)
            hm = (h1 + h2) / 2;
        else
            hm = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
    }
    const double t = 1 - 0.17 * std::cos(rad(hm - 30)) + 0.24 * std::cos(rad(2 * hm)) +
                     0.32 * std::cos(rad(3 * hm + 6)) - 0.20 * std::cos(rad(4 * hm - 63));
    const double dTheta = 30 * std::exp(-std::pow((hm - 275) / 25, 2));
    const double rc = 2 * std::sqrt(std::pow(cpm, 7) / (std::pow(cpm, 7) + std::pow(25.0, 7)));
    const double sl = 1 + 0.015 * std::pow(lm - 50, 2) / std::sqrt(20 + std::pow(lm - 50, 2));
    const double sc = 1 + 0.045 * cpm, sh = 1 + 0.015 * cpm * t;
    const double rt = -std::sin(rad(2 * dTheta)) * rc;
    return std::sqrt(std::pow(dl / sl, 2) + std::pow(dc / sc, 2) + std::pow(dH / sh, 2) +
                     rt * (dc / sc) * (dH / sh));
}

// The mean and the largest CIEDE2000 of the picture's patches (the middle
// of each, clear of its edges) against the chart; the picture may be the
// chart at any size.
std::pair<double, double> ChartDifference(const QImage& picture, QString* worst = nullptr) {
    double sum = 0, most = 0;
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const double sx = double(image.width()) / Width, sy = double(image.height()) / Height;
    for (int p = 0; p < 24; ++p) {
        Rgb mean{0, 0, 0};
        int n = 0;
        for (int j = Side / 4; j < Side * 3 / 4; ++j) {
            for (int i = Side / 4; i < Side * 3 / 4; ++i) {
                const QRgb c = image.pixel(int(((p % 6) * Side + i) * sx), int(((p / 6) * Side + j) * sy));
                mean[0] += qRed(c);
                mean[1] += qGreen(c);
                mean[2] += qBlue(c);
                ++n;
            }
        }
        for (double& m : mean)
            m /= n;
        const Rgb chart = {double(Patches[p][0]), double(Patches[p][1]), double(Patches[p][2])};
        const double d = DeltaE2000(LabOf(chart), LabOf(mean));
        sum += d;
        if (d > most) {
            most = d;
            if (worst)
                *worst = QStringLiteral("patch %1: %2,%3,%4 for %5,%6,%7")
                             .arg(p + 1)
                             .arg(qRound(mean[0]))
                             .arg(qRound(mean[1]))
                             .arg(qRound(mean[2]))
                             .arg(chart[0])
                             .arg(chart[1])
                             .arg(chart[2]);
        }
    }
    return {sum / 24, most};
}

} // namespace

class TestColour : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;

    QString chart(const QString& kind) {
        // The HD chart 1080x720, the others 240x160.
        return SharedClip("chart " + kind + (kind == "p3 full" ? ".mov" : ".mp4"), [&](const QString& path) {
            return MakeChart(kind, path, kind.endsWith(" HD") ? 180 : Side);
        });
    }

private slots:
    // The chart's own coding, read back through ffmpeg's plain conversion
    // of the SDR one: the test's writer and reader agree.
    void chartIsWhatItSays() {
        QTemporaryDir out;
        const QString png = out.filePath("frame.png");
        QVERIFY(RunFfmpeg({"-i", chart("sdr"), "-frames:v", "1", "-vf",
                           "scale=in_color_matrix=bt709:in_range=tv,format=rgb24", png}));
        const auto [mean, most] = ChartDifference(QImage(png));
        QVERIFY2(mean < 0.5 && most < 1.5, qPrintable(QStringLiteral("%1 / %2").arg(mean).arg(most)));
    }

    // Every picture of every kind of source, by the converter with its
    // pictures module and with ffmpeg alone.
    void picturesShowTheChartsColours_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("module");
        QTest::addColumn<double>("meanAtMost");
        for (const char* kind : {"sdr", "untagged", "untagged HD", "p3", "p3 full", "hlg", "pq"}) {
            const bool hdr = QByteArray(kind) == "hlg" || QByteArray(kind) == "pq";
            for (const bool module : {true, false}) {
                const char* way = module ? "module" : "ffmpeg alone";
                QTest::addRow("%s, GIF, %s", kind, way) << kind << "gif" << module << (hdr ? 3.0 : 2.0);
                QTest::addRow("%s, pictures a second, %s", kind, way)
                    << kind << "seconds" << module << (hdr ? 3.0 : 1.5);
            }
            QTest::addRow("%s, still", kind) << kind << "still" << true << (hdr ? 3.0 : 1.5);
            // The Live Photo clip, as a player shows it by its tags (an
            // untagged source's clip is as untagged as it).
            if (!QByteArray(kind).startsWith("untagged"))
                QTest::addRow("%s, clip", kind) << kind << "clip" << true << (hdr ? 3.0 : 1.5);
            QTest::addRow("%s, preview frame", kind) << kind << "preview" << true << (hdr ? 3.0 : 1.5);
        }
    }
    void picturesShowTheChartsColours() {
        QFETCH(QString, kind);
        QFETCH(QString, output);
        QFETCH(bool, module);
        QFETCH(double, meanAtMost);
        const QString source = chart(kind);
        QVERIFY(!source.isEmpty());
        QTemporaryDir out;
        const QString converter = module ? Converter() : ConverterAlone(out);
        QVERIFY(!converter.isEmpty());
        QStringList args;
        QString picture;
        if (output == "gif") {
            picture = out.filePath("chart.gif");
            args = {"-y", "-i", source, picture};
        } else if (output == "seconds") {
            args = {"-y", "-i", source, "-r", "1", out.filePath("shot%d.jpg")};
            picture = out.filePath("shot1.jpg");
        } else if (output == "clip") {
            picture = out.filePath("shown.png");
            args = {"-ss", "0", "-t", "1.5", "-y", "-i", source, out.filePath("ouput.mov")};
        } else if (output == "still") {
            picture = out.filePath("still.jpg");
            args = {"-ss", "0.5", "-y", "-i", source, picture};
        } else {
            picture = out.filePath("0.jpg");
            args = {"-i",       source,     "-y", "-ss", "00:00:00", "-t",
                    "00:00:01", "-vframes", "10", "-f",  "mjpeg",    picture};
        }
        QString errors;
        int code = -1;
        errors = RunTool(converter, args, &code);
        QVERIFY2(code == 0, qPrintable(errors));
        if (output == "clip") {
            // 8-bit 4:2:0 as a phone's Live Photo movie; an HDR source's
            // tone mapped into BT.709, another's with its own colours.
            const QString tags = RunTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                     "stream=pix_fmt,color_primaries,color_transfer", "-of",
                                                     "csv=p=0", out.filePath("ouput.mov")})
                                     .trimmed();
            // (ffprobe writes the transfer before the primaries.)
            // A full-range source's clip stays full range, as the phone's own movie is.
            QCOMPARE(tags, QStringLiteral("%1,bt709,%2")
                               .arg(kind == "p3 full" ? "yuvj420p" : "yuv420p",
                                    kind.startsWith("p3") ? "smpte432" : "bt709"));
            // Into linear light and BT.709's primaries as the frames' tags say, then shown.
            QVERIFY(RunFfmpeg({"-ss", "0.5", "-i", out.filePath("ouput.mov"), "-frames:v", "1", "-vf",
                               "zscale=t=linear:npl=203,format=gbrpf32le,zscale=p=bt709:t=bt709,format=rgb24",
                               picture}));
        }
        QImage image(picture);
        QVERIFY2(!image.isNull(), qPrintable(picture));
        // A still of Display P3 keeps it, and says so in its colour profile,
        // which a reader that manages colours turns into sRGB; every other
        // picture is sRGB already.
        if (output != "clip")
            QCOMPARE(image.colorSpace().isValid(), output == "still" && kind.startsWith("p3"));
        if (output == "still" && kind.startsWith("p3")) {
            QCOMPARE(image.colorSpace().primaries(), QColorSpace::Primaries::DciP3D65);
            image.convertToColorSpace(QColorSpace::SRgb);
        }
        QString worst;
        const auto [mean, most] = ChartDifference(image, &worst);
        QVERIFY2(mean <= meanAtMost && most <= 8,
                 qPrintable(QStringLiteral("mean %1, worst %2 (%3)").arg(mean).arg(most).arg(worst)));
    }
};

QUORVANE_TEST_MAIN(TestColour, QCoreApplication)
#include "tst_colour.moc"
