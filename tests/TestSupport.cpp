#include "TestSupport.h"

#include "core/Platform/CommandLine.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <QTransform>

#include <unistd.h>

// A file that cannot be opened reads as empty, just like one with nothing in it.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// By default a failed QVERIFY2 marks the test as failed but returns only from this function, so
// the caller runs on.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(bytes);
}

// The callers append a file name directly, so the defined path has to end with a slash.
QString BinDir() {
    return QStringLiteral(QUORVANE_BIN_DIR);
}

// Makes each clip once per process and hands out the same path afterwards. The name alone is the
// key: a second call with the same name and another make gets the first clip. A failed clip is not
// remembered, so the next call tries again. The folder goes when the process ends, so tests must
// not change or keep the files.
QString SharedClip(const QString& name, const std::function<bool(const QString& path)>& make) {
    static QTemporaryDir folder;
    static QHash<QString, QString> made;
    if (const auto it = made.constFind(name); it != made.constEnd())
        return *it;
    const QString path = folder.filePath(name);
    if (!make(path)) {
        QTest::qFail(qPrintable(QStringLiteral("the clip %1 could not be made").arg(name)), __FILE__,
                     __LINE__);
        return {};
    }
    made.insert(name, path);
    return path;
}

void WriteStandInConverter(const QString& path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The script takes a mode, a log file, a label for its log lines, and a file. "deaf" ignores
    // SIGTERM for about 1200 x 0.1 = 120 seconds, "until" waits for the file to exist, and "half"
    // reports 50 percent before waiting the same way. Any other mode is a time for sleep, after
    // which the file, if given, is written. "fail" logs its own end line because it exits before
    // the common one.
    f.write("#!/bin/sh\n"
            "echo \"start $3\" >> \"$2\"\n"
            "case \"$1\" in\n"
            "deaf)\n"
            "  trap '' TERM\n"
            "  for _ in $(seq 1200); do sleep 0.1; done ;;\n"
            "until)\n"
            "  while [ ! -e \"$4\" ]; do sleep 0.02; done ;;\n"
            "fail)\n"
            "  echo \"reading the input\" >&2\n"
            "  echo \"$4 was not made: the input is broken\" >&2\n"
            "  echo \"end $3\" >> \"$2\"\n"
            "  exit 1 ;;\n"
            "half)\n"
            "  echo percent=50 > \"$QUORVANE_PROGRESS_FILE\"\n"
            "  while [ ! -e \"$4\" ]; do sleep 0.02; done ;;\n"
            "*)\n"
            "  sleep \"$1\"\n"
            "  if [ -n \"$4\" ]; then printf made > \"$4\"; fi ;;\n"
            "esac\n"
            "echo \"end $3\" >> \"$2\"\n");
    // Closing writes out the buffered text, and Linux refuses to run a file that is still open for
    // writing.
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Gives one process number per line, or "" when there are no children. pgrep never lists itself,
// though it runs as a child too.
QString OwnChildren() {
    return RunTool(QStringLiteral("pgrep"), {QStringLiteral("-P"), QString::number(::getpid())}).trimmed();
}

SmallDisk::SmallDisk(int kilobytes) {
    // Mounting needs root; for any other user no disk is made.
    if (::geteuid() != 0)
        return;
    int code = -1;
    RunTool(QStringLiteral("mount"),
            {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
             QStringLiteral("size=%1k").arg(kilobytes), QStringLiteral("tmpfs"), m_dir.path()},
            &code);
    m_mounted = code == 0;
}

// The body runs before the members are destroyed, so the disk is unmounted while m_dir still
// exists.
SmallDisk::~SmallDisk() {
    if (m_mounted)
        QProcess::execute(QStringLiteral("umount"), {m_dir.path()});
}

void SmallDisk::fill() const {
    QFile filler(m_dir.path() + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QByteArray block(4096, 'x');
    // QFile buffers its writes, so a full disk may only show when flush fails.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
}

QStringList ReadLines(const QString& path) {
    if (!QFile::exists(path))
        return {};
    return QString::fromUtf8(ReadAll(path)).split(u'\n', Qt::SkipEmptyParts);
}

QString Converter() {
    return BinDir() + QStringLiteral("Report.exe");
}

LivePhotoTarget MakeAdvancedPair(const QString& video, const QString& folder, const QString& start,
                                 const QString& end, const QString& photo) {
    const LivePhotoTarget pair = LivePhotoTargetFor(1, QString(), folder);
    // QCOMPARE returns without a value when it fails, which this function cannot do, so it sits in
    // a lambda. By default a failing line therefore marks the test as failed, and the remaining
    // lines still run.
    for (const QString& line : AdvancedLivePhotoCommands(BinDir(), video, start, end, photo, pair))
        [&] { QCOMPARE(RunConverterLine(line), 0); }();
    return pair;
}

// QFile::copy does not overwrite, so a second call with the same folder gives "", as does any
// other failure.
QString ConverterAlone(const QTemporaryDir& out) {
    const QString alone = out.filePath("alone/Report.exe");
    return QDir().mkpath(out.filePath("alone")) && QFile::copy(Converter(), alone) ? alone : QString();
}

// Puts scripts named ffmpeg and ffprobe, which do nothing but exit with 3, ahead of the real
// tools. The converter's exit code comes back, or -1 when it could not start or crashed.
int RunWithFailingFfmpeg(const QStringList& args, const QString& scratch) {
    const QString tools = scratch + QStringLiteral("/failing tools");
    QDir().mkpath(tools);
    for (const QString tool : {"ffmpeg", "ffprobe"}) {
        WriteAll(tools + u'/' + tool, "#!/bin/sh\nexit 3\n");
        QFile::setPermissions(tools + u'/' + tool, QFile::ReadOwner | QFile::ExeOwner);
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The search takes the first match, so the scripts win, while all other programs are still
    // found in the rest of the path.
    env.insert("PATH", tools + u':' + env.value("PATH"));
    p.setProcessEnvironment(env);
    p.start(Converter(), args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    if (p.exitCode() != 0)
        qWarning("%s", p.readAllStandardError().constData());
    return p.exitCode();
}

QList<ShownFrame> GifFrames(const QString& gif) {
    QList<ShownFrame> frames;
    if (const QString problems = StrictGifProblems(gif); !problems.isEmpty()) {
        qWarning("%s: %s", qPrintable(gif), qPrintable(problems));
        return frames;
    }
    QImageReader reader(gif);
    int elapsed = 0; // in milliseconds
    for (QImage picture; reader.read(&picture);) {
        // After a read, nextImageDelay is the time this picture stays up, so it is added only
        // after the frame has its own start. Delays of 40 ms give starts of 0, 0.04 and 0.08 s.
        frames.append({picture, elapsed / 1000.0, reader.nextImageDelay()});
        elapsed += reader.nextImageDelay();
    }
    return frames;
}

// Gives "" when every frame fits, and so for an empty list too: GifFrames returns one for a broken
// GIF, so check the count as well. TimeShown wraps at 12 s, so the frames have to lie before that.
QString FrameOffItsMoment(const QList<ShownFrame>& frames, QSize size, int fps, int rotate) {
    for (const ShownFrame& frame : frames) {
        if (frame.picture.size() != size)
            return QStringLiteral("the frame at %1 s is %2x%3")
                .arg(frame.at)
                .arg(frame.picture.width())
                .arg(frame.picture.height());
        // The size is compared as stored, but the time is read from the top half, so the picture
        // is turned upright first.
        const double shown = TimeShown(frame.picture.transformed(QTransform().rotate(rotate)));
        // One frame's length plus 0.03 s is allowed; at 25 fps that is 0.07 s.
        if (qAbs(shown - frame.at) > 1.0 / fps + 0.03)
            return QStringLiteral("the frame at %1 s shows %2 s").arg(frame.at).arg(shown);
    }
    return {};
}

bool DropWebmFrameDurations(const QString& path) {
    QByteArray bytes = ReadAll(path);
    // These three bytes are the Matroska ID of DefaultDuration; only its first occurrence is
    // replaced.
    const qsizetype at = bytes.indexOf(QByteArray::fromHex("23E383"));
    if (at < 0 || at + 4 > bytes.size())
        return false;
    // Three ID bytes, one size byte and the contents; the size byte's top bit only marks its
    // length. A size byte of 0x84 gives 4 + 4 = 8.
    const int length = 4 + (uchar(bytes[at + 3]) & 0x7f);
    QByteArray padding(length, '\0');
    // The element becomes a Void element (0xEC) of the same length, so no offset or enclosing size
    // in the file changes. For 8 bytes that is EC, 86 and six zeros.
    padding[0] = char(0xEC);
    padding[1] = char(0x80 | (length - 2));
    bytes.replace(at, length, padding);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

namespace {
int RunWithErrors(const QString& program, const QStringList& args, QString* errors) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(-1)) {
        QTest::qFail(qPrintable(program + QStringLiteral(" did not run to its end")), __FILE__, __LINE__);
        return -1;
    }
    if (errors)
        *errors = QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}
} // namespace

int RunConverterLine(const QString& line, QString* errors) {
    const SplitCommand cmd = SplitCommandLine(line, BinDir() + QStringLiteral("Report.exe"));
    return RunWithErrors(cmd.program, cmd.arguments, errors);
}

int RunConverter(const QStringList& args, QString* errors) {
    return RunWithErrors(Converter(), args, errors);
}

// Decodes a GIF image's data from its minimum code size byte up to and with the sub-block
// terminator. Every fault is logged and gives an empty result, so the caller notices it by the
// pixel count.
std::vector<uint8_t> DecodeLzw(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    if (data.empty())
        return out;
    const int minCodeSize = data[0];
    // The sub-blocks, joined; the terminator must end the data.
    std::vector<uint8_t> stream;
    size_t pos = 1;
    while (true) {
        if (pos >= data.size()) {
            qWarning("no terminator");
            return {};
        }
        const size_t size = data[pos++];
        if (size == 0)
            break;
        if (pos + size > data.size()) {
            qWarning("a sub-block runs past the end");
            return {};
        }
        stream.insert(stream.end(), data.begin() + long(pos), data.begin() + long(pos + size));
        pos += size;
    }
    if (pos != data.size()) {
        qWarning("bytes after the terminator");
        return {};
    }
    // A minimum code size of 2 makes 4 the clear code and 5 the end code; codes start 3 bits wide
    // and the first new entry is 6.
    const uint32_t clear = 1u << minCodeSize, end = clear + 1;
    std::vector<std::vector<uint8_t>> table;
    int width = minCodeSize + 1;
    const auto resetTable = [&] {
        table.clear();
        for (uint32_t c = 0; c < clear; ++c)
            table.push_back({uint8_t(c)});
        // Two empty entries hold the places of the clear and end codes, so that an entry's index
        // is its code.
        table.push_back({});
        table.push_back({});
        width = minCodeSize + 1;
    };
    resetTable();
    size_t bit = 0;
    const auto read = [&](uint32_t& code) {
        if (bit + size_t(width) > stream.size() * 8)
            return false;
        code = 0;
        // Codes are packed from the lowest bit up and may cross byte borders.
        for (int k = 0; k < width; ++k, ++bit)
            code |= uint32_t((stream[bit / 8] >> (bit % 8)) & 1) << k;
        return true;
    };
    int previous = -1;
    for (uint32_t code = 0;;) {
        if (!read(code)) {
            qWarning("the codes end before the end code");
            return {};
        }
        if (code == clear) {
            resetTable();
            // The first code after a clear has no predecessor, so it adds no entry.
            previous = -1;
            continue;
        }
        if (code == end)
            break;
        std::vector<uint8_t> entry;
        if (code < table.size() && (code < clear || code > end)) {
            entry = table[code];
        } else if (code == table.size() && previous >= 0) {
            // The code names the entry about to be added, which is the previous string plus its
            // own first byte: after "ab" it stands for "aba".
            entry = table[size_t(previous)];
            entry.push_back(entry.front());
        } else {
            qWarning("code %u is past the table", code);
            return {};
        }
        // Codes have at most 12 bits, so a table of 4096 entries stays as it is until the next
        // clear code.
        if (previous >= 0 && table.size() < 4096) {
            std::vector<uint8_t> added = table[size_t(previous)];
            added.push_back(entry.front());
            table.push_back(added);
        }
        // With 3-bit codes, the eighth entry uses up codes 0 to 7, so the next code is read with 4
        // bits.
        if (table.size() == (size_t(1) << width) && width < 12)
            ++width;
        out.insert(out.end(), entry.begin(), entry.end());
        previous = int(code);
    }
    return out;
}

// Walks the whole file block by block and gives the first problem, or "" when the trailer is
// reached as the very last byte.
QString StrictGifProblems(const QString& gif) {
    const QByteArray file = ReadAll(gif);
    const auto* b = reinterpret_cast<const uint8_t*>(file.constData());
    const size_t size = size_t(file.size());
    const auto u16 = [&](size_t at) { return int(b[at] | b[at + 1] << 8); };
    if (size < 13 || !file.startsWith("GIF89a"))
        return QStringLiteral("not a GIF89a file");
    size_t pos = 13;
    if (b[10] & 0x80)
        pos += size_t(3) << ((b[10] & 7) + 1);
    // Sub-blocks from pos up to and with their terminator; false past the end.
    const auto skipBlocks = [&](size_t& at) {
        while (at < size && b[at] != 0)
            at += size_t(b[at]) + 1;
        // Steps over the terminator. If the data ended without one, this moves past size, and the
        // check below fails.
        ++at;
        return at <= size;
    };
    for (int image = 0; pos < size;) {
        if (b[pos] == 0x3B)
            return pos + 1 == size ? QString() : QStringLiteral("bytes after the trailer");
        if (b[pos] == 0x21) {
            pos += 2;
            if (!skipBlocks(pos))
                return QStringLiteral("an extension runs past the end");
            continue;
        }
        if (b[pos] != 0x2C || pos + 10 > size)
            return QStringLiteral("an unknown block at byte %1").arg(pos);
        const int width = u16(pos + 5), height = u16(pos + 7);
        const uint8_t flags = b[pos + 9];
        pos += 10;
        if (flags & 0x80)
            pos += size_t(3) << ((flags & 7) + 1);
        // The range handed to DecodeLzw starts at the minimum code size byte and includes the
        // terminator, as it expects.
        const size_t start = pos;
        ++pos;
        if (!skipBlocks(pos))
            return QStringLiteral("image %1 runs past the end").arg(image);
        const std::vector<uint8_t> indices = DecodeLzw(std::vector<uint8_t>(b + start, b + pos));
        // Data that DecodeLzw rejects shows up here as 0 pixels, with the reason in the warning
        // before it.
        if (indices.size() != size_t(width) * size_t(height))
            return QStringLiteral("image %1 (%2x%3) decodes into %4 pixels")
                .arg(image)
                .arg(width)
                .arg(height)
                .arg(indices.size());
        ++image;
    }
    return QStringLiteral("no trailer");
}

// Seeks the video to the moment and compares that one frame with the picture. The filter writes
// its figures to standard output, where "psnr_avg:38.5 " gives 38.5. Without such a line the
// result is 0, which fails any test for a minimum.
double PsnrAgainstFrame(const QString& picture, const QString& video, double seconds) {
    const QString stats = RunTool("ffmpeg", {"-v", "error", "-nostdin", "-ss", QString::number(seconds), "-i",
                                             video, "-i", picture, "-lavfi", "[0:v][1:v]psnr=stats_file=-",
                                             "-frames:v", "1", "-f", "null", "-"});
    const qsizetype at = stats.indexOf("psnr_avg:");
    return at < 0 ? 0 : stats.mid(at + 9).section(u' ', 0, 0).toDouble();
}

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

QStringList WithoutReadRules(const std::vector<std::string>& list) {
    QStringList out;
    for (size_t i = 0; i < list.size(); ++i) {
        // The option is skipped together with its value; one standing last, without a value, is
        // kept.
        if ((list[i] == "-protocol_whitelist" || list[i] == "-format_whitelist") && i + 1 < list.size())
            ++i;
        else
            out << QString::fromStdString(list[i]);
    }
    return out;
}

// Only the lowest bytes are kept: 20 in 4 bytes is 00 00 00 14, and a larger value loses its top.
QByteArray BigEndian(quint64 value, int bytes) {
    QByteArray b;
    for (int k = bytes - 1; k >= 0; --k)
        b += char(value >> (8 * k));
    return b;
}

// The size counts its own 4 bytes and the 4 of the type, so 12 bytes of contents give 20. The type
// has to be four characters.
QByteArray IsoBox(const char* type, const QByteArray& contents) {
    return BigEndian(quint64(8 + contents.size()), 4) + type + contents;
}

// exiftool prints an array with one object per file; -G1 puts the group before each tag name in
// the keys. Output that is not JSON gives an empty object.
QJsonObject ExifOf(const QString& file, const QStringList& options) {
    const QString json = RunTool("exiftool", options + QStringList{"-j", "-G1", "-a", file});
    const QJsonArray files = QJsonDocument::fromJson(json.toUtf8()).array();
    return files.isEmpty() ? QJsonObject() : files.first().toObject();
}

// The first line that starts with the caption counts. A missing line and one with nothing after
// the caption both give an empty string.
QString LineAfter(const QString& report, const QString& caption) {
    for (const QString& line : report.split(u'\n'))
        if (line.startsWith(caption))
            return line.mid(caption.size()).trimmed();
    return {};
}
