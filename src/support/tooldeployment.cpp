// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/tooldeployment.h"

#include <QStandardPaths>
#include <QStringList>

ToolSet locateTools() {
    ToolSet tools;
    tools.pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    tools.pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    tools.pdftk = QStandardPaths::findExecutable(QStringLiteral("pdftk"));
    return tools;
}

QString missingToolsMessage(const ToolSet &tools) {
    QStringList missing;
    if (tools.pdftotext.isEmpty())
        missing << QStringLiteral("pdftotext");
    if (tools.pdfinfo.isEmpty())
        missing << QStringLiteral("pdfinfo");
    if (missing.isEmpty())
        return {};
    return missing.join(QStringLiteral(" and ")) +
           QStringLiteral(" could not be found, so no PDF file can be read. Install the package "
                          "poppler-utils (for example: sudo apt-get install poppler-utils) and "
                          "start Tallywick again.");
}
