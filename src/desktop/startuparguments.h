// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

class MainWindow;

// The desktop program's command line: tallywick [OPTION]... [FILE|FOLDER]...
struct DesktopArguments {
    enum class Action { Open, ShowHelp, ShowVersion, Fail };
    Action action = Action::Open;
    QStringList paths; // as given, to open at start-up
    QString text;      // help or version text, or the usage error
};

// Parses the arguments (without the program name). --help and --version win
// over everything else, so that they can be answered before Qt's own options
// (-platform, -style, ...) have been taken out; any other option is a usage
// error. "--" ends the options.
DesktopArguments parseDesktopArguments(const QStringList &arguments);

QString desktopUsageText();
QString desktopVersionText();

// Puts the paths that the program was started with into the input list, in
// their order: a folder adds its PDF files as "Add All PDF File(s) In Folder"
// does, anything else is added as it is, made absolute against the working
// folder; a file is listed once, however many times it is given. Then the
// readability check runs, as after every addition. Nothing happens for an
// empty list.
void openStartupPaths(MainWindow &form, const QStringList &paths);
