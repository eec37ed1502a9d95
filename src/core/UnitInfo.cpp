/*
 * Fills the product texts from SoftwareId, which must be set before the call. An unknown number
 * empties the name, shows an error and asks for the program's end through TerminateRequested, but
 * the other texts are still filled in and the call returns normally.
 */
#include "core/UnitInfo.h"

#include "core/Platform/Dialogs.h"
#include "core/UnitBasic.h"
#include "core/UnitLog.h"

#include <QCoreApplication>

bool TerminateRequested = false;

void LoadProductProfile() {
    WriteLog(QStringLiteral("Product Name Id load data start"));
    switch (SoftwareId) {
    case TemplateProductNumber:
        SoftwareName = QStringLiteral("Tembrel");
        break;
    case ProductNumber:
        SoftwareName = QStringLiteral("Quorvane");
        break;
    default:
        SoftwareName.clear();
        Dialogs().showError(QCoreApplication::translate("Messages", "Unknown product number."));
        TerminateRequested = true;
        break;
    }
    SoftwareEdition = QStringLiteral("Normal");
    SoftwareWebsite = QStringLiteral(QUORVANE_WEBSITE);
    SoftwareEmail = QStringLiteral(QUORVANE_EMAIL);
    WriteLog(QStringLiteral("Product Name Id load data end"));
}
