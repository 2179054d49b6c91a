// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/tablesnapshot.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class OutputFile;

// The results text file: each row's "Filename" text followed by CR LF, the
// last line included, in UTF-8 without a byte-order mark; no header and no
// measures. An empty table gives no bytes.
QByteArray resultsTextLine(const QStringList &row);
QByteArray resultsTextBytes(const TableSnapshot &table);

// Writes the results text file line by line as OutputFile writes a file:
// an existing file is replaced only once the whole file is complete, so a
// failed save leaves it as it was. Each call returns nothing on success, otherwise a description of
// the failure. After a failure the remaining calls do nothing and fail no more, so a file that
// cannot be created costs one report, not one per row.
class resultsTextFile {
public:
    explicit resultsTextFile(const QString &path);
    ~resultsTextFile();

    std::optional<QString> open();
    std::optional<QString> writeRow(const QStringList &row);
    // Puts the new file in place of the target.
    std::optional<QString> commit();

    // True while the file is open and nothing has failed.
    bool isWritable() const;

private:
    std::optional<QString> failure(const QString &what);

    QString m_path;
    std::unique_ptr<OutputFile> m_file;
    bool m_failed = false;
};
