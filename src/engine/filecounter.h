// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/failurereport.h"
#include "support/tooldeployment.h"

#include <QList>
#include <QMetaType>
#include <QString>

class CancelToken;

// The six counts of one file.
struct FileCounts {
    qint64 pages = 0;
    qint64 words = 0;
    qint64 characters = 0;
    qint64 charactersWithSpaces = 0;
    qint64 paragraphs = 0;
    qint64 lines = 0;

    bool operator==(const FileCounts &) const = default;
};

// Why a file's text could not be read.
enum class Unreadable {
    None,
    NoText,          // extracted, but holds no real text (a scanned image)
    Protected,       // no text at all, and no password was given
    InvalidPassword, // no text at all with the password that was given
};

// The text that follows a file's path in the list of unread files, beginning
// with two spaces; empty for None.
QString unreadSuffix(Unreadable reason);

// A short machine-readable name: "no-text", "protected", "invalid-password";
// empty for None.
QString unreadCategoryName(Unreadable reason);

struct FileResult {
    QString path;
    FileCounts counts;
    Unreadable unreadable = Unreadable::None;
    // One line for the user when the file could not be examined at all (it
    // vanished, a tool crashed, the PDF is damaged); empty otherwise.
    QString problem;
    // Unexpected failures of guarded steps, in the order they happened.
    QList<FailureReport> failures;
    bool cancelled = false;
};

struct CountingContext {
    ToolSet tools;
    QString scratchFolder; // the program's private folder
    bool countPages = true;
};

// Counts one file: extracts its text into the scratch folder, classifies it,
// counts its pages and measures its text. The intermediate file is removed
// before returning. Safe to call from any thread.
FileResult countFile(const CountingContext &context, const QString &path, const QString &password,
                     const CancelToken *cancel = nullptr);

Q_DECLARE_METATYPE(FileResult)
