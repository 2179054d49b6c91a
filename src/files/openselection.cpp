// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/openselection.h"

#include "support/filehelpers.h"

// fixPathSlashes collapses the doubled separator that appears when the folder already ends in one,
// so "/" and "a.txt" give "/a.txt" rather than "//a.txt".
QString joinSelectedFile(const QString &folder, const QString &name, QChar separator,
                         int leadingRun) {
    return fixPathSlashes(folder + separator + name, separator, leadingRun);
}

QStringList rowsFromOpenSelection(const QStringList &chosenPaths) {
    // An empty choice and a single path both come back unchanged; only a selection of two or more
    // is split and joined again.
    if (chosenPaths.size() < 2)
        return chosenPaths;

    const QChar separator = pathSeparator();
#ifdef Q_OS_WIN
    const int leadingRun = 2;
#else
    const int leadingRun = 1;
#endif
    QStringList rows;
    rows.reserve(chosenPaths.size());
    for (const QString &path : chosenPaths) {
        const qsizetype cut = path.lastIndexOf(separator);
        // With no separator in the path, cut is -1: the folder starts empty and becomes a lone
        // separator, and mid(0) keeps the whole path as the name. A path "/a.txt" gives cut 0,
        // folder "" and then "/".
        QString folder = path.left(qMax<qsizetype>(cut, 0));
        // The dialog names a root folder with its separator ("/", "C:\").
        if (folder.isEmpty() || folder.endsWith(QLatin1Char(':')))
            folder += separator;
        rows.append(joinSelectedFile(folder, path.mid(cut + 1), separator, leadingRun));
    }
    return rows;
}
