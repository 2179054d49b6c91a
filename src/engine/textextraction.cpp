// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/textextraction.h"

#include "support/filehelpers.h"

#include <QFile>
#include <QUuid>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {
// An empty password adds no flags at all; any other one fills both the owner and the user password
// slot.
QStringList passwordArguments(const QString &password) {
    if (password.isEmpty())
        return {};
    return {QStringLiteral("-opw"), password, QStringLiteral("-upw"), password};
}
} // namespace

// Options come first, then the password flags, then the input and output paths as the two trailing
// positional arguments.
QStringList pdftotextArguments(const QString &pdfPath, const QString &password,
                               const QString &outputPath) {
    return QStringList{QStringLiteral("-enc"), QStringLiteral("Latin1"), QStringLiteral("-eol"),
                       QStringLiteral("dos")} +
           passwordArguments(password) + QStringList{pdfPath, outputPath};
}

QStringList pdfinfoArguments(const QString &pdfPath, const QString &password) {
    return QStringList{QStringLiteral("-enc"), QStringLiteral("UTF-8")} +
           passwordArguments(password) + QStringList{pdfPath};
}

ProcessOutcome extractPdfText(const QString &extractor, const QString &pdfPath,
                              const QString &password, const QString &outputPath,
                              const CancelToken *cancel) {
    ProcessOutcome outcome =
        runAndWait(extractor, pdftotextArguments(pdfPath, password, outputPath), {}, cancel);
    // Only these two statuses remove the file; on any other status whatever exists at `outputPath`
    // is left for the caller to judge.
    if (outcome.status == ProcessOutcome::Status::Crashed ||
        outcome.status == ProcessOutcome::Status::Cancelled)
        removeFileQuietly(outputPath);
    return outcome;
}

QString toolVisiblePath(const QString &path, const QString &scratchFolder, QString *cleanup) {
    // Cleared first, so that a non-empty `cleanup` after the call always names a link this call
    // made.
    cleanup->clear();
    if (isPlainPath(path))
        return path;
#ifdef Q_OS_WIN
    Q_UNUSED(scratchFolder);
    return path;
#else
    // The link name carries a fresh UUID, so concurrent calls sharing one scratch folder do not
    // collide.
    const QString link = scratchFolder + QStringLiteral("/link-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces) +
                         QStringLiteral(".pdf");
    // The link targets the raw native bytes of the name; if it cannot be made, the original path
    // is returned and `cleanup` stays empty.
    if (::symlink(toNativePath(path).constData(), QFile::encodeName(link).constData()) != 0)
        return path;
    *cleanup = link;
    return link;
#endif
}

// Returns the first trimmed line that contains "Error" (case-sensitive), else the first line that
// is not blank. Example: "Syntax Warning: a\nSyntax Error: b" gives "Syntax Error: b". Empty input
// gives an empty string.
QString firstErrorLine(const QByteArray &standardError) {
    // Tools warn before they fail; the line that names the error says most.
    QString first;
    const QList<QByteArray> lines = standardError.split('\n');
    for (const QByteArray &line : lines) {
        const QString text = QString::fromLocal8Bit(line).trimmed();
        if (text.contains(QLatin1String("Error")))
            return text;
        if (first.isEmpty())
            first = text;
    }
    return first;
}
