// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/fileidentity.h"
#include "engine/ocrreader.h"
#include "engine/popplertextextractor.h"
#include "engine/segmenthasher.h"
#include "engine/workerprotocol.h"

#include <functional>
#include <optional>

// What a worker process does with each request: opens the document, reads
// the pages asked for and measures their text as it streams past, never
// keeping it. The document stays open for the next request while the file is
// unchanged, so that the parts of a long document cost one opening.
//
// Each page is measured by itself and its figures joined to those before it.
// A page of fewer than six printable characters is examined for images: one
// that draws any is a page without text. With OCR asked for, such a page is
// drawn at 300 dpi in grey and its text read by Tesseract, in memory, and
// measured in its place; a page whose reading fails, or gives fewer than six
// printable characters, stays a page without text. With sentences asked
// for, the text read is also cut into sentences and hashed, as it passes.
class WorkerService {
public:
    // `afterEachPage`, when given, is called once each page is read.
    explicit WorkerService(std::function<void()> afterEachPage = {});

    // Answers one request. `opened` hears of the document as soon as it is
    // open, before its pages are read; `progress` before each page read with
    // OCR.
    WorkerReply handle(const WorkerRequest &request,
                       const std::function<void(const WorkerOpened &)> &opened = {},
                       const std::function<void(const WorkerProgress &)> &progress = {});

private:
    DocumentStatus open(const WorkerRequest &request);
    bool unchangedSinceOpened(const QByteArray &path) const;
    // Reads page `number` with OCR: true, with `own` its figures, when it
    // gave text; false, with any failure noted in `reply`, when not.
    // Its text goes to `sentences` too, when given.
    bool readWithOcr(const WorkerRequest &request, int number, WorkerReply &reply,
                     PartialMeasures &own,
                     const std::function<void(const WorkerProgress &)> &progress,
                     SegmentHasher *sentences);

    PopplerTextExtractor m_extractor;
    OcrReader m_ocr;
    std::function<void()> m_afterEachPage;
    QByteArray m_openPath;
    QString m_openPassword;
    std::optional<FileIdentity> m_openIdentity;
    qint64 m_openedAt = 0; // nanoseconds since the epoch
    DocumentStatus m_openStatus = DocumentStatus::Missing;
};

// Readies this process to be a worker: it dies with its parent, which is
// process `parent` (0: whichever started it; a worker whose parent is no
// longer `parent` ends at once), ignores the terminal's interrupt, quit and
// hang-up (the parent decides when to stop), and its address space is capped
// at `memoryLimit` bytes (0: no cap), so that a document that needs more fails
// here rather than in the machine. A lower limit that the worker inherited
// stays.
void prepareWorkerProcess(quint64 memoryLimit, qint64 parent);

// The parent process named by a worker's arguments, as the pool starts it;
// 0 when they name none.
qint64 workerParent(int argc, char **argv);

// Serves the requests that arrive on file descriptor `input`, one after the
// other, writing the messages to `output`, until the input ends. Returns the
// exit code for the process: 0 at the end of the input, 1 when the input is
// not the protocol or the output is gone, 3 when a document needed more
// memory than the process may have (its reply is sent first).
// `beforeEach`, when given, is called with each request before it is handled,
// as a part of handling it; `afterEachPage` once each page is read.
int serveWorkerRequests(int input, int output,
                        const std::function<void(const WorkerRequest &)> &beforeEach = {},
                        const std::function<void()> &afterEachPage = {});
