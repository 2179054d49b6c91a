// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/spreadsheet.h"

#include <QProcess>
#include <QStandardPaths>

namespace {
// Holds the replacement probe in a function-local static; it is empty until
// setSpreadsheetApplicationProbe() sets it.
std::function<bool()> &probeOverride() {
    static std::function<bool()> probe;
    return probe;
}
} // namespace

// Asks xdg-mime for the default handler of the xlsx MIME type. The query gets 5 s to start and 5 s
// to finish, and a query that times out is killed and given 1 s more.
bool isXlsxApplicationRegistered() {
    QProcess query;
    query.setProcessChannelMode(QProcess::SeparateChannels);
    query.start(
        QStringLiteral("xdg-mime"),
        {QStringLiteral("query"), QStringLiteral("default"),
         QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")});
    if (!query.waitForStarted(5000))
        return false;
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished(1000);
        return false;
    }
    // A crash or a non-zero exit counts as no application.
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return false;
    // It names the desktop entry of the default application, or prints nothing.
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

bool spreadsheetApplicationInstalled() {
    if (const auto &probe = probeOverride())
        return probe();
    return isXlsxApplicationRegistered();
}

void setSpreadsheetApplicationProbe(std::function<bool()> probe) {
    probeOverride() = std::move(probe);
}

// Empty when Qt knows no writable app-data location.
QString unsavedWorkbooksFolder() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return data.isEmpty() ? QString() : data + QStringLiteral("/Unsaved Workbooks");
}
