#pragma once

#include <QList>
#include <QString>

#include <optional>

struct DirectoryEntry {
    QString name;
    bool isFolder = false; // after following a symbolic link
    bool isLink = false;   // the entry itself is a symbolic link
};

// The entries of one folder, without "." and "..", sorted by name without
// regard to letter case. Names that are not valid UTF-8 keep their bytes (see
// fromNativePath). Nothing when the folder cannot be opened; `error` then
// says why.
std::optional<QList<DirectoryEntry>> listDirectory(const QString &folder, QString *error = nullptr);

// An identity of a folder that is the same however it is reached (through a
// symbolic link or not); empty when it cannot be read.
QString folderIdentity(const QString &folder);
