// SPDX-License-Identifier: GPL-3.0-or-later
// Compares the in-process extractor with `pdftotext -enc UTF-8 -eol dos` on
// every PDF (and gzip-compressed PDF) under the folders and files given, and
// prints one line per file that differs and a summary:
//   textidentity /usr/share/doc fixtures-folder
// Exit code 0 when every file that pdftotext could read matched.

#include "engine/popplertextextractor.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

namespace {
// The outcome of one extraction: whether it succeeded, the SHA-256 of all its text and the text's
// length in bytes, so two texts are compared without either being kept.
struct Extracted {
    bool ok = false;
    QByteArray digest;
    qint64 size = 0;
};

Extracted extractInProcess(const QString &path) {
    PopplerTextExtractor extractor;
    Extracted result;
    // A file that does not open stays not ok, with size 0.
    if (extractor.open(path) != PopplerTextExtractor::OpenStatus::Ok)
        return result;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A document with zero pages counts as read with no text; otherwise ok is whatever extract
    // returns.
    result.ok = extractor.pageCount() == 0 ||
                extractor.extract(1, extractor.pageCount(), [&](QByteArrayView text) {
                    hash.addData(text);
                    result.size += text.size();
                });
    result.digest = hash.result();
    return result;
}

Extracted extractWithTool(const QString &path) {
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"),
               {QStringLiteral("-q"), QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                QStringLiteral("-eol"), QStringLiteral("dos"), path, QStringLiteral("-")});
    Extracted result;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Keeps reading while the process runs or output is left, hashing the text piece by piece;
    // each wait ends after at most a second.
    while (tool.state() != QProcess::NotRunning || tool.bytesAvailable() > 0) {
        tool.waitForReadyRead(1000);
        const QByteArray text = tool.readAllStandardOutput();
        hash.addData(text);
        result.size += text.size();
    }
    // Only a normal exit with code 0 counts as read.
    result.ok = tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    result.digest = hash.result();
    return result;
}

QStringList pdfFiles(const QStringList &roots) {
    QStringList files;
    for (const QString &root : roots) {
        // A root that is a file is taken whatever its name; folders are searched through all their
        // subfolders.
        if (QFileInfo(root).isFile()) {
            files << root;
            continue;
        }
        QDirIterator it(
            root, {QStringLiteral("*.pdf"), QStringLiteral("*.PDF"), QStringLiteral("*.pdf.gz")},
            QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    // Sorting makes the processing and report order follow the paths, not the order the folders
    // list them in.
    files.sort();
    return files;
}
} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList roots = app.arguments().mid(1);
    if (roots.isEmpty()) {
        out << "usage: textidentity FOLDER-OR-PDF...\n";
        return 2;
    }
    QTemporaryDir scratch;
    int matched = 0, differed = 0, unreadable = 0, disagreed = 0;
    for (const QString &file : pdfFiles(roots)) {
        QString path = file;
        // Every compressed file is unpacked to the same scratch path, replacing the last one, so
        // both extractors read the plain PDF while the report names the original.
        if (file.endsWith(QLatin1String(".gz"))) {
            path = scratch.filePath(QStringLiteral("unpacked.pdf"));
            QProcess gunzip;
            gunzip.setStandardOutputFile(path);
            gunzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), file});
            gunzip.waitForFinished(-1);
        }
        const Extracted tool = extractWithTool(path);
        const Extracted own = extractInProcess(path);
        // Neither reading the file is only counted; only files read by just one side, or read by
        // both with different text, make the exit code 1.
        if (!tool.ok && !own.ok) {
            ++unreadable;
        } else if (tool.ok != own.ok) {
            ++disagreed;
            out << "OPEN DIFFERS " << file << " pdftotext " << tool.ok << " in-process " << own.ok
                << "\n";
        } else if (tool.digest == own.digest) {
            ++matched;
        } else {
            ++differed;
            out << "TEXT DIFFERS " << file << " (" << tool.size << " vs " << own.size
                << " bytes)\n";
        }
        // Each line is flushed as soon as its file is done.
        out.flush();
    }
    out << matched << " matched, " << differed << " differed, " << disagreed
        << " opened by only one, " << unreadable << " unreadable by both\n";
    return differed || disagreed ? 1 : 0;
}
