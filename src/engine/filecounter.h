// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/readcontent.h"
#include "engine/repetitiontally.h"
#include "support/failurereport.h"
#include "support/tooldeployment.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringView>

#include <chrono>
#include <optional>

class CancelToken;
class WorkerPool;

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
    Protected,       // a password is needed, and none was given
    InvalidPassword, // the password given opens it neither as owner nor as user
    Damaged,         // not a PDF, damaged beyond repair, or its reading crashed or ran out of time
    Missing,         // vanished, not a regular file, or not readable
};

// The text that follows a file's path in the list of unread files, beginning
// with two spaces; empty for None.
QString unreadSuffix(Unreadable reason);

// A short machine-readable name: "no-text", "protected", "invalid-password",
// "damaged", "missing"; empty for None.
QString unreadCategoryName(Unreadable reason);

// What counting one file found. The page count is always there when it could
// be found, whatever measures are shown.
struct FileResult {
    QString path;
    FileCounts counts;
    Unreadable unreadable = Unreadable::None;
    // One line for the user saying why a damaged or missing file could not be
    // read; empty otherwise.
    QString problem;
    // Unexpected failures of guarded steps, in the order they happened.
    QList<FailureReport> failures;
    bool cancelled = false;
    // What was read, when the file was read as a document; its hash only when
    // the job was asked for hashes.
    ReadContent content;
    // Its pages without text, ascending: fewer than six printable characters
    // of their own and at least one image (with OCR: those that OCR could not
    // read either).
    QList<qint32> pagesWithoutText;
    qint32 ocrPages = 0; // pages whose text was read with OCR
    QString ocrProblem;  // why OCR failed on a page, when it did; empty otherwise
    // With repetitions asked for: the sentences of the file, in order, as
    // the job read them; and their repetitions, once a RepetitionTally of
    // the run has taken them in list order.
    QList<SegmentFigure> segments;
    Repetitions repetitions;
};

// Page numbers as ranges: "3-7,12"; empty for none.
QString pageRanges(const QList<qint32> &pages);
// The page numbers of such ranges; nothing unless they ascend strictly, from
// 1, and no range spans more than a million pages.
std::optional<QList<qint32>> pagesFromRanges(QStringView ranges);

// The note on a document that was read but has pages without text: "4 of 40
// pages have no text (scanned images?)"; empty for any other.
QString pagesWithoutTextNote(const FileResult &result);

struct CountRequest {
    QString path;
    QString password;
};

// Results of files counted before, which a counting job consults before it
// counts a file and tells of every file it counted. Used on the job's thread.
class ResultStore {
public:
    virtual ~ResultStore() = default;
    // The result kept for `request`; nothing when the file must be counted.
    virtual std::optional<FileResult> lookUp(const CountRequest &request) = 0;
    // `result` was just counted for `request`, which lookUp() missed. Not
    // called when a worker failed on the file (crashed, ran out of time,
    // could not be started): that result is not the file's alone.
    virtual void keep(const CountRequest &request, const FileResult &result) = 0;
};

struct CountingContext {
    ToolSet tools;         // the worker program, and pdftk for the page fallback
    QString scratchFolder; // the program's private folder, for pdftk's report
    // The longest that reading one file, or one part of a long file, may
    // take; zero: a minute plus two seconds for each page.
    std::chrono::seconds timeout{0};
    // A file of more pages than this is read in parts of this many pages,
    // spread over the idle workers; with OCR, in parts of four pages at most.
    int pagesPerPart = 64;
    ResultStore *store = nullptr; // none: every file is counted
    // Read pages without text with OCR in these languages ("eng+deu");
    // empty: no OCR.
    QString ocrLanguages{};
    // Have the workers hash what they read of files without a password, so
    // that a result can be kept under the content it was counted from.
    bool hashContent = false;
    // Have the workers cut the text into sentences and hash them, for
    // repetitions; a result kept without them is not used.
    bool repetitions = false;
    // With hashContent: a file of several parts waits, after its first part
    // has told its content, for proceed() or resolve() before its other
    // parts are read, so that its owner can find the content counted before.
    bool holdForContent = false;
    // Workers that outlive the job, lent by its owner on the job's thread;
    // none: the job starts its own and stops them when it ends.
    WorkerPool *workers = nullptr;
};

// Counts one file in a worker process and waits for the result, while the
// calling thread's event loop keeps running. Cancelling `cancel` stops it at
// once and gives a result marked cancelled.
FileResult countFile(const CountingContext &context, const QString &path, const QString &password,
                     const CancelToken *cancel = nullptr);

Q_DECLARE_METATYPE(FileResult)
