// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class FailureSink;

// Called between folders so that a window can stay responsive; may be empty.
using YieldFunction = std::function<void()>;

// True for a folder name that the file system cannot open: an empty name, or
// one holding a folder separator or a NUL character.
bool hasBadNameChars(const QString &name);

// Where a walk goes beyond the folder scan's rules.
struct WalkOptions {
    // Walk into symbolic links to folders. Either way a folder is walked once
    // however often it is reached.
    bool followLinks = true;
    // The deepest folder level whose files are listed, the start folder being
    // level 0; negative for no limit.
    int maxDepth = -1;
    // Wildcards ("*", "?", "[...]") matched against the name alone, letter
    // case counting: a matching file is left out, a matching folder is not
    // walked. The start folder itself is never matched.
    QStringList excludedNames;
    // Asked between folders; true ends the walk with what it has found so far.
    std::function<bool()> shouldStop;
};

// The names (no folder part) in `folder` that match the wildcard `pattern`
// without regard to letter case and open as files, in name order. "*.*"
// matches every name. The folder may come with or without a trailing
// separator. Nothing when the folder cannot be read.
QStringList listFilesInFolder(const QString &folder, const QString &pattern);

// A folder or an entry that a walk met but could not examine.
struct UnreadablePath {
    QString path;   // a folder's ends in a separator
    QString reason; // for the user, as pathProblem() words it
};

// The folders below the entries of `collection` (each ending in a separator),
// appended breadth-first: every folder one level down, then two levels, and
// so on. A folder reached again through a symbolic link is walked once. A
// folder whose subfolders cannot be listed is removed from the collection and
// named in `unreadable`, when given, with the reason.
void listSubfolders(QStringList &collection, bool recursive, FailureSink &failures,
                    const YieldFunction &yield = {}, QList<UnreadablePath> *unreadable = nullptr,
                    const WalkOptions &options = {});

struct TreeListing {
    QStringList files; // full paths, folder by folder, breadth-first
    // In the order met: folders that cannot be listed, and entries whose
    // status cannot be read (a broken link, a link loop, a path too long, no
    // permission) that could have been a matching file or a folder: those
    // whose name matches, those that are no link, and with followLinks every
    // link. Excluded names and names beginning with "~" are left out.
    QList<UnreadablePath> unreadable;
};

// Every file below `folder` whose name matches `pattern`, as the folder scan
// and a dropped folder collect them: names beginning with "~" and files whose
// attributes are exactly hidden plus archive are left out.
TreeListing listFilesInTree(const QString &folder, const QString &pattern, FailureSink &failures,
                            const YieldFunction &yield = {}, const WalkOptions &options = {});
