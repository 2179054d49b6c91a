// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <utility>

// PDFs made at test time with the project's own generator and qpdf, in a
// temporary folder that goes with the object.
class Fixtures {
public:
    Fixtures();
    QString dir() const { return m_dir.path(); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Pages of text; "|" separates lines within a page.
    QString text(const QString &name, const QStringList &pages);
    // Image-only pages without any text.
    QString image(const QString &name, int pages = 1);
    // A small file of huge text: `repeats` copies of a 40-line block on each page.
    QString bomb(const QString &name, int pages, int repeats);
    // A generator subcommand: "letter", "report", "flood", "nesting",
    // "empty", "truncated"..., with the options given.
    QString made(const QString &kind, const QString &name, const QStringList &options = {});
    QString outline(const QString &name, int pages);
    // qpdf --object-streams=generate.
    QString objectStreams(const QString &source, const QString &name);
    // qpdf encryption, 128-bit AES; an empty user password protects only
    // against changes.
    QString encrypted(const QString &source, const QString &name, const QString &userPassword,
                      const QString &ownerPassword);
    // A scan of page `page` of `source`, as a scanner would make it: drawn
    // at 300 dpi in grey by pdftoppm and made an image-only page by img2pdf.
    QString scanned(const QString &source, int page, const QString &name);
    // The pages of several files, one after the other, joined by qpdf:
    // each entry is a file and its pages as qpdf names them ("1-3", "2").
    QString joined(const QString &name, const QList<std::pair<QString, QString>> &parts);
    // Every page of `under` with the first page of `over` drawn on top
    // (qpdf --overlay): text and image on one page.
    QString overlaid(const QString &under, const QString &over, const QString &name);
    // Any bytes, e.g. a fake or truncated PDF.
    QString raw(const QString &name, const QByteArray &bytes);

    // Runs a program, failing the test when it does not succeed.
    static void run(const QString &program, const QStringList &arguments);

private:
    QTemporaryDir m_dir;
};

// The tool that misbehaves as FAKETOOL_MODE says: "crash", "hang", or exit 1.
#ifdef TALLYWICK_FAKE_TOOLS_DIR
inline QString fakeToolPath() {
    return QStringLiteral(TALLYWICK_FAKE_TOOLS_DIR "/faketool");
}

// The worker that misbehaves as FAKEWORKER_MODE or a file's name says, and
// otherwise works, noting each request in FAKEWORKER_LOG (see fakeworker.cpp).
inline QString fakeWorkerPath() {
    return QStringLiteral(TALLYWICK_FAKE_TOOLS_DIR "/fakeworker");
}
#endif

// What one run of the command-line counter gave.
struct CounterRun {
    int exitCode = -1; // -1 when it crashed
    QByteArray out;
    QByteArray err;
};

// Runs tallywick-count with `arguments` in `workingFolder`, with TMPDIR set to
// `temporaryFolder` (so that a test can see that nothing is left there).
CounterRun runCounter(const QString &program, const QStringList &arguments,
                      const QString &workingFolder, const QString &temporaryFolder,
                      const QByteArray &input = {},
                      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

// The objects of a report of JSON lines, in order.
QList<QJsonObject> jsonLines(const QByteArray &out);

// The running (not zombie) child processes of `parent` whose name, as the
// kernel keeps it (cut to 15 bytes), is `name`.
QList<qint64> childProcesses(qint64 parent, const QString &name);

#ifdef TALLYWICK_BINARY_DIR
inline QString counterProgram() {
    return QStringLiteral(TALLYWICK_BINARY_DIR "/tallywick-count");
}
#endif
