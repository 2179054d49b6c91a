#include "support/privatefolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>

namespace {
std::atomic<quint64> s_nextSerial{1};
}

PrivateFolder::PrivateFolder()
    : m_dir(
          std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tallywick-XXXXXX"))) {
    // QTemporaryDir creates the folder readable by its owner only, so no other
    // user can plant or read the intermediate files.
    if (m_dir->isValid())
        QFile::setPermissions(m_dir->path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

PrivateFolder::~PrivateFolder() = default;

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
}
