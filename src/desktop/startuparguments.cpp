// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/startuparguments.h"

#include "desktop/listview.h"
#include "desktop/mainwindow.h"
#include "files/folderwalk.h"
#include "support/filehelpers.h"
#include "support/optionhelp.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

namespace {
const QCommandLineOption &helpOption() {
    // Built once on first use, so the parser and the help text share one option object.
    static const QCommandLineOption option({QStringLiteral("h"), QStringLiteral("help")},
                                           QStringLiteral("show this help and exit"));
    return option;
}

const QCommandLineOption &versionOption() {
    static const QCommandLineOption option(QStringLiteral("version"),
                                           QStringLiteral("show the version and exit"));
    return option;
}

QString dashed(const QString &name) {
    // One letter takes one dash, a longer name two: "h" gives "-h", "version" gives "--version".
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}
} // namespace

QString desktopUsageText() {
    return QStringLiteral(
               "Usage: tallywick [OPTION]... [FILE|FOLDER]...\n"
               "Count the pages, words, characters, characters with spaces, paragraphs and\n"
               "lines of PDF files in a window.\n"
               "\n"
               "Each FILE given is added to the list of files to count, and each FOLDER adds\n"
               "the *.pdf files in it and in every folder below it. The listed files are then\n"
               "checked for text that can be read, as after every addition.\n"
               "\n"
               "Options:\n") +
           optionHelp({helpOption(), versionOption()}) +
           QStringLiteral("\n"
                          "Qt's own options, such as -platform and -style, are understood too.\n"
                          "\n"
                          "Exit status:\n"
                          "  0    the window was closed, or help or the version was shown\n"
                          "  2    a usage error\n");
}

QString desktopVersionText() {
    return QStringLiteral("tallywick ") + QLatin1String(TALLYWICK_VERSION) +
           QStringLiteral("\n"
                          "Copyright (C) 2026 the Tallywick developers.\n"
                          "License GPL-3.0-or-later <https://gnu.org/licenses/gpl.html>.\n"
                          "This is free software: you are free to change and redistribute it.\n"
                          "There is NO WARRANTY, to the extent permitted by law.\n");
}

DesktopArguments parseDesktopArguments(const QStringList &arguments) {
    QCommandLineParser parser;
    parser.addOption(helpOption());
    parser.addOption(versionOption());
    // The parser takes the first element as the program's name, so one is put in front. parse()
    // reports failure instead of exiting, which leaves the answer to the caller.
    const bool parsedAll = parser.parse(QStringList{QStringLiteral("tallywick")} + arguments);

    DesktopArguments parsed;
    // Help is tested before version and before failure, so "--help --bogus" still shows the help.
    if (parser.isSet(helpOption())) {
        parsed.action = DesktopArguments::Action::ShowHelp;
        parsed.text = desktopUsageText();
    } else if (parser.isSet(versionOption())) {
        parsed.action = DesktopArguments::Action::ShowVersion;
        parsed.text = desktopVersionText();
    } else if (!parsedAll) {
        parsed.action = DesktopArguments::Action::Fail;
        const QStringList unknown = parser.unknownOptionNames();
        // With no unknown option the failure is some other one, and the parser's own text is used;
        // otherwise only the first unknown name is reported, with its dashes put back by dashed().
        parsed.text = unknown.isEmpty()
                          ? parser.errorText()
                          : QStringLiteral("Unknown option \"%1\". A file whose name begins "
                                           "with \"-\" can follow \"--\".")
                                .arg(dashed(unknown.first()));
    } else {
        // Paths stay as given; openStartupPaths makes them absolute.
        parsed.paths = parser.positionalArguments();
    }
    return parsed;
}

void openStartupPaths(MainWindow &form, const QStringList &paths) {
    if (paths.isEmpty())
        return;
    // The busy pointer stays up through every addition and folder walk, and the readability check
    // starts only after the default pointer returns.
    form.setBusyPointer();
    int skipped = 0;
    // Consecutive files are added in one call, and the batch is sent before each folder so the
    // given order holds: "a.pdf b.pdf dir c.pdf" adds [a, b], then the folder's files, then [c].
    QStringList files; // given one after another, listed together
    for (const QString &given : paths) {
        // A relative path is resolved against the working folder and cleaned: "x/../a.pdf" becomes
        // "<working folder>/a.pdf".
        const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(given));
        if (!isFolderPath(path)) {
            files << path;
            continue;
        }
        skipped += form.addToInputList(files);
        files.clear();
        WalkOptions options;
        // The walk ends early once the window is closing, and its callback handles pending events
        // so the window stays responsive during a long walk.
        options.shouldStop = [&form] { return form.isClosing(); };
        const TreeListing listing = listFilesInTree(
            path, QStringLiteral("*.pdf"), form.errorReport(),
            [] { QCoreApplication::processEvents(); }, options);
        skipped += form.addToInputList(listing.files);
    }
    skipped += form.addToInputList(files);
    // What each addition skipped is summed and reported once.
    form.noteSkippedFiles(skipped);
    form.setDefaultPointer();
    form.checkReadability();
}
