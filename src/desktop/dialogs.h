#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The one seam through which the program asks and tells the user anything:
// message boxes, the input box, the file and folder dialogs, and opening a
// folder in the file manager. The desktop program answers with Qt's dialogs;
// the tests answer from a script and record every text exactly.
class Dialogs {
public:
    enum class Buttons { Ok, YesNo };
    enum class Icon { None, Warning, Information, Question, Critical };
    enum class Answer { Ok, Yes, No };

    virtual ~Dialogs() = default;

    // A modal message box. Texts use CR and CR LF as line breaks, as given.
    virtual Answer showMessage(const QString &text, const QString &caption, Buttons buttons,
                               Icon icon) = 0;

    // An input box; nothing on Cancel. `masked` hides what is typed.
    virtual std::optional<QString> askText(const QString &prompt, const QString &title,
                                           bool masked) = 0;

    // An open-file dialog allowing several files; empty on Cancel.
    // `filter` is in Qt's form, e.g. "PDF Files (*.pdf)".
    virtual QStringList chooseOpenFiles(const QString &title, const QString &filter) = 0;

    // A save-file dialog that does not ask about overwriting itself; empty on
    // Cancel. `filters` are in Qt's form, first one selected.
    virtual QString chooseSaveFile(const QString &title, const QStringList &filters) = 0;

    // A folder browser opening at `startFolder` (may be empty); empty on Cancel.
    virtual QString chooseFolder(const QString &prompt, const QString &startFolder) = 0;

    // Shows a folder in the desktop's file manager; does not wait.
    virtual void openFolder(const QString &path) = 0;

    // Opens a file in the application the desktop has for its type; does not
    // wait. False when nothing could be started to open it. The default hands
    // the path to openFolder(), whose desktop opener takes files alike.
    virtual bool openFile(const QString &path) {
        openFolder(path);
        return true;
    }
};
