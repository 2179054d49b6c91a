// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/folderwalk.h"

#include "files/directorylisting.h"
#include "support/failurereport.h"
#include "support/filehelpers.h"

#include <QRegularExpression>
#include <QSet>

#ifndef Q_OS_WIN
#include <fnmatch.h>
#endif

namespace {
#ifdef Q_OS_WIN
// Only Windows keeps such attributes; elsewhere no file has them.
constexpr int HiddenAndArchive = 34;
#endif

QString withSeparator(const QString &folder) {
    return folder.endsWith(pathSeparator()) ? folder : folder + pathSeparator();
}

// Matching ignores letter case. "*" and "*.*" both match every name, including names that have no
// dot at all.
bool matchesPattern(const QString &name, const QString &pattern) {
    if (pattern == QLatin1String("*.*") || pattern == QLatin1String("*"))
        return true;
    // "*.pdf" and the like: compared directly, since names that are not valid
    // UTF-8 are no valid input for a regular expression.
    const QString suffix = pattern.mid(1);
    // Handles only a leading "*" followed by plain text: "*.PDF" keeps the suffix ".PDF", and
    // endsWith() ignoring case then matches "report.pdf".
    if (pattern.startsWith(QLatin1Char('*')) && !suffix.contains(QLatin1Char('*')) &&
        !suffix.contains(QLatin1Char('?')))
        return name.endsWith(suffix, Qt::CaseInsensitive);
    // Any other pattern is compiled into a regular expression again on every call.
    const QRegularExpression expression(QRegularExpression::wildcardToRegularExpression(pattern),
                                        QRegularExpression::CaseInsensitiveOption);
    return expression.match(name).hasMatch();
}

// Letter case counts, as in find -name.
bool matchesAnyName(const QString &name, const QStringList &wildcards) {
    // An empty list excludes nothing.
    if (wildcards.isEmpty())
        return false;
#ifdef Q_OS_WIN
    // No case-insensitive option is set, so letter case counts here, as it does for fnmatch.
    for (const QString &wildcard : wildcards) {
        const QRegularExpression expression(
            QRegularExpression::wildcardToRegularExpression(wildcard));
        if (expression.match(name).hasMatch())
            return true;
    }
#else
    // fnmatch works on the bytes, so a name that is not valid UTF-8 matches too.
    const QByteArray native = toNativePath(name);
    for (const QString &wildcard : wildcards) {
        // With no flags, fnmatch() lets "*" match a leading dot and returns 0 on a match.
        if (::fnmatch(toNativePath(wildcard).constData(), native.constData(), 0) == 0)
            return true;
    }
#endif
    return false;
}
} // namespace

bool hasBadNameChars(const QString &name) {
    return name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QChar(u'\0'));
}

namespace {
// listFilesInFolder(), and the entries that could not be examined, as
// TreeListing::unreadable names them.
QStringList listFilesAndProblems(const QString &folder, const QString &pattern,
                                 const WalkOptions &options, QList<UnreadablePath> *unreadable) {
    const QString base = withSeparator(folder);
    QStringList names;
    // A folder that cannot be opened yields no names, and its reason is dropped.
    const auto entries = listDirectory(base);
    if (!entries)
        return names;
    for (const DirectoryEntry &entry : *entries) {
        const bool matches = matchesPattern(entry.name, pattern);
        if (!entry.problem.isEmpty()) {
            // Same rule as listFilesInTree(). For example, a broken link "old.txt" with pattern
            // "*.pdf" and followLinks false is not reported, while a plain file that cannot be
            // examined always is.
            if (unreadable && (matches || !entry.isLink || options.followLinks) &&
                !entry.name.startsWith(QLatin1Char('~')) &&
                !matchesAnyName(entry.name, options.excludedNames))
                unreadable->append({base + entry.name, entry.problem});
            continue;
        }
        // Each matching non-folder is also checked with isOpenableFile().
        if (!entry.isFolder && matches && isOpenableFile(base + entry.name))
            names.append(entry.name);
    }
    return names;
}
} // namespace

QStringList listFilesInFolder(const QString &folder, const QString &pattern) {
    return listFilesAndProblems(folder, pattern, {}, nullptr);
}

void listSubfolders(QStringList &collection, bool recursive, FailureSink &failures,
                    const YieldFunction &yield, QList<UnreadablePath> *unreadable,
                    const WalkOptions &options) {
    GuardedProcedure procedure(Location::folderScan(), failures);
    // Seeding with the start folders' identities keeps a link that leads back to one of them from
    // adding that folder again.
    QSet<QString> visited;
    for (const QString &folder : std::as_const(collection))
        visited.insert(folderIdentity(folder));

    // `level` holds the folders of the current depth; depth 1 is the first layer of subfolders.
    QStringList level = collection;
    for (int depth = 1; !level.isEmpty(); ++depth) {
        // With maxDepth 2, subfolders at depths 1 and 2 are collected and the loop stops before
        // depth 3. With maxDepth 0, nothing is added.
        if (options.maxDepth >= 0 && depth > options.maxDepth)
            break;
        QStringList found;
        for (const QString &folder : std::as_const(level)) {
            // Stopping here returns without appending `found`, so the collection keeps only the
            // levels already finished.
            if (options.shouldStop && options.shouldStop())
                return;
            procedure.step(104, [&] {
                if (yield)
                    yield();
                if (!isFolderPath(folder))
                    return;
                QString reason;
                const auto entries = listDirectory(folder, &reason);
                if (!entries) {
                    // removeOne() drops only the first occurrence of the folder.
                    collection.removeOne(folder);
                    if (unreadable)
                        unreadable->append({folder, reason});
                    return;
                }
                for (const DirectoryEntry &entry : *entries) {
                    if (!entry.isFolder || hasBadNameChars(entry.name) ||
                        (entry.isLink && !options.followLinks) ||
                        matchesAnyName(entry.name, options.excludedNames))
                        continue;
                    const QString child = folder + entry.name + pathSeparator();
                    const QString identity = folderIdentity(child);
                    // An empty identity means stat() failed, and such a folder is skipped. The
                    // visited set is what breaks cycles through links.
                    if (identity.isEmpty() || visited.contains(identity))
                        continue;
                    visited.insert(identity);
                    found.append(child);
                }
            });
        }
        // Appending only after the whole level is done keeps the collection breadth-first.
        collection.append(found);
        // When the walk is not recursive, only the first layer of subfolders is added.
        level = recursive ? found : QStringList();
    }
}

TreeListing listFilesInTree(const QString &folder, const QString &pattern, FailureSink &failures,
                            const YieldFunction &yield, const WalkOptions &options) {
    // Breadth-first, as listSubfolders() goes, but each folder is read once
    // for its subfolders and its files together: a walk of an archive's
    // hundreds of thousands of files costs a read of each folder and nothing
    // for each plain file.
    TreeListing listing;
    GuardedProcedure procedure(Location::folderScan(), failures);
    // Cleaned of doubled separators once: names hold none, so no path below does.
    const QString root = fixPathSlashes(withSeparator(folder));
    // The root is marked as visited, so a link back to it is not walked twice.
    QSet<QString> visited{folderIdentity(root)};
    QStringList level{root};
    for (int depth = 0; !level.isEmpty(); ++depth) {
        // Depth 0 is the root itself. With maxDepth 1, subfolders are still queued at depth 0 but
        // not at depth 1, so files two levels down are never listed.
        const bool deeper = options.maxDepth < 0 || depth + 1 <= options.maxDepth;
        QStringList next;
        for (const QString &base : std::as_const(level)) {
            // Stopping here returns the files and problems gathered so far.
            if (options.shouldStop && options.shouldStop())
                return listing;
            procedure.step(104, [&] {
                if (yield)
                    yield();
                // What the window did meanwhile may have ended the walk.
                if ((options.shouldStop && options.shouldStop()) || !isFolderPath(base))
                    return;
                QString reason;
                const auto entries = listDirectory(base, &reason);
                if (!entries) {
                    listing.unreadable.append({base, reason});
                    return;
                }
                for (const DirectoryEntry &entry : *entries) {
                    const bool excluded = matchesAnyName(entry.name, options.excludedNames);
                    // An entry whose status cannot be read (a link loop, for instance) is never
                    // marked as a folder, so it goes on to the problem branch below.
                    if (entry.isFolder) {
                        if (!deeper || excluded || hasBadNameChars(entry.name) ||
                            (entry.isLink && !options.followLinks))
                            continue;
                        const QString child = base + entry.name + pathSeparator();
                        const QString identity = folderIdentity(child);
                        if (identity.isEmpty() || visited.contains(identity))
                            continue;
                        visited.insert(identity);
                        next.append(child);
                        continue;
                    }
                    const bool matches = matchesPattern(entry.name, pattern);
                    if (entry.name.startsWith(QLatin1Char('~')) || excluded)
                        continue;
                    // Reported under the same rule as in listFilesAndProblems(): the entry
                    // matches, is not a link, or links are followed.
                    if (!entry.problem.isEmpty()) {
                        if (matches || !entry.isLink || options.followLinks)
                            listing.unreadable.append({base + entry.name, entry.problem});
                        continue;
                    }
                    if (!matches)
                        continue;
                    const QString path = base + entry.name;
#ifdef Q_OS_WIN
                    // The attributes must equal the value exactly; a file that has any further
                    // attribute is kept.
                    if (fileAttributes(path) == HiddenAndArchive)
                        continue;
#endif
                    // Unlike listFilesInFolder(), the file is not checked with isOpenableFile().
                    listing.files.append(path);
                }
            });
        }
        level = std::move(next);
    }
    return listing;
}
