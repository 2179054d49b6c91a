// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include <optional>

struct DirectoryEntry {
    QString name;
    bool isFolder = false; // after following a symbolic link
    bool isLink = false;   // the entry itself is a symbolic link
    // Why its status cannot be read (see pathProblem); empty when it can, and
    // for an entry that went away after it was listed.
    QString problem;
};

// The entries of one folder, without "." and "..", sorted by name without
// regard to letter case. Names that are not valid UTF-8 keep their bytes (see
// fromNativePath). Nothing when the folder cannot be opened; `error` then
// says why.
std::optional<QList<DirectoryEntry>> listDirectory(const QString &folder, QString *error = nullptr);

// Why the status of `path` cannot be read, in words for the user: "broken
// symbolic link (its target does not exist)", "symbolic link loop", "path
// too long (more than N bytes)", or the system's reason; empty when it can.
QString pathProblem(const QString &path);

// An identity of a folder that is the same however it is reached (through a
// symbolic link or not); empty when it cannot be read.
QString folderIdentity(const QString &folder);
