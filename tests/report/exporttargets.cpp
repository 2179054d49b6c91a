// SPDX-License-Identifier: GPL-3.0-or-later
#include "exporttargets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

// Returns "<unreadable>" when the file cannot be opened. That never equals expected content, so a
// comparison fails instead of matching empty bytes.
QByteArray readAll(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

void writeAll(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    // A failed open or a short write records a test failure at this file and line. qFail does not
    // return from the calling test, which carries on.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        QTest::qFail("cannot write a test file", __FILE__, __LINE__);
}

UnwritableTarget::UnwritableTarget(const QByteArray &old)
    : m_folder(m_dir.filePath(QStringLiteral("locked"))), m_old(old), m_asFolder(::geteuid() == 0) {
    QDir().mkpath(m_folder);
    m_path = m_folder + QStringLiteral("/results.old");
    // Root ignores permissions, so there the target becomes a folder that keeps the old bytes in
    // "inside".
    if (m_asFolder) {
        QDir().mkpath(m_path);
        writeAll(m_path + QStringLiteral("/inside"), m_old);
        return;
    }
    writeAll(m_path, m_old);
    // The file becomes read-only for everyone, and the folder allows only reading and search, so
    // nothing inside it can be created, renamed or removed.
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

UnwritableTarget::~UnwritableTarget() {
    // Gives the owner write rights back so that QTemporaryDir can delete the tree afterwards.
    QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
}

bool UnwritableTarget::intact() const {
    const QStringList entries =
        QDir(m_folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // Fails when there is any extra entry (such as a leftover file from a failed save) or when the
    // target is missing or renamed.
    if (entries != QStringList{QStringLiteral("results.old")})
        return false;
    if (m_asFolder)
        return QFileInfo(m_path).isDir() && readAll(m_path + QStringLiteral("/inside")) == m_old;
    return readAll(m_path) == m_old;
}

FileSizeLimit::FileSizeLimit(long long bytes) {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    m_previousSoft = static_cast<long long>(limit.rlim_cur);
    m_previousHard = static_cast<long long>(limit.rlim_max);
    // Past the limit write() fails with EFBIG instead of the process being
    // stopped by SIGXFSZ.
    std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit changes; the hard limit is passed back as it was read.
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit{static_cast<rlim_t>(m_previousSoft), static_cast<rlim_t>(m_previousHard)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // SIGXFSZ goes back to its default action.
    std::signal(SIGXFSZ, SIG_DFL);
}
