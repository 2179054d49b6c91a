// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/outputfile.h"

#include "support/filehelpers.h"

#include <QFile>
#include <QSaveFile>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The system's text for an errno value, decoded from the local 8-bit encoding.
QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Where the path leads after its symbolic links, and what is there: 0 when
// nothing is there yet. Fails only when a link cannot be read or the links
// go round.
bool followLinks(QByteArray &path, mode_t &type, QString &error) {
    // As many links as the system itself follows in one path.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(path.constData(), &info) != 0) {
            if (errno == ENOENT) {
                type = 0;
                return true;
            }
            error = systemReason(errno);
            return false;
        }
        if (!S_ISLNK(info.st_mode)) {
            type = info.st_mode & S_IFMT;
            return true;
        }
        // The buffer has room for the size lstat reported, at least 256 bytes, plus one more.
        // readlink does not say when it cut a target short, so a result that fills the whole
        // buffer is taken as too long.
        QByteArray target(qMax<qsizetype>(info.st_size, 256) + 1, Qt::Uninitialized);
        const ssize_t length =
            ::readlink(path.constData(), target.data(), static_cast<size_t>(target.size()));
        if (length < 0 || length >= target.size()) {
            error = systemReason(length < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        target.truncate(length);
        if (target.startsWith('/')) {
            path = target;
        } else {
            // A relative target is read from the folder that holds the link. A link "a/b" to "c"
            // continues at "a/c", and a link with no slash in its path continues at the bare
            // target.
            const qsizetype slash = path.lastIndexOf('/');
            path = (slash < 0 ? QByteArray() : path.left(slash + 1)) + target;
        }
    }
    error = systemReason(ELOOP);
    return false;
}
} // namespace

OutputFile::OutputFile(const QString &path) : m_path(path) {}

OutputFile::~OutputFile() {
    cancel();
}

// The reason is kept, so every later open() refuses, and the open file is dropped, so write() and
// commit() refuse as well.
bool OutputFile::fail(const QString &reason) {
    m_error = reason;
    cancel();
    return false;
}

bool OutputFile::open(const std::function<bool()> &shouldStop) {
    // An object opens once; after a failure it stays failed.
    if (isOpen() || !m_error.isEmpty())
        return false;
    QByteArray target = toNativePath(m_path);
    mode_t type = 0;
    QString error;
    if (target.isEmpty())
        return fail(systemReason(ENOENT));
    if (!followLinks(target, type, error))
        return fail(error);

    // The save file is made for the resolved path, not the given one. A link therefore stays a
    // link while the file it leads to is replaced.
    if (type == 0 || type == S_IFREG) {
        m_replacement = std::make_unique<QSaveFile>(fromNativePath(target));
        if (!m_replacement->open(QIODevice::WriteOnly))
            return fail(m_replacement->errorString());
        return true;
    }
    if (type != S_IFCHR && type != S_IFIFO)
        return fail(type == S_IFDIR ? systemReason(EISDIR)
                                    : QStringLiteral("not a regular file, a character device "
                                                     "or a FIFO"));

    // A FIFO without a reader would block open() beyond the reach of a stop
    // request, so it is opened without blocking and tried again.
    const bool waitInSteps = type == S_IFIFO && shouldStop;
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal. Opening a FIFO for
    // writing with O_NONBLOCK fails with ENXIO while no reader has it open.
    const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | (waitInSteps ? O_NONBLOCK : 0);
    int descriptor = -1;
    for (;;) {
        descriptor = ::open(target.constData(), flags);
        // Only ENXIO (no reader yet) and EINTR are retried, every 50 ms. Any other error, or
        // success, ends the loop.
        if (descriptor >= 0 || (errno != ENXIO && errno != EINTR))
            break;
        if (waitInSteps && shouldStop())
            return fail(QStringLiteral("stopped while waiting for a reader"));
        QThread::msleep(50);
    }
    if (descriptor < 0)
        return fail(systemReason(errno));
    // Writes then block as usual once the reader is there, rather than failing with EAGAIN when
    // the pipe is full.
    if (waitInSteps)
        ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    m_device = std::make_unique<QFile>();
    // Unbuffered, so each write reaches the device at once. If QFile does not take the descriptor,
    // it is closed here by hand.
    if (!m_device->open(descriptor, QIODevice::WriteOnly | QIODevice::Unbuffered,
                        QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return fail(m_device->errorString());
    }
    return true;
}

bool OutputFile::write(const QByteArray &bytes) {
    if (!isOpen())
        return false;
    // While open, exactly one of the two devices exists.
    QFileDevice &file = m_replacement ? static_cast<QFileDevice &>(*m_replacement)
                                      : static_cast<QFileDevice &>(*m_device);
    // A short write counts as a failure, just like an error.
    if (file.write(bytes) != bytes.size())
        return fail(file.errorString());
    return true;
}

bool OutputFile::commit() {
    if (!isOpen())
        return false;
    if (m_replacement) {
        // On success the new content has taken the target's place. The reset makes isOpen() false,
        // so later calls return false.
        if (!m_replacement->commit())
            return fail(m_replacement->errorString());
        m_replacement.reset();
        return true;
    }
    // Resetting the device closes its descriptor through AutoCloseHandle.
    if (!m_device->flush())
        return fail(m_device->errorString());
    m_device.reset();
    return true;
}

void OutputFile::cancel() {
    // cancelWriting() makes the save file discard its temporary file instead of putting it in
    // place.
    if (m_replacement)
        m_replacement->cancelWriting();
    m_replacement.reset();
    m_device.reset();
}

bool OutputFile::isOpen() const {
    return (m_replacement && m_replacement->isOpen()) || (m_device && m_device->isOpen());
}

QString OutputFile::errorString() const {
    return m_error;
}
