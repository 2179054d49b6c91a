// SPDX-License-Identifier: GPL-3.0-or-later
#include "scripteddialogs.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

// Only "message" entries count, in the order they were shown; prompts and file choosers are left
// out.
QStringList ScriptedDialogs::messages() const {
    QStringList texts;
    for (const Shown &entry : shown) {
        if (entry.kind == QLatin1String("message"))
            texts << entry.text;
    }
    return texts;
}

// done is checked once before any waiting, so a condition already met returns without entering the
// loop.
bool ScriptedDialogs::runModalLoopUntil(const std::function<bool()> &done, int limitMs) {
    bool met = done();
    if (met)
        return true;
    // The nested event loop keeps timers and signals running as a modal dialog would, checking
    // done every 5 ms until it holds or limitMs has passed; the result is done's last value.
    QEventLoop loop;
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        met = done();
        if (met || waited.elapsed() > limitMs)
            loop.quit();
    });
    poll.start();
    loop.exec();
    return met;
}

void ScriptedDialogs::open(Shown entry) {
    // The entry is recorded before whileOpen runs, so anything whileOpen opens comes after it in
    // shown.
    shown.append(entry);
    // A copy: what the user does meanwhile may open more dialogs.
    if (whileOpen)
        whileOpen(entry);
}

Dialogs::Answer ScriptedDialogs::showMessage(const QString &text, const QString &caption,
                                             Buttons buttons, Icon icon) {
    open({QStringLiteral("message"), text, caption, buttons, icon, false, {}});
    // A message with only an OK button returns Ok without taking an answer from the queue, so the
    // queued answers line up only with real questions.
    if (buttons == Buttons::Ok)
        return Answer::Ok;
    // With no answer queued, a question is answered No.
    return answers.isEmpty() ? Answer::No : answers.dequeue();
}

std::optional<QString> ScriptedDialogs::askText(const QString &prompt, const QString &title,
                                                bool masked) {
    open({QStringLiteral("input"), prompt, title, Buttons::Ok, Icon::None, masked, {}});
    // With no text queued, askText returns nullopt.
    return inputs.isEmpty() ? std::nullopt : inputs.dequeue();
}

Dialogs::PasswordAnswer ScriptedDialogs::askPassword(const QString &prompt, const QString &title) {
    open({QStringLiteral("password"), prompt, title, Buttons::Ok, Icon::None, true, {}});
    // With no password queued, a default-constructed PasswordAnswer is returned.
    return passwords.isEmpty() ? PasswordAnswer() : passwords.dequeue();
}

QStringList ScriptedDialogs::chooseOpenFiles(const QString &title, const QString &filter) {
    open({QStringLiteral("open"), title, {}, Buttons::Ok, Icon::None, false, filter});
    return openChoices.isEmpty() ? QStringList() : openChoices.dequeue();
}

QString ScriptedDialogs::chooseSaveFile(const QString &title, const QStringList &filters,
                                        const QString &startPath) {
    // The start path is kept where a caption would go, and the filters, joined by ";;", are kept
    // in the last field.
    open({QStringLiteral("save"), title, startPath, Buttons::Ok, Icon::None, false,
          filters.join(QStringLiteral(";;"))});
    return saveChoices.isEmpty() ? QString() : saveChoices.dequeue();
}

QString ScriptedDialogs::chooseFolder(const QString &prompt, const QString &startFolder) {
    // The start folder is kept in the last field, where a file chooser keeps its filter.
    open({QStringLiteral("folder"), prompt, {}, Buttons::Ok, Icon::None, false, startFolder});
    return folderChoices.isEmpty() ? QString() : folderChoices.dequeue();
}

bool ScriptedDialogs::openFolder(const QString &path) {
    open({QStringLiteral("openFolder"), path, {}, Buttons::Ok, Icon::None, false, {}});
    // No queue is used here: every call returns the same preset flag.
    return openFolderSucceeds;
}

bool ScriptedDialogs::openFile(const QString &path) {
    open({QStringLiteral("openFile"), path, {}, Buttons::Ok, Icon::None, false, {}});
    return openFileSucceeds;
}
