// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/failurereport.h"

QString applicationErrorText(const FailureReport &report) {
    return report.description + QStringLiteral("\r\n") + report.location +
           QStringLiteral("at line ") + QString::number(report.step) + QStringLiteral("\r\r") +
           QStringLiteral("Please email screenshot of this message to ") +
           QLatin1String(SupportAddress);
}

QString failureLine(const FailureReport &report) {
    QString description = report.description;
    // Line breaks become spaces and carriage returns vanish, so the report stays on one line;
    // trimming drops the location's trailing space before " at line " adds its own.
    description.replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
    return description + QStringLiteral(" (") + report.location.trimmed() +
           QStringLiteral(" at line ") + QString::number(report.step) + QLatin1Char(')');
}

namespace Location {
QString quillory(const char *moduleAndProcedure) {
    // The trailing space separates the location from the "at line " that follows it in the error
    // box.
    return QStringLiteral("in Quillory2021/08/31.") + QLatin1String(moduleAndProcedure) +
           QLatin1Char(' ');
}

QString folderScan() {
    return QStringLiteral("in Zephorin2021/08/31.AddFolder.GetSubDirectories2016 ");
}
} // namespace Location
