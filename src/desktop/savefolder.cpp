// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/savefolder.h"

#include "support/settingsstore.h"

#include <QDir>
#include <QFileInfo>

namespace {
const QString LastSaveFolderKey = QStringLiteral("LastSaveFolder");
} // namespace

QString saveFolder() {
    // LastSaveFolder is tried before LastFolder; a value that is empty or no longer names a folder
    // is passed over for the next one.
    for (const QString &key : {LastSaveFolderKey, QStringLiteral("LastFolder")}) {
        const QString folder = SettingsStore::read(key, QString());
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    }
    return QDir::homePath();
}

void rememberSaveFolder(const QString &path) {
    // Only the folder is kept: "/home/a/out.csv" is stored as "/home/a".
    SettingsStore::save(LastSaveFolderKey, QFileInfo(path).absolutePath());
}
