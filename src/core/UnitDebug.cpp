/*
 * Hands out a range of product numbers, one per start: it moves the INI file on by one and stores
 * the number, scrambled, in Data.ini under AppPath, which must be set first.
 */
#include "core/UnitDebug.h"

#include "core/Basic/IniFiles32.h"
#include "core/UnitBasic.h"

void LoadDebugControl(const QString& fileName) {
    TIniFile32 ini(fileName);
    if (!ini.ReadBool(QStringLiteral("Control"), QStringLiteral("StartDebug"), false))
        return;
    const qint32 from = ini.ReadInteger(QStringLiteral("Control"), QStringLiteral("SoftIdFrom"), 0);
    const qint32 to = ini.ReadInteger(QStringLiteral("Control"), QStringLiteral("SoftIdTo"), 0);
    // A zero bound counts as missing; once from has passed to, the range is used up.
    if (from == 0 || to == 0 || from > to)
        return;
    ini.WriteInteger(QStringLiteral("Control"), QStringLiteral("SoftIdFrom"), from + 1);
    WriteIniScrambledInt(AppPath + QStringLiteral("Data.ini"), QStringLiteral("Software"),
                         QStringLiteral("Id"), from);
}
