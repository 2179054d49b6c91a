#pragma once

#include "desktop/dialogs.h"

#include <QPointer>
#include <QWidget>

// The desktop program's answers to `Dialogs`: Qt's message boxes, input
// dialog, file dialogs and folder browser, owned by the main window once it is
// set, and the desktop's file manager for opening a folder.
class QtDialogs : public Dialogs {
public:
    // The window that owns the dialogs (they are modal to it and centred on
    // it). Without one, the active window is the owner.
    void setOwner(QWidget *owner) { m_owner = owner; }

    Answer showMessage(const QString &text, const QString &caption, Buttons buttons,
                       Icon icon) override;
    // The masked form echoes nothing of what is typed and keeps it out of
    // input methods and the clipboard.
    std::optional<QString> askText(const QString &prompt, const QString &title,
                                   bool masked) override;
    QStringList chooseOpenFiles(const QString &title, const QString &filter) override;
    QString chooseSaveFile(const QString &title, const QStringList &filters) override;
    QString chooseFolder(const QString &prompt, const QString &startFolder) override;
    void openFolder(const QString &path) override;
    bool openFile(const QString &path) override;

    // The texts given to the seam break lines with CR LF or CR; Qt's labels
    // break them at LF only.
    static QString displayText(const QString &text);

private:
    QWidget *owner() const;

    QPointer<QWidget> m_owner;
};
