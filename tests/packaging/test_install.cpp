// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/samplelist.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// What `cmake --install` puts into a fresh prefix, and that the desktop file
// and the metainfo pass their validators.
class TestInstall : public QObject {
    Q_OBJECT
private:
    // Prefix that initTestCase installs into. Every later test inspects this one tree, and it is
    // deleted with the test object.
    QTemporaryDir m_prefix;

    struct Result {
        // Stays -1, with out empty, when the process timed out or crashed, because run then
        // returns a default Result.
        int exitCode = -1;
        QByteArray out;
    };

    static Result run(const QString &program, const QStringList &arguments) {
        QProcess process;
        // Merged channels put stderr into out, so failure messages show everything the program
        // printed.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        // Waits two minutes at most. A hang or a crash counts as a failure instead of yielding an
        // exit code.
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
            return {};
        return {process.exitCode(), process.readAll()};
    }

    QString installed(const QString &relative) const { return m_prefix.filePath(relative); }

    // Looks the tool up on PATH. When it is absent, it warns with the package to install and
    // returns an empty path, which callers reject with QVERIFY.
    static QString tool(const QString &name, const QString &package) {
        const QString path = QStandardPaths::findExecutable(name);
        if (path.isEmpty())
            qWarning("%s is missing: install the Debian package %s", qPrintable(name),
                     qPrintable(package));
        return path;
    }

private slots:
    // Runs once before all tests. If the install fails, cmake's output is the failure message, and
    // Qt Test then runs none of the test functions.
    void initTestCase() {
        const Result install =
            run(QStringLiteral("cmake"),
                {QStringLiteral("--install"), QStringLiteral(TALLYWICK_BINARY_DIR),
                 QStringLiteral("--prefix"), m_prefix.path()});
        QVERIFY2(install.exitCode == 0, install.out.constData());
    }

    // The installed tree must hold exactly these files: a missing file and an extra file both fail
    // the comparison.
    void theListedFilesAndNoOthers() {
        const QString appId = QStringLiteral(TALLYWICK_APP_ID);
        QStringList expected{QStringLiteral("bin/tallywick-count"),
                             QStringLiteral("bin/tallywick-slurm"),
                             QStringLiteral("libexec/tallywick/tallywick-worker"),
                             QStringLiteral("share/bash-completion/completions/tallywick-count"),
                             QStringLiteral("share/doc/tallywick/LICENSE"),
                             QStringLiteral("share/doc/tallywick/README.md"),
                             QStringLiteral("share/fish/vendor_completions.d/tallywick-count.fish"),
                             QStringLiteral("share/tallywick/samples/letter.pdf"),
                             QStringLiteral("share/tallywick/samples/report.pdf"),
                             QStringLiteral("share/tallywick/samples/scanned.pdf"),
                             QStringLiteral("share/zsh/vendor-completions/_tallywick-count")};
#ifdef TALLYWICK_WITH_MANPAGES
        // Optional parts join the list only when configured: manual pages here, and below the GUI
        // program with its desktop entry, metainfo and icons.
        expected << QStringLiteral("share/man/man1/tallywick-count.1.gz");
#endif
#ifdef TALLYWICK_WITH_GUI
        expected << QStringLiteral("bin/tallywick")
                 << QStringLiteral("share/applications/") + appId + QStringLiteral(".desktop")
                 << QStringLiteral("share/metainfo/") + appId + QStringLiteral(".metainfo.xml")
                 << QStringLiteral("share/icons/hicolor/scalable/apps/tallywick.svg");
        // Builds one PNG path per size, for example
        // "share/icons/hicolor/48x48/apps/tallywick.png".
        for (const char *size : {"32x32", "48x48", "128x128", "256x256"})
            expected << QStringLiteral("share/icons/hicolor/%1/apps/tallywick.png")
                            .arg(QLatin1String(size));
#ifdef TALLYWICK_WITH_MANPAGES
        expected << QStringLiteral("share/man/man1/tallywick.1.gz");
#endif
#endif
        // Both lists are sorted so that the order in which the iterator visits files does not
        // matter.
        expected.sort();
        QStringList found;
        // Hidden files count too. Folders themselves are not listed, so an empty folder adds
        // nothing.
        QDirIterator it(m_prefix.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(m_prefix.path()).relativeFilePath(it.next());
        found.sort();
        QCOMPARE(found, expected);
    }

    // The installed tree finds its samples and its worker from bin/,
    // wherever it lies.
    void installedProgramsRun() {
        // The installed tree has no bin/Samples, so samplesFolderFor must fall back to
        // share/tallywick/samples under the same prefix.
        QCOMPARE(samplesFolderFor(installed(QStringLiteral("bin"))),
                 installed(QStringLiteral("share/tallywick/samples")));
        const Result version =
            run(installed(QStringLiteral("bin/tallywick-count")), {QStringLiteral("--version")});
        QCOMPARE(version.exitCode, 0);
        // The first line must be the program name, a space and the configured version.
        QVERIFY(version.out.startsWith("tallywick-count " TALLYWICK_VERSION "\n"));
        const Result counted =
            run(installed(QStringLiteral("bin/tallywick-count")),
                {QStringLiteral("--format=csv"), QStringLiteral("--measures=pages"),
                 installed(QStringLiteral("share/tallywick/samples/report.pdf"))});
        QVERIFY2(counted.exitCode == 0, counted.out.constData());
        // With only pages measured, a row holds the file name, the page count (4 here) and an
        // empty Unreadable cell, ended by CRLF.
        QVERIFY2(counted.out.contains("/samples/report.pdf,4,\r\n"), counted.out.constData());
    }

    void manualPagesSayWhatHelpSays() {
#ifndef TALLYWICK_WITH_MANPAGES
        // QSKIP ends this test here when manual pages were not built.
        QSKIP("configured with TALLYWICK_MANPAGES=OFF");
#endif
        const Result help =
            run(installed(QStringLiteral("bin/tallywick-count")), {QStringLiteral("--help")});
        // gzip -dc writes the decompressed page to stdout, where run collects it.
        const Result page = run(QStringLiteral("gzip"),
                                {QStringLiteral("-dc"),
                                 installed(QStringLiteral("share/man/man1/tallywick-count.1.gz"))});
        QCOMPARE(page.exitCode, 0);
        QVERIFY(page.out.contains(".TH TALLYWICK-COUNT \"1\""));
        QVERIFY(page.out.contains("tallywick-count \\- count the pages, words and characters"));
        // help2man escapes the dashes of every option it takes over.
        for (const QByteArray &option : {QByteArray("files-from"), QByteArray("max-depth"),
                                         QByteArray("password-stdin"), QByteArray("summary")}) {
            // The option must appear in --help too, so the page is checked only against options
            // the program really has.
            QVERIFY(help.out.contains("--" + option));
            // The copy is needed because option is const. "max-depth" must appear on the page as
            // \-\-max\-depth.
            QVERIFY2(page.out.contains("\\-\\-" + QByteArray(option).replace("-", "\\-")),
                     option.constData());
        }
    }

#ifdef TALLYWICK_WITH_GUI
    void desktopFileIsValid() {
        const QString validator =
            tool(QStringLiteral("desktop-file-validate"), QStringLiteral("desktop-file-utils"));
        // A missing validator fails the test instead of skipping it.
        QVERIFY(!validator.isEmpty());
        const QString path =
            installed(QStringLiteral("share/applications/" TALLYWICK_APP_ID ".desktop"));
        const Result result = run(validator, {path});
        // Any output fails the check, even a warning that comes with exit code 0.
        QVERIFY2(result.exitCode == 0 && result.out.isEmpty(), result.out.constData());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray entry = file.readAll();
        // The newlines on both sides make each check match a whole line, so a value with extra
        // text does not pass.
        QVERIFY(entry.contains("\nExec=tallywick %F\n"));
        QVERIFY(entry.contains("\nMimeType=application/pdf;inode/directory;\n"));
        QVERIFY(entry.contains("\nStartupWMClass=Tallywick\n"));
        QVERIFY(entry.contains("\nIcon=tallywick\n"));
    }

    void metainfoIsValid() {
        const QString validator = tool(QStringLiteral("appstreamcli"), QStringLiteral("appstream"));
        QVERIFY(!validator.isEmpty());
        const Result result =
            run(validator,
                {QStringLiteral("validate"), QStringLiteral("--no-net"),
                 installed(QStringLiteral("share/metainfo/" TALLYWICK_APP_ID ".metainfo.xml"))});
        QVERIFY2(result.exitCode == 0, result.out.constData());
        // Warnings and errors are rejected even when the exit code is 0, judged by the "W: " and
        // "E: " prefixes in the output.
        QVERIFY2(!result.out.contains("W: ") && !result.out.contains("E: "),
                 result.out.constData());
    }
#endif
};

QTEST_GUILESS_MAIN(TestInstall)
#include "test_install.moc"
