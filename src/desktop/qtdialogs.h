// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "desktop/dialogs.h"

#include <QPointer>
#include <QWidget>

// The desktop program's answers to `Dialogs`: Qt's message boxes, input
// dialog, file dialogs and folder browser, owned by the main window once it is
// set, and the desktop's registered applications for opening folders and
// files.
class QtDialogs : public Dialogs {
public:
    // The window that owns the dialogs (they are modal to it and centred on
    // it). Without one, the active window is the owner.
    void setOwner(QWidget *owner) { m_owner = owner; }

    // A text too tall for the screen, or of more than LongMessageLines lines,
    // is shown in a scrollable, selectable area, headed by the number of files
    // it lists; the box never grows taller than the screen. A message with
    // only OK closes on any of the owner window's shortcuts with Ctrl
    // (Ctrl+Enter, Ctrl+O...), which then does its work in the window, so
    // that such a key pressed as a message comes is not lost.
    Answer showMessage(const QString &text, const QString &caption, Buttons buttons,
                       Icon icon) override;
    static constexpr int LongMessageLines = 20;
    // The masked form echoes nothing of what is typed and keeps it out of
    // input methods and the clipboard.
    std::optional<QString> askText(const QString &prompt, const QString &title,
                                   bool masked) override;
    PasswordAnswer askPassword(const QString &prompt, const QString &title) override;
    QStringList chooseOpenFiles(const QString &title, const QString &filter) override;
    QString chooseSaveFile(const QString &title, const QStringList &filters,
                           const QString &startPath) override;
    QString chooseFolder(const QString &prompt, const QString &startFolder) override;
    bool openFolder(const QString &path) override;
    bool openFile(const QString &path) override;

    // The texts given to the seam break lines with CR LF or CR; Qt's labels
    // break them at LF only.
    static QString displayText(const QString &text);

    // How many lines of a message name a file: the program names files by
    // their full paths, one to a line.
    static int listedFileCount(const QString &text);

private:
    QWidget *owner() const;

    QPointer<QWidget> m_owner;
};
