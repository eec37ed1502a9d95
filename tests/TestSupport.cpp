#include "TestSupport.h"

#include "Platform/CommandLine.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <unistd.h>

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(bytes);
}

QString BinDir() {
    return QStringLiteral(QUORVANE_BIN_DIR);
}

void WriteStandInConverter(const QString& path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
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
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString OwnChildren() {
    return RunTool(QStringLiteral("pgrep"), {QStringLiteral("-P"), QString::number(::getpid())}).trimmed();
}

QStringList ReadLines(const QString& path) {
    if (!QFile::exists(path))
        return {};
    return QString::fromUtf8(ReadAll(path)).split(u'\n', Qt::SkipEmptyParts);
}

int RunConverterLine(const QString& line, QString* errors) {
    const SplitCommand cmd = SplitCommandLine(line, BinDir() + QStringLiteral("Report.exe"));
    QProcess p;
    p.start(cmd.program, cmd.arguments);
    if (!p.waitForFinished(-1)) {
        QTest::qFail(qPrintable(cmd.program + QStringLiteral(" did not run to its end")), __FILE__, __LINE__);
        return -1;
    }
    if (errors)
        *errors = QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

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
    const uint32_t clear = 1u << minCodeSize, end = clear + 1;
    std::vector<std::vector<uint8_t>> table;
    int width = minCodeSize + 1;
    const auto resetTable = [&] {
        table.clear();
        for (uint32_t c = 0; c < clear; ++c)
            table.push_back({uint8_t(c)});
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
            previous = -1;
            continue;
        }
        if (code == end)
            break;
        std::vector<uint8_t> entry;
        if (code < table.size() && (code < clear || code > end)) {
            entry = table[code];
        } else if (code == table.size() && previous >= 0) {
            entry = table[size_t(previous)];
            entry.push_back(entry.front());
        } else {
            qWarning("code %u is past the table", code);
            return {};
        }
        if (previous >= 0 && table.size() < 4096) {
            std::vector<uint8_t> added = table[size_t(previous)];
            added.push_back(entry.front());
            table.push_back(added);
        }
        if (table.size() == (size_t(1) << width) && width < 12)
            ++width;
        out.insert(out.end(), entry.begin(), entry.end());
        previous = int(code);
    }
    return out;
}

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
        const size_t start = pos;
        ++pos;
        if (!skipBlocks(pos))
            return QStringLiteral("image %1 runs past the end").arg(image);
        const std::vector<uint8_t> indices = DecodeLzw(std::vector<uint8_t>(b + start, b + pos));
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

double PsnrAgainstFrame(const QString& picture, const QString& video, double seconds) {
    const QString stats = RunTool("ffmpeg", {"-v", "error", "-nostdin", "-ss", QString::number(seconds), "-i",
                                             video, "-i", picture, "-lavfi", "[0:v][1:v]psnr=stats_file=-",
                                             "-frames:v", "1", "-f", "null", "-"});
    const qsizetype at = stats.indexOf("psnr_avg:");
    return at < 0 ? 0 : stats.mid(at + 9).section(u' ', 0, 0).toDouble();
}
