// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// Which files a list holds, told apart by their canonical paths (symbolic
// links, "." and ".." resolved), so that one file is not listed twice under
// two names. A path that names no file is known by its clean absolute form.
// The canonical paths found are remembered for the next additions.
class ListedFiles {
public:
    struct Addition {
        QStringList added; // in the order given
        int skipped = 0;   // listed already, or given more than once
    };

    // Of `candidates`, those whose file is neither among `listed` nor given
    // earlier among the candidates.
    Addition add(const QStringList &listed, const QStringList &candidates);

    // What `path` is known by.
    QString key(const QString &path);

private:
    QHash<QString, QString> m_keys; // path -> canonical path, for files that exist
};
