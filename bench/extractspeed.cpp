// SPDX-License-Identifier: GPL-3.0-or-later
// Times text extraction of every PDF in a folder two ways, one file after the
// other, and prints the ratio:
// - the baseline: one `pdftotext -enc UTF-8 -eol dos FILE -` process per file;
// - in this process: PopplerTextExtractor, the text measured as it streams.
//   extractspeed FOLDER [ROUNDS]
// Each way runs ROUNDS times (default 3), alternating, and the fastest round
// counts, so that a busy machine disturbs the ratio less.

#include "engine/popplertextextractor.h"
#include "engine/utf8textmeasurer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <limits>

namespace {
qint64 runPdftotext(const QStringList &files) {
    QElapsedTimer timer;
    timer.start();
    for (const QString &file : files) {
        QProcess tool;
        tool.setStandardOutputFile(QProcess::nullDevice());
        tool.start(QStringLiteral("pdftotext"),
                   {QStringLiteral("-q"), QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                    QStringLiteral("-eol"), QStringLiteral("dos"), file, QStringLiteral("-")});
        tool.waitForFinished(-1);
    }
    return timer.nsecsElapsed();
}

qint64 runInProcess(const QStringList &files, qint64 *words) {
    QElapsedTimer timer;
    timer.start();
    PopplerTextExtractor extractor;
    *words = 0;
    for (const QString &file : files) {
        if (extractor.open(file) != PopplerTextExtractor::OpenStatus::Ok ||
            extractor.pageCount() == 0)
            continue;
        Utf8TextMeasurer measurer;
        extractor.extract(1, extractor.pageCount(),
                          [&](QByteArrayView text) { measurer.addText(text); });
        *words += measurer.result().words;
    }
    return timer.nsecsElapsed();
}
} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        out << "usage: extractspeed FOLDER [ROUNDS]\n";
        return 2;
    }
    const QDir folder(arguments[1]);
    QStringList files;
    for (const QString &name : folder.entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name))
        files << folder.filePath(name);
    const int rounds = arguments.size() > 2 ? std::max(1, arguments[2].toInt()) : 3;

    qint64 baseline = std::numeric_limits<qint64>::max();
    qint64 inProcess = std::numeric_limits<qint64>::max();
    qint64 words = 0;
    for (int round = 0; round < rounds; ++round) {
        baseline = std::min(baseline, runPdftotext(files));
        inProcess = std::min(inProcess, runInProcess(files, &words));
    }
    out << files.size() << " files, " << words << " words\n"
        << "pdftotext loop: " << QString::number(double(baseline) / 1e9, 'f', 3) << " s\n"
        << "in process:     " << QString::number(double(inProcess) / 1e9, 'f', 3) << " s\n"
        << "ratio:          " << QString::number(double(inProcess) / double(baseline), 'f', 2)
        << "x\n";
    return 0;
}
