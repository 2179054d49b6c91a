// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/privatefolder.h"

#include "support/filehelpers.h"
#include "support/printablename.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::atomic<quint64> s_nextSerial{1};

const QString &fallbackTemporaryFolder() {
    static const QString folder = QStringLiteral("/tmp");
    return folder;
}

// QDir::tempPath() is empty when TMPDIR names nothing; a folder must never
// be made at the root instead.
QString temporaryFolder() {
    const QString folder = QDir::tempPath();
    return folder.isEmpty() ? fallbackTemporaryFolder() : folder;
}

// Takes the folder's lock without waiting; -1 when another process holds it
// or the folder cannot be opened as a folder.
int lockFolder(const QByteArray &path, const struct stat *expected = nullptr) {
    const int descriptor =
        ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    struct stat info {};
    const bool same =
        !expected || (::fstat(descriptor, &info) == 0 && info.st_dev == expected->st_dev &&
                      info.st_ino == expected->st_ino);
    if (!same || ::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

bool processIsGone(qint64 pid) {
    if (pid <= 0 || pid == QCoreApplication::applicationPid())
        return false;
    // EPERM: it lives, as another user's process.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}
} // namespace

PrivateFolder::PrivateFolder()
    : m_dir(std::make_unique<QTemporaryDir>(
          temporaryFolder() +
          QStringLiteral("/tallywick-%1-XXXXXX").arg(QCoreApplication::applicationPid()))) {
    if (!m_dir->isValid())
        return;
    // QTemporaryDir creates the folder readable by its owner only, so no other
    // user can plant or read the intermediate files.
    QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_lock = lockFolder(QFile::encodeName(m_dir->path()));
}

PrivateFolder::~PrivateFolder() {
    remove();
}

bool PrivateFolder::isValid() const {
    return m_dir && m_dir->isValid();
}

QString PrivateFolder::path() const {
    return isValid() ? m_dir->path() : QString();
}

QString PrivateFolder::uniqueFilePath(const QString &suffix) const {
    return path() + QStringLiteral("/t") + QString::number(s_nextSerial++) + suffix;
}

void PrivateFolder::remove() {
    if (m_dir)
        m_dir->remove();
    m_dir.reset();
    if (m_lock >= 0)
        ::close(m_lock);
    m_lock = -1;
}

int PrivateFolder::removeStaleFolders() {
    static const QRegularExpression pattern(
        QStringLiteral("^tallywick-([1-9][0-9]{0,9})-[A-Za-z0-9]{6}$"));
    const QDir temporary(temporaryFolder());
    const QStringList names =
        temporary.entryList({QStringLiteral("tallywick-*")},
                            QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    int removed = 0;
    for (const QString &name : names) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (!match.hasMatch() || !processIsGone(match.captured(1).toLongLong()))
            continue;
        const QString path = temporary.filePath(name);
        const QByteArray native = toNativePath(path);
        struct stat info {};
        if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::geteuid())
            continue;
        // A process in another PID namespace may own it and still hold it.
        const int lock = lockFolder(native, &info);
        if (lock < 0)
            continue;
        // removeRecursively() removes links rather than what they lead to.
        if (QDir(path).removeRecursively())
            ++removed;
        ::close(lock);
    }
    return removed;
}

std::optional<QString> useExistingTemporaryFolder() {
    const QByteArray named = qgetenv("TMPDIR");
    if (named.isEmpty() || isFolderPath(fromNativePath(named)))
        return std::nullopt;
    qputenv("TMPDIR", toNativePath(fallbackTemporaryFolder()));
    return QStringLiteral("TMPDIR %1 is not a folder; using %2 instead")
        .arg(printableName(fromNativePath(named)), fallbackTemporaryFolder());
}
