// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/textexport.h"

#include "support/outputfile.h"

#include <QDir>

// An empty row still gives a line: value(0) yields an empty string, so the line is just CR LF.
QByteArray resultsTextLine(const QStringList &row) {
    return row.value(0).toUtf8() + QByteArrayLiteral("\r\n");
}

// One line per row in table order; rows {"a.pdf", "3"} and {"b.pdf"} give "a.pdf\r\nb.pdf\r\n".
QByteArray resultsTextBytes(const TableSnapshot &table) {
    QByteArray bytes;
    for (const QStringList &row : table.rows)
        bytes += resultsTextLine(row);
    return bytes;
}

resultsTextFile::resultsTextFile(const QString &path)
    : m_path(path), m_file(std::make_unique<OutputFile>(path)) {}

// An unfinished write leaves the target as it was.
resultsTextFile::~resultsTextFile() = default;

bool resultsTextFile::isWritable() const {
    return !m_failed && m_file->isOpen();
}

// m_failed is set first, so every later open, writeRow and commit returns nothing; the error text
// is read before cancel() drops the unfinished output.
std::optional<QString> resultsTextFile::failure(const QString &what) {
    m_failed = true;
    const QString description =
        what + QDir::toNativeSeparators(m_path) + QStringLiteral(": ") + m_file->errorString();
    m_file->cancel();
    return description;
}

// A second call on an already open file, or any call after a failure, does nothing and reports
// nothing.
std::optional<QString> resultsTextFile::open() {
    if (m_failed || m_file->isOpen())
        return std::nullopt;
    if (!m_file->open())
        return failure(QStringLiteral("Cannot create "));
    return std::nullopt;
}

// A row given before a successful open() is skipped silently, since isWritable() is then false.
std::optional<QString> resultsTextFile::writeRow(const QStringList &row) {
    if (!isWritable())
        return std::nullopt;
    const QByteArray line = resultsTextLine(row);
    if (!m_file->write(line))
        return failure(QStringLiteral("Cannot write to "));
    return std::nullopt;
}

std::optional<QString> resultsTextFile::commit() {
    if (!isWritable())
        return std::nullopt;
    if (!m_file->commit())
        return failure(QStringLiteral("Cannot save "));
    return std::nullopt;
}
