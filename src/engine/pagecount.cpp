// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pagecount.h"

#include "engine/processrunner.h"
#include "support/failurereport.h"
#include "support/filehelpers.h"
#include "support/tooldeployment.h"

#include <QFile>
#include <QList>
#include <QUuid>

#include <cmath>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

qint64 parseNumberOfPages(const QByteArray &report, FailureSink &failures) {
    qint64 result = 0;
    GuardedProcedure procedure(Location::pagesCount(), failures);
    const QList<QByteArray> lines = report.split('\n');
    for (QByteArray line : lines) {
        if (!line.contains("NumberOfPages:"))
            continue;
        procedure.step(132, [&] {
            line.replace("NumberOfPages:", "");
            const QByteArray value = line.trimmed();
            bool ok = false;
            const double number = value.toDouble(&ok);
            if (!ok || !std::isfinite(number))
                throw StepFailure(QStringLiteral("Type mismatch: \"") + QString::fromUtf8(value) +
                                  QLatin1Char('"'));
            const double pages = std::nearbyint(std::fabs(number));
            // A document cannot have more pages than a 32-bit count holds;
            // a larger figure is a broken report, not a page count.
            if (pages > 2147483647.0)
                throw StepFailure(QStringLiteral("Overflow: \"") + QString::fromUtf8(value) +
                                  QLatin1Char('"'));
            result = static_cast<qint64>(pages);
        });
    }
    return result;
}

qint64 pageCountFromToolkit(const ToolSet &tools, const QString &pdfPath, const QString &password,
                            const QString &reportPath, FailureSink &failures,
                            const CancelToken *cancel, std::chrono::milliseconds timeLimit) {
    if (tools.pdftk.isEmpty())
        return 0;
    QStringList arguments{QStringLiteral("A=") + pdfPath};
    QByteArray input;
    if (!password.isEmpty()) {
        // PROMPT makes pdftk read the password from standard input, which
        // keeps it off the command line.
        arguments << QStringLiteral("input_pw") << QStringLiteral("PROMPT");
        input = password.toUtf8() + '\n';
    }
    arguments << QStringLiteral("dumpdata") << QStringLiteral("output") << reportPath;
    runAndWait(tools.pdftk, arguments, input, cancel, timeLimit);

    qint64 result = 0;
    QFile report(reportPath);
    if (report.open(QIODevice::ReadOnly)) {
        result = parseNumberOfPages(report.readAll(), failures);
        report.close();
    }
    removeFileQuietly(reportPath);
    return result;
}

QString toolVisiblePath(const QString &path, const QString &scratchFolder, QString *cleanup) {
    cleanup->clear();
    if (isPlainPath(path))
        return path;
#ifdef Q_OS_WIN
    Q_UNUSED(scratchFolder);
    return path;
#else
    const QString link = scratchFolder + QStringLiteral("/link-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces) +
                         QStringLiteral(".pdf");
    if (::symlink(toNativePath(path).constData(), QFile::encodeName(link).constData()) != 0)
        return path;
    *cleanup = link;
    return link;
#endif
}
