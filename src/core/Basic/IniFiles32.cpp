/*
 * Reads and edits an ini file as a list of text lines, and stores single numbers with their digits
 * spelled as letters. The constructor loads an existing file into FFileBuffer, keeps the raw bytes
 * of its lines in FRawLines and notes its encoding in FEncoding. Reads search that list; a write
 * changes it and at once saves the whole file through WriteFileAtomically. Section names match in
 * any case, key names only exactly. The free functions at the end load the file afresh for a
 * single read or write.
 */
#include "core/Basic/IniFiles32.h"

#include "core/Basic/AtomicFile.h"
#include "core/Basic/Errors.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QStringEncoder>

#include <array>
#include <limits>

namespace {

// The digit table: digit d is written as DigitLetters[d]. Fixed for good:
// changing it would make every Data.ini unreadable.
constexpr std::array<char16_t, 10> DigitLetters = {u'k', u'r', u'a', u'w', u'm',
                                                   u'e', u'z', u'j', u'c', u't'};

// The longest scrambled number the reader takes; written numbers are padded to it.
constexpr int ScrambledWidth = 8;

// Upper bound of the random tail written after a scrambled number.
constexpr quint32 TailMax = 1215752191;

const QByteArray Utf8Bom("\xEF\xBB\xBF", 3);
const QByteArray Utf16LeBom("\xFF\xFE", 2);
const QByteArray Utf16BeBom("\xFE\xFF", 2);

// Called before Strings is touched, so a null list ends in an exception and not in a null
// dereference.
void RequireList(const QStringList* Strings, int line) {
    if (!Strings)
        throw EAssertionFailed(
            QStringLiteral("Param Strings must be assigned (IniFiles32, line %1)").arg(line));
}

// The raw bytes of each line: lines end at CR, LF or CR LF, and the text
// ends at the first NUL. A code unit is one byte, or two in the given order.
QList<QByteArray> SplitRawLines(const QByteArray& bytes, int unitSize, bool bigEndian) {
    // Whole units are compared, not bytes: in little-endian text the letter U+010D is stored as 0D
    // 01, and a search by bytes would take its first byte for a CR.
    const auto unitAt = [&](qsizetype i) -> char16_t {
        if (unitSize == 1)
            return char16_t(uchar(bytes[i]));
        const uchar a = uchar(bytes[i]), b = uchar(bytes[i + 1]);
        return bigEndian ? char16_t(a << 8 | b) : char16_t(b << 8 | a);
    };
    QList<QByteArray> lines;
    const qsizetype units = bytes.size() / unitSize;
    qsizetype start = 0, i = 0;
    for (; i < units; ++i) {
        const char16_t c = unitAt(i * unitSize);
        if (c == u'\0')
            break;
        if (c == u'\r' || c == u'\n') {
            lines.append(bytes.mid(start * unitSize, (i - start) * unitSize));
            // CR LF is one line end, so its LF must not start another line. LF CR is two: "a\n\rb"
            // gives a, an empty line and b.
            if (c == u'\r' && i + 1 < units && unitAt((i + 1) * unitSize) == u'\n')
                ++i;
            start = i + 1;
        }
    }
    // Text after the last line end, or before the NUL, is a line only if there is any: "a\r\n"
    // gives one line, not two.
    if (start < i)
        lines.append(bytes.mid(start * unitSize, (i - start) * unitSize));
    return lines;
}

// Takes digits from pos to the very end of the text, at least one of them; value is left alone
// when the result is false.
bool ParseDigits(const QString& text, int pos, bool negative, qint32& value) {
    if (pos >= text.size())
        return false;
    qint64 n = 0;
    for (int i = pos; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < u'0' || c > u'9')
            return false;
        n = n * 10 + (c.unicode() - u'0');
        // Lets 2147483648 through, since with a minus sign it is the least qint32; without one the
        // range check below refuses it. Stopping here also keeps n from overflowing on a long run
        // of digits.
        if (n > qint64(std::numeric_limits<qint32>::max()) + 1)
            return false;
    }
    if (negative)
        n = -n;
    if (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
        return false;
    value = qint32(n);
    return true;
}

// Reads up to eight significant hex digits as a 32-bit pattern, so FFFFFFFF gives -1. Like
// ParseDigits, it leaves value alone on failure.
bool ParseHex(const QString& text, int pos, bool negative, qint32& value) {
    if (pos >= text.size())
        return false;
    quint64 n = 0;
    int significant = 0;
    for (int i = pos; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0)
            return false;
        // Leading zeros do not count towards the eight digits: 000000001F is still 31.
        if (significant > 0 || digit != 0)
            ++significant;
        if (significant > 8)
            return false;
        n = (n << 4) | quint64(digit);
    }
    qint32 pattern = qint32(quint32(n));
    // Negated as unsigned, because negating the least qint32 would overflow; the pattern 80000000
    // comes out as itself.
    value = negative ? qint32(0u - quint32(pattern)) : pattern;
    return true;
}

} // namespace

// Cuts characters with codes up to 32 from both ends, so tabs and control characters go but a
// no-break space stays. In a text of nothing else first passes last, and the length given to mid
// is 0.
QString TrimControl(const QString& text) {
    int first = 0;
    int last = text.size() - 1;
    while (first <= last && text.at(first).unicode() <= 32)
        ++first;
    while (last >= first && text.at(last).unicode() <= 32)
        --last;
    return text.mid(first, last - first + 1);
}

// Takes leading spaces, one sign and then decimal digits, or hex digits after a $: " -$10" gives
// -16. Anything after the digits, even a space, makes it false.
bool TryStrToInt(const QString& text, qint32& value) {
    int pos = 0;
    while (pos < text.size() && text.at(pos) == u' ')
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text.at(pos) == u'+' || text.at(pos) == u'-')) {
        negative = text.at(pos) == u'-';
        ++pos;
    }
    if (pos < text.size() && text.at(pos) == u'$')
        return ParseHex(text, pos + 1, negative, value);
    return ParseDigits(text, pos, negative, value);
}

// A missing file is no error: the buffer stays empty, and the first write creates the file. One
// that exists but cannot be opened throws from here.
TIniFile32::TIniFile32(const QString& FileName) : FFileName(FileName) {
    if (QFileInfo::exists(FFileName))
        LoadBuffer();
}

// Gives the first line that equals [Section] in any case, or -1. The line is not trimmed, so a
// header with blanks around it is not found, though IsSectionLine still lets it end the section
// above.
int TIniFile32::FindSection(const QString& Section) const {
    const QString header = u'[' + Section + u']';
    for (int i = 0; i < FFileBuffer.size(); ++i) {
        if (QString::compare(FFileBuffer.at(i), header, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool TIniFile32::IsSectionLine(const QString& Line) {
    const QString trimmed = TrimControl(Line);
    return !trimmed.isEmpty() && trimmed.front() == u'[' && trimmed.back() == u']';
}

// The key is what stands before the first =. A line without one gives an empty key, which is how
// the readers tell blank lines and plain text from entries.
QString TIniFile32::ExtractKey(const QString& Line) {
    const int eq = Line.indexOf(u'=');
    return eq < 0 ? QString() : TrimControl(Line.left(eq));
}

// Splits at the first = only, so "a=b=c" gives b=c for the key a.
QString TIniFile32::ExtractValue(const QString& Line, const QString& Key) {
    if (Line.isEmpty() || Key.isEmpty())
        return {};
    const int eq = Line.indexOf(u'=');
    const int keyAt = Line.indexOf(Key);
    if (eq < 0 || keyAt < 0 || keyAt >= eq)
        return {};
    return TrimControl(Line.mid(eq + 1));
}

// Stops at the key, at the next section line or at the end of the buffer, so callers have to test
// which it was. In the last two cases the index is where a new key belongs.
int TIniFile32::WalkToKey(int header, const QString& Ident) const {
    int i = header + 1;
    while (i < FFileBuffer.size() && !IsSectionLine(FFileBuffer.at(i)) &&
           ExtractKey(FFileBuffer.at(i)) != Ident)
        ++i;
    return i;
}

QString TIniFile32::ReadString(const QString& Section, const QString& Ident, const QString& Default) const {
    const int header = FindSection(Section);
    if (header < 0)
        return Default;
    for (int i = header + 1; i < FFileBuffer.size() && !IsSectionLine(FFileBuffer.at(i)); ++i) {
        const QString& line = FFileBuffer.at(i);
        if (ExtractKey(line) == Ident) {
            const QString value = ExtractValue(line, Ident);
            // An empty value counts as a missing one. The first line with the key decides, and a
            // later duplicate is not looked at.
            return value.isEmpty() ? Default : value;
        }
    }
    return Default;
}

qint32 TIniFile32::ReadInteger(const QString& Section, const QString& Ident, qint32 Default) const {
    QString text = ReadString(Section, Ident, QString());
    // Turns the C prefix into the $ that TryStrToInt knows: 0x1F becomes $1F and gives 31. With a
    // sign in front, as in -0x1F, it is not rewritten and Default is returned.
    if (text.size() >= 3 && text.at(0) == u'0' && (text.at(1) == u'x' || text.at(1) == u'X'))
        text.replace(0, 2, QStringLiteral("$"));
    qint32 value = 0;
    return TryStrToInt(text, value) ? value : Default;
}

// Any number but 0 is true; a word such as "true" is not a number and gives Default.
bool TIniFile32::ReadBool(const QString& Section, const QString& Ident, bool Default) const {
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TIniFile32::ReadSection(const QString& Section, QStringList* Strings) const {
    RequireList(Strings, 146);
    Strings->clear();
    const int header = FindSection(Section);
    if (header < 0)
        return;
    for (int i = header + 1; i < FFileBuffer.size() && !IsSectionLine(FFileBuffer.at(i)); ++i) {
        const QString key = ExtractKey(FFileBuffer.at(i));
        if (!key.isEmpty())
            Strings->append(key);
    }
}

void TIniFile32::ReadSections(QStringList* Strings) const {
    RequireList(Strings, 176);
    Strings->clear();
    for (const QString& line : FFileBuffer) {
        if (IsSectionLine(line)) {
            const QString trimmed = TrimControl(line);
            // Trimmed again inside the brackets: "[ Setup ]" is listed as Setup.
            Strings->append(TrimControl(trimmed.mid(1, trimmed.size() - 2)));
        }
    }
}

void TIniFile32::ReadSectionValues(const QString& Section, QStringList* Strings) const {
    RequireList(Strings, 259);
    Strings->clear();
    const int header = FindSection(Section);
    if (header < 0)
        return;
    for (int i = header + 1; i < FFileBuffer.size() && !IsSectionLine(FFileBuffer.at(i)); ++i) {
        const QString& line = FFileBuffer.at(i);
        const QString key = ExtractKey(line);
        // Rebuilt from the trimmed parts, so "a = b" is listed as a=b.
        if (!key.isEmpty())
            Strings->append(key + u'=' + ExtractValue(line, key));
    }
}

// Sets a key and saves. A new section goes to the end of the file after an empty line; an empty
// Ident adds just the section, and Value is then not used.
void TIniFile32::WriteString(const QString& Section, const QString& Ident, const QString& Value) {
    const QString keyLine = Ident + u'=' + Value;
    const int header = FindSection(Section);
    if (header < 0) {
        FFileBuffer.append(QString());
        FFileBuffer.append(u'[' + Section + u']');
        if (!Ident.isEmpty())
            FFileBuffer.append(keyLine);
    } else if (!Ident.isEmpty()) {
        // A new key lands right before the next section line, after any empty lines there: [A],
        // x=1, an empty line, [B] takes y=2 between the empty line and [B].
        const int at = WalkToKey(header, Ident);
        if (at < FFileBuffer.size() && !IsSectionLine(FFileBuffer.at(at)))
            FFileBuffer[at] = keyLine;
        else
            FFileBuffer.insert(at, keyLine);
    }
    SaveBuffer();
}

void TIniFile32::WriteInteger(const QString& Section, const QString& Ident, qint32 Value) {
    WriteString(Section, Ident, QString::number(Value));
}

void TIniFile32::WriteBool(const QString& Section, const QString& Ident, bool Value) {
    WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile32::DeleteKey(const QString& Section, const QString& Ident) {
    const int header = FindSection(Section);
    if (header < 0)
        return;
    const int at = WalkToKey(header, Ident);
    // Without this test a key that is not there would cost the next section its header, or index
    // past the end. The file is saved only if a line was removed.
    if (at < FFileBuffer.size() && !IsSectionLine(FFileBuffer.at(at))) {
        FFileBuffer.removeAt(at);
        SaveBuffer();
    }
}

void TIniFile32::EraseSection(const QString& Section) {
    const int header = FindSection(Section);
    if (header < 0)
        return;
    FFileBuffer.removeAt(header);
    // The index stays put, because each removal moves the next line up to it.
    while (header < FFileBuffer.size() && !IsSectionLine(FFileBuffer.at(header)))
        FFileBuffer.removeAt(header);
    // One empty line takes the section's place, to part its neighbours: erasing [B] from [A], x=1,
    // [B], y=2, [C] leaves [A], x=1, an empty line, [C]. At the top of the file none is needed.
    if (header > 0)
        FFileBuffer.insert(header, QString());
    SaveBuffer();
}

namespace {

// The byte-order mark is not the converter's business: LoadBuffer strips it, and SaveBuffer writes
// it back itself.
QStringConverter::Encoding ConverterFor(TIniFile32::Encoding encoding) {
    switch (encoding) {
    case TIniFile32::Encoding::Utf16LE:
        return QStringConverter::Utf16LE;
    case TIniFile32::Encoding::Utf16BE:
        return QStringConverter::Utf16BE;
    case TIniFile32::Encoding::Utf8Bom:
        return QStringConverter::Utf8;
    case TIniFile32::Encoding::Local8Bit:
        break;
    }
    return QStringConverter::System;
}

} // namespace

void TIniFile32::LoadBuffer() {
    QFile file(FFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QCoreApplication::translate("Messages", "Cannot open file \"%1\". %2")
                              .arg(FFileName, file.errorString()));
    QByteArray bytes = file.readAll();
    if (bytes.startsWith(Utf8Bom)) {
        FEncoding = Encoding::Utf8Bom;
        bytes.remove(0, Utf8Bom.size());
    } else if (bytes.startsWith(Utf16LeBom)) {
        FEncoding = Encoding::Utf16LE;
        bytes.remove(0, 2);
    } else if (bytes.startsWith(Utf16BeBom)) {
        FEncoding = Encoding::Utf16BE;
        bytes.remove(0, 2);
    } else {
        FEncoding = Encoding::Local8Bit;
    }
    const bool wide = FEncoding == Encoding::Utf16LE || FEncoding == Encoding::Utf16BE;
    // Each line is decoded on its own, a byte-order mark in it kept as a
    // character; its bytes are kept too, so that saving writes a line that
    // was not changed exactly as it was read, whatever bytes it holds.
    FFileBuffer.clear();
    FRawLines.clear();
    for (const QByteArray& raw : SplitRawLines(bytes, wide ? 2 : 1, FEncoding == Encoding::Utf16BE)) {
        // A decoder keeps state between calls, so a new one for each line stops a sequence cut off
        // at one line's end from spoiling the next.
        QStringDecoder decode(ConverterFor(FEncoding), QStringConverter::Flag::ConvertInitialBom);
        const QString line = decode(raw);
        FFileBuffer.append(line);
        // Different bytes can decode to the same text, for instance when neither is valid in the
        // encoding, so each text keeps a list of them in file order.
        FRawLines[line].append(raw);
    }
}

void TIniFile32::SaveBuffer() const {
    QStringEncoder encode(ConverterFor(FEncoding), QStringConverter::Flag::ConvertInitialBom);
    const bool wide = FEncoding == Encoding::Utf16LE || FEncoding == Encoding::Utf16BE;
    // Lines are joined with CR LF whatever ended them in the file, encoded like the text so that
    // wide files get two bytes for each character.
    const QByteArray lineEnd = wide ? QByteArray(encode(QStringLiteral("\r\n"))) : QByteArray("\r\n");
    // The lines read from the file, by their text, each to be used once.
    QHash<QString, QList<QByteArray>> unchanged = FRawLines;
    QByteArray bytes;
    switch (FEncoding) {
    case Encoding::Utf8Bom:
        bytes = Utf8Bom;
        break;
    case Encoding::Utf16LE:
        bytes = Utf16LeBom;
        break;
    case Encoding::Utf16BE:
        bytes = Utf16BeBom;
        break;
    case Encoding::Local8Bit:
        break;
    }
    for (const QString& line : FFileBuffer) {
        const auto raw = unchanged.find(line);
        // Equal lines get their bytes back in the order they were read. A new or changed line, or
        // one more copy than the file had, is encoded afresh.
        if (raw != unchanged.end() && !raw->isEmpty())
            bytes += raw->takeFirst();
        else
            bytes += QByteArray(encode(line));
        bytes += lineEnd;
    }

    const auto fail = [this](const QString& reason) {
        throw EFCreateError(
            QCoreApplication::translate("Messages", "Cannot create file \"%1\". %2").arg(FFileName, reason));
    };
    // A read-only file is not replaced, even by a user who could rename over it.
    const QFileInfo info(FFileName);
    if (info.exists() && !(info.permissions() & QFileDevice::WriteOwner))
        fail(QCoreApplication::translate("Messages", "The file is read-only."));

    WriteFileAtomically(FFileName, bytes);
}

// Each digit becomes its letter and a minus sign stays: 105 gives rke.
QString ScrambleDigits(qint32 value) {
    QString text = QString::number(value);
    for (QChar& c : text) {
        if (c >= u'0' && c <= u'9')
            c = QChar(DigitLetters[c.unicode() - u'0']);
    }
    return text;
}

qint32 UnscrambleDigits(const QString& text) {
    QString digits = text;
    // Characters outside the table stay as they are, so plain digits are read too, while a capital
    // K is not taken for k and makes the text invalid.
    for (int d = 0; d < 10; ++d)
        digits.replace(QChar(DigitLetters[d]), QChar(u'0' + d), Qt::CaseSensitive);
    qint32 value = 0;
    const bool negative = digits.startsWith(u'-');
    const int start = (negative || digits.startsWith(u'+')) ? 1 : 0;
    // The sign is skipped by start and passed on as negative. An empty text or a lone sign has no
    // digits and throws.
    if (!ParseDigits(digits, start, negative, value))
        throw EConvertError(
            QCoreApplication::translate("Messages", "'%1' is not a valid integer value").arg(digits));
    return value;
}

QString ReadIniString(const QString& FileName, const QString& Section, const QString& Ident,
                      const QString& Default) {
    return TIniFile32(FileName).ReadString(Section, Ident, Default);
}

qint32 ReadIniScrambledInt(const QString& FileName, const QString& Section, const QString& Ident,
                           qint32 Default) {
    const QString text = TIniFile32(FileName).ReadString(Section, Ident, QString());
    // Cuts off the random tail before decoding. A key that is missing leaves an empty text, which
    // throws; Default stands in only for a stored 0.
    const qint32 value = UnscrambleDigits(text.left(ScrambledWidth));
    return value == 0 ? Default : value;
}

void WriteIniScrambledInt(const QString& FileName, const QString& Section, const QString& Ident,
                          qint32 Value) {
    // The reader takes exactly eight characters, so a number is padded with
    // leading zeros to eight digits; the random tail then never reads as part of it.
    QString scrambled = ScrambleDigits(Value);
    // 1234 is written as rawm and padded to kkkkrawm, k being the letter for 0. Since the reader
    // takes eight characters, numbers from 1 to 99999999 come back whole.
    if (Value >= 0)
        scrambled =
            QString(qMax(0, ScrambledWidth - int(scrambled.size())), QChar(DigitLetters[0])) + scrambled;
    // The bound of bounded() is exclusive, so the 1 is added, in 64 bits, to let TailMax itself be
    // drawn.
    const quint32 tail = QRandomGenerator::global()->bounded(quint64(TailMax) + 1);
    TIniFile32(FileName).WriteString(Section, Ident, scrambled + QString::number(tail));
}
