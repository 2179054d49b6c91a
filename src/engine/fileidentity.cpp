// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/fileidentity.h"

#include "support/filehelpers.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
qint64 nanoseconds(const struct timespec &time) {
    return static_cast<qint64>(time.tv_sec) * 1000000000 + static_cast<qint64>(time.tv_nsec);
}

std::optional<FileIdentity> identityOf(const struct stat &info) {
    if (!S_ISREG(info.st_mode))
        return std::nullopt;
    FileIdentity identity;
    identity.device = static_cast<quint64>(info.st_dev);
    identity.inode = static_cast<quint64>(info.st_ino);
    identity.size = static_cast<qint64>(info.st_size);
    identity.modified = nanoseconds(info.st_mtim);
    identity.changed = nanoseconds(info.st_ctim);
    return identity;
}
} // namespace

std::optional<FileIdentity> fileIdentity(const QString &path) {
    const QByteArray native = toNativePath(path);
    struct stat info {};
    if (native.isEmpty() || ::stat(native.constData(), &info) != 0)
        return std::nullopt;
    return identityOf(info);
}

std::optional<FileIdentity> openForReading(QFile &file, const QString &path) {
    const QByteArray native = toNativePath(path);
    if (native.isEmpty())
        return std::nullopt;
    // Opened by its bytes, so that a name that is not valid UTF-8 still opens;
    // and without waiting, so that a FIFO, which would wait for a writer,
    // is turned away below like any other file that is not regular.
    const int descriptor = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return std::nullopt;
    }
    const std::optional<FileIdentity> identity = openFileIdentity(file);
    if (!identity)
        file.close();
    return identity;
}

std::optional<FileIdentity> openFileIdentity(const QFile &file) {
    return descriptorIdentity(file.handle());
}

std::optional<FileIdentity> descriptorIdentity(int descriptor) {
    struct stat info {};
    if (descriptor < 0 || ::fstat(descriptor, &info) != 0)
        return std::nullopt;
    return identityOf(info);
}
