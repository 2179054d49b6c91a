// SPDX-License-Identifier: GPL-3.0-or-later
#include "scripteddialogs.h"

QStringList ScriptedDialogs::messages() const {
    QStringList texts;
    for (const Shown &entry : shown) {
        if (entry.kind == QLatin1String("message"))
            texts << entry.text;
    }
    return texts;
}

Dialogs::Answer ScriptedDialogs::showMessage(const QString &text, const QString &caption,
                                             Buttons buttons, Icon icon) {
    shown.append({QStringLiteral("message"), text, caption, buttons, icon, false, {}});
    if (buttons == Buttons::Ok)
        return Answer::Ok;
    return answers.isEmpty() ? Answer::No : answers.dequeue();
}

std::optional<QString> ScriptedDialogs::askText(const QString &prompt, const QString &title,
                                                bool masked) {
    shown.append({QStringLiteral("input"), prompt, title, Buttons::Ok, Icon::None, masked, {}});
    return inputs.isEmpty() ? std::nullopt : inputs.dequeue();
}

Dialogs::PasswordAnswer ScriptedDialogs::askPassword(const QString &prompt, const QString &title) {
    shown.append({QStringLiteral("password"), prompt, title, Buttons::Ok, Icon::None, true, {}});
    return passwords.isEmpty() ? PasswordAnswer() : passwords.dequeue();
}

QStringList ScriptedDialogs::chooseOpenFiles(const QString &title, const QString &filter) {
    shown.append({QStringLiteral("open"), title, {}, Buttons::Ok, Icon::None, false, filter});
    return openChoices.isEmpty() ? QStringList() : openChoices.dequeue();
}

QString ScriptedDialogs::chooseSaveFile(const QString &title, const QStringList &filters) {
    shown.append({QStringLiteral("save"),
                  title,
                  {},
                  Buttons::Ok,
                  Icon::None,
                  false,
                  filters.join(QStringLiteral(";;"))});
    return saveChoices.isEmpty() ? QString() : saveChoices.dequeue();
}

QString ScriptedDialogs::chooseFolder(const QString &prompt, const QString &startFolder) {
    shown.append(
        {QStringLiteral("folder"), prompt, {}, Buttons::Ok, Icon::None, false, startFolder});
    return folderChoices.isEmpty() ? QString() : folderChoices.dequeue();
}

bool ScriptedDialogs::openFolder(const QString &path) {
    shown.append({QStringLiteral("openFolder"), path, {}, Buttons::Ok, Icon::None, false, {}});
    return openFolderSucceeds;
}

bool ScriptedDialogs::openFile(const QString &path) {
    shown.append({QStringLiteral("openFile"), path, {}, Buttons::Ok, Icon::None, false, {}});
    return openFileSucceeds;
}
