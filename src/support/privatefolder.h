// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>
#include <optional>

class QTemporaryDir;

// The program's own owner-only folder for intermediate files: the extracted
// text and the toolkit's reports. Nothing is ever written beside the user's
// files. The folder and everything in it is removed when the object goes.
//
// The folder is named "tallywick-<process id>-XXXXXX" in the temporary
// folder and is locked (flock) while its owner lives, so that a later start
// can tell a folder left behind by a process that was killed from one in use.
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

    // Removes the private folders in the temporary folder that a process of
    // this user left behind: a folder goes only when its name has the form
    // above, it is a folder (not a link) owned by this user, the process it
    // names is gone, and no process holds its lock. Returns how many went.
    static int removeStaleFolders();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    int m_lock = -1;
};

// Makes sure the temporary folder exists before anything is put there: when
// TMPDIR is set but names no folder, it is pointed at /tmp, for this program
// and the tools it starts. Returns the line that says so, or nothing.
std::optional<QString> useExistingTemporaryFolder();
