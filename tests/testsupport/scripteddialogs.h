// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "desktop/dialogs.h"

#include <QList>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QStringList>

#include <functional>

// Answers every dialog from a script and records exactly what was shown.
// A dialog with no scripted answer gets the cancelling answer (No, Cancel,
// an empty choice), except a message box with only OK.
class ScriptedDialogs : public Dialogs {
public:
    struct Shown {
        QString kind;    // "message", "input", "password", "open", "save", "folder",
                         // "openFolder", "openFile"
        QString text;    // message text, input prompt, dialog title, or the folder path
        QString caption; // of a box; where a save dialog opens
        Buttons buttons = Buttons::Ok;
        Icon icon = Icon::None;
        bool masked = false;
        QString extra; // filter(s) or start folder
    };

    QList<Shown> shown;
    QQueue<Answer> answers;                // for Yes/No message boxes
    QQueue<std::optional<QString>> inputs; // for input boxes
    QQueue<PasswordAnswer> passwords;      // for password prompts (Cancel when empty)
    QQueue<QStringList> openChoices;       // for open-file dialogs
    QQueue<QString> saveChoices;           // for save-file dialogs
    QQueue<QString> folderChoices;         // for folder browsers
    bool openFileSucceeds = true;          // what openFile() answers
    bool openFolderSucceeds = true;        // what openFolder() answers
    // Runs while each dialog is open, before it answers: the user's time with
    // it. A real dialog is modal and runs an event loop of its own meanwhile;
    // the function may do so too, with `runModalLoopUntil`.
    std::function<void(const Shown &)> whileOpen;

    // The texts of the message boxes shown so far, in order.
    QStringList messages() const;
    void clear() { shown.clear(); }

    // Runs an event loop, as a modal dialog does, until `done` holds; it is
    // asked after every event handled. False when `limitMs` passed first.
    static bool runModalLoopUntil(const std::function<bool()> &done, int limitMs = 60000);

    Answer showMessage(const QString &text, const QString &caption, Buttons buttons,
                       Icon icon) override;
    std::optional<QString> askText(const QString &prompt, const QString &title,
                                   bool masked) override;
    PasswordAnswer askPassword(const QString &prompt, const QString &title) override;
    QStringList chooseOpenFiles(const QString &title, const QString &filter) override;
    QString chooseSaveFile(const QString &title, const QStringList &filters,
                           const QString &startPath) override;
    QString chooseFolder(const QString &prompt, const QString &startFolder) override;
    bool openFolder(const QString &path) override;
    bool openFile(const QString &path) override;

private:
    // Records `entry` and lets the user spend time with the dialog.
    void open(Shown entry);
};

// A scripted answer to the password prompt.
inline Dialogs::PasswordAnswer passwordAnswer(const QString &password, bool forAll = false) {
    return {Dialogs::PasswordAnswer::Action::Ok, password, forAll};
}
inline Dialogs::PasswordAnswer passwordAction(Dialogs::PasswordAnswer::Action action) {
    return {action, {}, false};
}

// The window's child widget with the given objectName; fails the test (and
// returns null) when there is none.
template <typename Widget> Widget *childNamed(const QObject &window, const char *objectName) {
    auto *child = window.findChild<Widget *>(QLatin1String(objectName));
    if (!child)
        qWarning("No child widget named %s", objectName);
    return child;
}
