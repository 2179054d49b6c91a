// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/readabilitycache.h"

#include "support/filehelpers.h"

#ifdef Q_OS_WIN
#include <QFileInfo>
#else
#include <sys/stat.h>
#endif

FileStamp FileStamp::of(const QString &path) {
#ifdef Q_OS_WIN
    FileStamp stamp;
    const QFileInfo info(path);
    // A missing file or a folder leaves the stamp invalid, and no kept result ever matches an
    // invalid stamp.
    if (!info.exists() || info.isDir())
        return stamp;
    stamp.valid = true;
    stamp.size = info.size();
    // QFileInfo gives milliseconds, so both times are scaled to the nanoseconds used elsewhere:
    // 1,500 ms becomes 1,500,000,000. Device and inode stay 0 here, so on this platform stamps
    // differ only by size and times.
    stamp.modified = info.lastModified().toMSecsSinceEpoch() * 1000000;
    stamp.changed = info.metadataChangeTime().toMSecsSinceEpoch() * 1000000;
    return stamp;
#else
    return ofNative(toNativePath(path));
#endif
}

#ifndef Q_OS_WIN
FileStamp FileStamp::ofNative(const QByteArray &native) {
    FileStamp stamp;
    struct stat info {};
    // An empty native path, a failed stat or a folder gives an invalid stamp. stat follows
    // symbolic links, so the stamp is that of the target.
    if (native.isEmpty() || ::stat(native.constData(), &info) != 0 || S_ISDIR(info.st_mode))
        return stamp;
    const auto nanoseconds = [](const struct timespec &time) {
        // Seconds and nanoseconds are folded into one count: 2 s and 5 ns give 2,000,000,005.
        return static_cast<qint64>(time.tv_sec) * 1000000000 + static_cast<qint64>(time.tv_nsec);
    };
    stamp.valid = true;
    stamp.size = static_cast<qint64>(info.st_size);
    stamp.modified = nanoseconds(info.st_mtim);
    stamp.changed = nanoseconds(info.st_ctim);
    stamp.device = static_cast<quint64>(info.st_dev);
    stamp.inode = static_cast<quint64>(info.st_ino);
    return stamp;
}
#endif

const ReadabilityCache::Entry *
ReadabilityCache::current(QHash<QString, Entry>::const_iterator found,
                          const FileStamp &stamp) const {
    // The invalid stamp is rejected first, so a file that cannot be examined never reuses a
    // result, even an entry whose stamp is equally empty.
    if (!stamp.valid || found == m_entries.constEnd() || !(found->stamp == stamp))
        return nullptr;
    return &*found;
}

std::optional<FileResult> ReadabilityCache::result(const QString &path,
                                                   const FileStamp &stamp) const {
    if (const Entry *entry = current(m_entries.constFind(path), stamp))
        return entry->result;
    return std::nullopt;
}

std::optional<Unreadable> ReadabilityCache::verdict(const QString &path) const {
    const auto found = m_entries.constFind(path);
    if (found == m_entries.constEnd())
        return std::nullopt;
#ifdef Q_OS_WIN
    const FileStamp stamp = FileStamp::of(path);
#else
    // The native bytes stored with the entry spare converting the path again on each of these
    // frequent calls.
    const FileStamp stamp = FileStamp::ofNative(found->native);
#endif
    // The list is examined this way after every addition, so the entry is
    // looked up once and its result is not copied.
    if (const Entry *entry = current(found, stamp))
        return entry->result.unreadable;
    return std::nullopt;
}

void ReadabilityCache::remember(const QString &path, const FileStamp &stamp,
                                const FileResult &result) {
    if (stamp.valid)
        m_entries.insert(path, {stamp, result, toNativePath(path)});
}

std::optional<FileResult> ReadabilityCache::lookUp(const CountRequest &request) {
    // Password requests neither read the cache nor record a look-up stamp, and keep ignores them
    // too.
    if (!request.password.isEmpty())
        return std::nullopt;
    const FileStamp stamp = FileStamp::of(request.path);
    if (std::optional<FileResult> kept = result(request.path, stamp))
        return kept;
    // A failure result is handed out at most once: it is erased whether or not the file's stamp
    // still matches.
    if (const auto failed = m_workerFailures.constFind(request.path);
        failed != m_workerFailures.cend()) {
        const Entry entry = *failed;
        m_workerFailures.erase(failed);
        if (stamp.valid && entry.stamp == stamp)
            return entry.result;
    }
    // This stamp is what keep and keepWorkerFailure compare the file against after reading, so a
    // file that changes in between is not kept.
    m_stampsAtLookUp.insert(request.path, stamp);
    return std::nullopt;
}

void ReadabilityCache::keepWorkerFailure(const FileResult &result) {
    // The job keeps every result it can; a look-up it never told the result
    // of is one whose worker failed.
    const auto pending = m_stampsAtLookUp.constFind(result.path);
    // Cancelled results and paths with no pending look-up are ignored. Erasing the pending stamp
    // means one look-up yields at most one kept failure.
    if (pending == m_stampsAtLookUp.cend() || result.cancelled)
        return;
    const FileStamp stamp = *pending;
    m_stampsAtLookUp.erase(pending);
    if (stamp.valid && FileStamp::of(result.path) == stamp)
        m_workerFailures.insert(result.path, {stamp, result, {}});
}

void ReadabilityCache::keep(const CountRequest &request, const FileResult &result) {
    if (!request.password.isEmpty() || result.cancelled)
        return;
    // A file that changed while it was read may hold anything; its result
    // is used but not kept.
    const FileStamp stamp = m_stampsAtLookUp.take(request.path);
    if (FileStamp::of(request.path) == stamp)
        remember(request.path, stamp, result);
}
