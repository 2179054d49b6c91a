// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The one seam through which the program asks and tells the user anything:
// message boxes, the input box, the password prompt, the file and folder
// dialogs, and opening a folder or a file with the desktop's applications. The desktop program
// answers with Qt's dialogs; the tests answer from a script and record every text exactly.
class Dialogs {
public:
    enum class Buttons { Ok, YesNo };
    enum class Icon { None, Warning, Information, Question, Critical };
    enum class Answer { Ok, Yes, No };

    // What the password prompt of a counting run gave.
    struct PasswordAnswer {
        enum class Action { Ok, Cancel, Stop };
        Action action = Action::Cancel;
        QString password; // empty unless the action is Ok
        // "Use this password for all remaining files" was ticked.
        bool forAllRemaining = false;
    };

    virtual ~Dialogs() = default;

    // A modal message box. Texts use CR and CR LF as line breaks, as given.
    // The text is shown whole, however long, and can be selected and copied:
    // a box that would not fit the screen lets the user scroll through it.
    virtual Answer showMessage(const QString &text, const QString &caption, Buttons buttons,
                               Icon icon) = 0;

    // An input box; nothing on Cancel. `masked` hides what is typed.
    virtual std::optional<QString> askText(const QString &prompt, const QString &title,
                                           bool masked) = 0;

    // The password prompt before one file of a counting run: `prompt` above a
    // masked field, the box "Use this password for all remaining files", and
    // OK, Cancel and Stop.
    virtual PasswordAnswer askPassword(const QString &prompt, const QString &title) = 0;

    // An open-file dialog allowing several files; empty on Cancel.
    // `filter` is in Qt's form, e.g. "PDF Files (*.pdf)".
    virtual QStringList chooseOpenFiles(const QString &title, const QString &filter) = 0;

    // A save-file dialog that does not ask about overwriting itself; empty on
    // Cancel. `filters` are in Qt's form, first one selected. It opens at
    // `startPath`: a folder, or a file whose name it suggests within its
    // folder; empty: where the dialog chooses.
    virtual QString chooseSaveFile(const QString &title, const QStringList &filters,
                                   const QString &startPath) = 0;

    // A folder browser opening at `startFolder` (may be empty); empty on Cancel.
    virtual QString chooseFolder(const QString &prompt, const QString &startFolder) = 0;

    // Shows a folder in the desktop's file manager; does not wait. False when
    // the desktop has no file manager or it could not be started.
    virtual bool openFolder(const QString &path) = 0;

    // Opens a file in the application the desktop has for its type; does not
    // wait. False when nothing could be started to open it.
    virtual bool openFile(const QString &path) = 0;
};
