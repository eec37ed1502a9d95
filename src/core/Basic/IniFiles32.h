// The INI store: a whole INI file held as lines, read by scanning them and
// written back whole after every change. Also the digit scrambler that hides
// the product number in Data.ini, and three one-shot routines.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class TIniFile32 {
public:
    // Encodings the store reads and writes a file back in.
    enum class Encoding { Local8Bit, Utf8Bom, Utf16LE, Utf16BE };

    explicit TIniFile32(const QString& FileName);

    QString ReadString(const QString& Section, const QString& Ident, const QString& Default) const;
    qint32 ReadInteger(const QString& Section, const QString& Ident, qint32 Default) const;
    bool ReadBool(const QString& Section, const QString& Ident, bool Default) const;
    void ReadSection(const QString& Section, QStringList* Strings) const;
    void ReadSections(QStringList* Strings) const;
    void ReadSectionValues(const QString& Section, QStringList* Strings) const;

    void WriteString(const QString& Section, const QString& Ident, const QString& Value);
    void WriteInteger(const QString& Section, const QString& Ident, qint32 Value);
    void WriteBool(const QString& Section, const QString& Ident, bool Value);
    void DeleteKey(const QString& Section, const QString& Ident);
    void EraseSection(const QString& Section);

    QString FileName() const { return FFileName; }
    Encoding encoding() const { return FEncoding; }

private:
    int FindSection(const QString& Section) const;
    static bool IsSectionLine(const QString& Line);
    static QString ExtractKey(const QString& Line);
    static QString ExtractValue(const QString& Line, const QString& Key);
    // Index of the first line after the section's header where the walk for
    // Ident stopped: a matching key line, the next header, or the end.
    int WalkToKey(int header, const QString& Ident) const;
    void LoadBuffer();
    void SaveBuffer() const;

    QString FFileName;
    QStringList FFileBuffer;
    // The bytes of the lines as read, by their text.
    QHash<QString, QList<QByteArray>> FRawLines;
    Encoding FEncoding = Encoding::Local8Bit;
};

// Trims every leading and trailing character whose code is 32 or less.
QString TrimControl(const QString& text);

// The platform's integer conversion: blanks, a sign, then decimal digits in the
// 32-bit range or "$" and up to eight hex digits. Returns false when it fails.
bool TryStrToInt(const QString& text, qint32& value);

QString ScrambleDigits(qint32 value);
// Throws EConvertError when the text does not read as a number.
qint32 UnscrambleDigits(const QString& text);

QString ReadIniString(const QString& FileName, const QString& Section, const QString& Ident,
                      const QString& Default);
// Throws EConvertError when the stored text is not a number.
qint32 ReadIniScrambledInt(const QString& FileName, const QString& Section, const QString& Ident,
                           qint32 Default);
void WriteIniScrambledInt(const QString& FileName, const QString& Section, const QString& Ident,
                          qint32 Value);
