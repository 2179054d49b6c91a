// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A target file that an export must not be able to replace, holding `old`
// bytes that have to survive. Without root rights the file is read-only in a
// read-only folder; root ignores permissions, so there the target path is a
// folder, which no save can turn into a file.
class UnwritableTarget {
public:
    explicit UnwritableTarget(const QByteArray &old);
    ~UnwritableTarget();
    QString path() const { return m_path; }
    // True when the target still holds exactly what it held.
    bool intact() const;

private:
    QTemporaryDir m_dir;
    QString m_folder;
    QString m_path;
    QByteArray m_old;
    bool m_asFolder;
};

// Limits the size of any file this process writes, for the lifetime of the
// object, so that writing more than `bytes` fails part-way through as on a
// full disk. Works for root as well.
class FileSizeLimit {
public:
    explicit FileSizeLimit(long long bytes);
    ~FileSizeLimit();

private:
    long long m_previousSoft;
    long long m_previousHard;
};

QByteArray readAll(const QString &path);
void writeAll(const QString &path, const QByteArray &bytes);
