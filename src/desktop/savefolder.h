// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Where the window's save dialogs open: the folder of the last file saved,
// else the last folder added, else the home folder.
QString saveFolder();

// Remembers the folder of `path`, a file just chosen to be saved.
void rememberSaveFolder(const QString &path);
