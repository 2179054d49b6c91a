// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/filecounter.h"

#include "engine/pagecount.h"
#include "engine/processrunner.h"
#include "engine/textextraction.h"
#include "engine/textmeasures.h"
#include "engine/textreader.h"
#include "support/filehelpers.h"

#include <QUuid>

QString unreadSuffix(Unreadable reason) {
    switch (reason) {
    case Unreadable::None:
        return {};
    case Unreadable::NoText:
        return QStringLiteral("  - text unreadable. Please view the file yourself to see if it is "
                              "really a scanned image of text and not proper PDF text.");
    case Unreadable::Protected:
        return QStringLiteral("  - password protected or text is protected.");
    case Unreadable::InvalidPassword:
        return QStringLiteral("  - invalid password or no password protected.");
    }
    return {};
}

QString unreadCategoryName(Unreadable reason) {
    switch (reason) {
    case Unreadable::None:
        return {};
    case Unreadable::NoText:
        return QStringLiteral("no-text");
    case Unreadable::Protected:
        return QStringLiteral("protected");
    case Unreadable::InvalidPassword:
        return QStringLiteral("invalid-password");
    }
    return {};
}

namespace {
QString scratchFile(const CountingContext &context, const char *suffix) {
    return context.scratchFolder + QLatin1Char('/') +
           QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1String(suffix);
}
} // namespace

FileResult countFile(const CountingContext &context, const QString &path, const QString &password,
                     const CancelToken *cancel) {
    FileResult result;
    result.path = path;
    CollectingFailureSink failures;
    GuardedProcedure run(Location::countingRun(), failures);

    const Unreadable noOutput =
        password.isEmpty() ? Unreadable::Protected : Unreadable::InvalidPassword;
    if (!pathExists(path)) {
        result.unreadable = noOutput;
        result.problem = QStringLiteral("file not found");
        return result;
    }

    QString link;
    const QString toolPath = toolVisiblePath(path, context.scratchFolder, &link);
    const QString outputTextPath = scratchFile(context, ".txt");

    const ProcessOutcome extraction =
        extractPdfText(context.tools.pdftotext, toolPath, password, outputTextPath, cancel);
    if (extraction.status == ProcessOutcome::Status::Cancelled) {
        result.cancelled = true;
        removeFileQuietly(link);
        return result;
    }

    TextMeasurer measurer;
    NoTextDetector detector;
    qint64 formFeeds = 0;
    const bool hasOutput = pathExists(outputTextPath);
    if (!hasOutput) {
        result.unreadable = noOutput;
        result.problem = describeAbnormalEnd(QStringLiteral("pdftotext"), extraction);
        if (result.problem.isEmpty() && !extraction.standardError.isEmpty())
            result.problem =
                QStringLiteral("pdftotext: ") + firstErrorLine(extraction.standardError);
    } else {
        run.step(254, [&] {
            const bool read = forEachLine(outputTextPath, [&](const QByteArray &line) {
                detector.addLine(line);
                measurer.addLine(line);
                formFeeds += line.count('\f');
            });
            if (!read)
                throw StepFailure(QStringLiteral("File not found or unreadable: ") +
                                  outputTextPath);
        });
        if (detector.noText())
            result.unreadable = Unreadable::NoText;
        const TextMeasures measures = measurer.result();
        result.counts.words = measures.words;
        result.counts.characters = measures.characters;
        result.counts.charactersWithSpaces = measures.charactersWithSpaces;
        result.counts.paragraphs = measures.paragraphs;
        result.counts.lines = measures.lines;
    }
    removeFileQuietly(outputTextPath);

    if (context.countPages) {
        // pdftotext ends every page with a form feed, so a successful
        // extraction already tells the page count; the tools are asked only
        // when it did not run through.
        if (hasOutput && formFeeds > 0)
            result.counts.pages = formFeeds;
        else
            result.counts.pages = countPages(context.tools, toolPath, password,
                                             scratchFile(context, ".report"), failures, cancel);
    }
    removeFileQuietly(link);
    result.cancelled = cancel && cancel->isCancelled();
    result.failures = failures.reports();
    return result;
}
