// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/tooldeployment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace {
const QString WorkerName = QStringLiteral("tallywick-worker");

// Gives the cleaned absolute path of the first candidate that is an executable regular file, or an
// empty string; locateTools stores it as is, and missingToolsMessage and hasRequired treat empty
// as missing.
QString findWorker() {
    const QDir programFolder(QCoreApplication::applicationDirPath());
    // Beside the program first, so that a build tree uses its own worker.
    for (const QString &candidate :
         {programFolder.filePath(WorkerName),
          programFolder.filePath(QStringLiteral(TALLYWICK_WORKER_FROM_PROGRAMS "/") +
                                 WorkerName)}) {
        // QFileInfo follows symbolic links, so a link to an executable file is found as well as
        // the file itself.
        const QFileInfo file(candidate);
        if (file.isFile() && file.isExecutable())
            return QDir::cleanPath(file.absoluteFilePath());
    }
    return {};
}
} // namespace

ToolSet locateTools() {
    ToolSet tools;
    tools.worker = findWorker();
    // findExecutable searches PATH and gives an empty string when nothing is found, which turns
    // that page-count fallback off.
    tools.qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    tools.pdftk = QStandardPaths::findExecutable(QStringLiteral("pdftk"));
    return tools;
}

QString missingToolsMessage(const ToolSet &tools) {
    // Only the worker is required: a missing qpdf or pdftk never produces a message.
    if (!tools.worker.isEmpty())
        return {};
    return QStringLiteral("tallywick-worker, which reads the PDF files, could not be found beside "
                          "this program or in " TALLYWICK_WORKER_FROM_PROGRAMS
                          ", so no PDF file can be read. Install Tallywick again.");
}
