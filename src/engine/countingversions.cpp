// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/countingversions.h"

#include "engine/processrunner.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QTimer>

#include <chrono>

namespace {
constexpr std::chrono::seconds VersionQueryLimit{10};

QMutex s_knownMutex;
QHash<QString, QString> s_known; // extractor path -> its version
} // namespace

QString extractorVersionFromOutput(const QByteArray &output) {
    const QString text = QString::fromUtf8(output);
    static const QRegularExpression versionPattern(QStringLiteral("\\bversion\\s+(\\S+)"));
    const QRegularExpressionMatch match = versionPattern.match(text);
    if (!match.hasMatch())
        return {};
    if (text.contains(QLatin1String("Poppler"), Qt::CaseInsensitive))
        return QStringLiteral("poppler ") + match.captured(1);
    return text.section(QLatin1Char('\n'), 0, 0).trimmed();
}

QString extractorVersion(const ToolSet &tools, const CancelToken *cancel) {
    if (tools.pdftotext.isEmpty())
        return {};
    {
        const QMutexLocker lock(&s_knownMutex);
        if (const auto known = s_known.constFind(tools.pdftotext); known != s_known.cend())
            return *known;
    }
    // A tool that does not answer must not hold up the count; it only costs
    // the cache.
    CancelToken query;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &query, &CancelToken::cancel);
    limit.start(VersionQueryLimit);
    if (cancel) {
        QObject::connect(cancel, &CancelToken::cancelRequested, &query, &CancelToken::cancel);
        if (cancel->isCancelled())
            return {};
    }
    const ProcessOutcome outcome = runAndWait(tools.pdftotext, {QStringLiteral("-v")}, {}, &query);
    if (outcome.status != ProcessOutcome::Status::Finished)
        return {};
    const QString version =
        extractorVersionFromOutput(outcome.standardError + '\n' + outcome.standardOutput);
    if (!version.isEmpty()) {
        const QMutexLocker lock(&s_knownMutex);
        s_known.insert(tools.pdftotext, version);
    }
    return version;
}

CountCacheVersions countCacheVersions(const ToolSet &tools, const CancelToken *cancel) {
    return {QString::number(CountingRulesVersion), extractorVersion(tools, cancel)};
}
