// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QFile;
class QSaveFile;

// A file that a save, an export or --output writes as a whole.
// - A regular file, or a name that does not exist yet, gets the new content
//   in a temporary file beside it, which takes its place only on commit(): a
//   failed or abandoned write leaves the old file as it was.
// - A character device or a FIFO (/dev/null, a named pipe that a reader
//   waits on) is written straight into and stays what it is.
// - A symbolic link is followed to the file it names, also through further
//   links, and that file is written as above; the link stays a link, also
//   when its target does not exist yet.
// - Anything else (a folder, a block device, a socket) is refused.
// Each call returns false on failure, and errorString() then says why; after
// a failure the file is left as it was and further calls fail.
class OutputFile {
public:
    explicit OutputFile(const QString &path);
    // Abandons a write that was not committed.
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // `shouldStop`, when given, is asked while a FIFO waits for its reader;
    // true gives up the wait, and open() fails.
    bool open(const std::function<bool()> &shouldStop = {});
    bool write(const QByteArray &bytes);
    // Puts the new content in place, or ends the write into a device.
    bool commit();
    // Abandons the write: a regular file keeps its old content.
    void cancel();

    bool isOpen() const;
    QString errorString() const;

private:
    bool fail(const QString &reason);

    QString m_path;
    std::unique_ptr<QSaveFile> m_replacement;
    std::unique_ptr<QFile> m_device;
    QString m_error;
};
