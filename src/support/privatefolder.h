#pragma once

#include <QString>

#include <memory>

class QTemporaryDir;

// The program's own owner-only folder for intermediate files: the extracted
// text and the toolkit's reports. Nothing is ever written beside the user's
// files. The folder and everything in it is removed when the object goes.
class PrivateFolder {
public:
    PrivateFolder();
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder &) = delete;
    PrivateFolder &operator=(const PrivateFolder &) = delete;

    bool isValid() const;
    QString path() const;

    // A new, unique file path inside the folder; the file is not created.
    // Safe to call from any thread.
    QString uniqueFilePath(const QString &suffix) const;

    // Removes the folder now (idempotent).
    void remove();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};
