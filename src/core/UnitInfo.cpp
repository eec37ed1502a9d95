#include "UnitInfo.h"

#include "Platform/Dialogs.h"
#include "UnitBasic.h"
#include "UnitLog.h"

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
