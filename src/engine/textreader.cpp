// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/textreader.h"

#include "support/failurereport.h"
#include "support/filehelpers.h"

#include <QFile>

bool forEachLine(const QString &path, const std::function<void(const QByteArray &)> &onLine) {
    // A path that is not plain is opened through its native bytes, decoded back to a name.
    QFile file(isPlainPath(path) ? path : QFile::decodeName(toNativePath(path)));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        // An empty read that sets an error is a read failure; the lines handed over before it stay
        // delivered.
        if (line.isEmpty() && file.error() != QFileDevice::NoError)
            return false;
        // Only an LF ending is stripped, and a CR only when it precedes that LF, so a lone CR
        // reaches `onLine`.
        if (line.endsWith('\n')) {
            line.chop(1);
            if (line.endsWith('\r'))
                line.chop(1);
        }
        onLine(line);
    }
    // Catches an error set by the last read before end of file.
    return file.error() == QFileDevice::NoError;
}

QList<QByteArray> readLines(const QString &path, FailureSink &failures) {
    QList<QByteArray> lines;
    GuardedProcedure procedure(Location::readLines(), failures);
    procedure.step(102, [&] {
        if (!forEachLine(path, [&](const QByteArray &line) { lines.append(line); }))
            throw StepFailure(QStringLiteral("File not found or unreadable: ") + path);
    });
    return lines;
}

void NoTextDetector::addLine(const QByteArray &line) {
    // Once six printable bytes are seen, the counts are final and later lines are ignored.
    if (m_decided)
        return;
    for (const char c : line) {
        const auto code = static_cast<unsigned char>(c);
        // The counts accumulate across lines, so six printable bytes spread over several lines
        // also decide. Line ends are already gone, but a lone CR counts as unprintable.
        if ((code >= 32 && code <= 126) || code >= 160) {
            if (++m_good >= 6) {
                m_decided = true;
                return;
            }
        } else {
            m_sawUnprintable = true;
        }
    }
}

bool holdsNoText(const QString &path, FailureSink &failures) {
    NoTextDetector detector;
    GuardedProcedure procedure(Location::noTextPdf(), failures);
    procedure.step(102, [&] {
        if (!forEachLine(path, [&](const QByteArray &line) { detector.addLine(line); }))
            throw StepFailure(QStringLiteral("File not found or unreadable: ") + path);
    });
    // An empty or unreadable file never sets the unprintable flag, so it gives false.
    return detector.noText();
}
