// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/partialmeasures.h"
#include "engine/readcontent.h"
#include "engine/segmenthasher.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <variant>

// The messages between a counting job and its worker processes. Each message
// travels as one frame: the length of the rest as a 32-bit little-endian
// number, then the protocol version, the kind of message and its fields. The
// parent sends requests; a worker answers each with an Opened message once
// the document is open (none when it cannot be opened), a Progress before
// each page it reads with OCR, and then a Reply.
// Text never travels, only figures, and a digest of each sentence.

inline constexpr quint8 WorkerProtocolVersion = 4;
// No message comes near this (a reply's sentences take 12 bytes each); a
// longer frame means the stream is not ours.
inline constexpr qsizetype MaxWorkerFrameSize = 64 * 1024 * 1024;

// Read pages of one document.
struct WorkerRequest {
    quint32 id = 0;
    QByteArray path;  // the file's name as the system spells it
    QString password; // empty: none
    qint32 firstPage = 1;
    qint32 lastPage = 0;  // 0: up to the document's last page
    qint32 pageLimit = 0; // read at most this many pages; 0: no limit
    // Hash the bytes that are read, for the count cache; costs a pass over a
    // file too large to be read into memory at once.
    bool hashContent = false;
    // Read the pages without text with OCR in these languages ("eng+deu");
    // empty: no OCR.
    QString ocrLanguages;
    // The longest that OCR may take on one page, in milliseconds; 0: no limit.
    qint32 ocrPageMilliseconds = 0;
    // Cut the text into sentences and hash them, for repetitions. The
    // sentences that go on past the last page are followed into the pages
    // after it; those that began before the first page are left to the part
    // before.
    bool segments = false;

    bool operator==(const WorkerRequest &) const = default;
};

enum class DocumentStatus : quint8 {
    Ok,
    NeedsPassword, // encrypted, and no password was given
    WrongPassword, // encrypted, and the password given does not open it
    Damaged,       // not a PDF, or damaged beyond repair
    Missing,       // not there, not a regular file, or not readable
};

// The document of request `id` is open: the pages from `firstPage` to
// `lastPage` are being read now.
struct WorkerOpened {
    quint32 id = 0;
    qint32 pageCount = 0;
    qint32 firstPage = 0;
    qint32 lastPage = 0;
    ReadContent content;

    bool operator==(const WorkerOpened &) const = default;
};

// What request `id` found. Pages `firstPage` to `lastPage` were read and
// measured (none when `lastPage` is 0); the parent asks for any pages after
// them with further requests.
struct WorkerReply {
    quint32 id = 0;
    DocumentStatus status = DocumentStatus::Damaged;
    // The document's page count; for a document that needs a password, the
    // count its page tree states where that can be read without it.
    qint32 pageCount = 0;
    qint32 firstPage = 0;
    qint32 lastPage = 0;
    PartialMeasures figures;
    ReadContent content;     // of the document read, when its status is Ok
    QString reason;          // one line for the user when the document could not be read
    bool workerEnds = false; // the worker stops after this reply and takes no more requests
    // The pages read that have no text: fewer than six printable characters
    // of their own, and at least one image; with OCR, those it could not
    // read. Ascending, within the pages read.
    QList<qint32> pagesWithoutText;
    qint32 ocrPages = 0; // pages whose text was read with OCR
    QString ocrProblem;  // why OCR failed on a page, the first time it did; empty otherwise
    // With segments asked for: the sentences of the pages read, in order.
    QList<SegmentFigure> segments;

    bool operator==(const WorkerReply &) const = default;
};

// Request `id` is about to read page `page` of `pageCount` with OCR.
struct WorkerProgress {
    quint32 id = 0;
    qint32 page = 0;
    qint32 pageCount = 0;

    bool operator==(const WorkerProgress &) const = default;
};

using WorkerMessage = std::variant<WorkerRequest, WorkerOpened, WorkerReply, WorkerProgress>;

// The frame that carries `message`.
QByteArray encodeWorkerMessage(const WorkerMessage &message);

struct DecodedWorkerMessage {
    enum class Status {
        Incomplete, // the frame has not fully arrived yet
        Invalid,    // not a frame of this protocol: nothing after it can be trusted
        Decoded,
    };
    Status status = Status::Incomplete;
    qsizetype frameSize = 0; // bytes the frame took, when Decoded
    WorkerMessage message;
};

// Decodes the frame at the start of `bytes`. Whatever the bytes hold, it reads
// none beyond them, allocates no more than they could fill, and every message
// it returns holds sane values: pages and figures are never negative, and a
// range of pages never ends before it begins.
DecodedWorkerMessage decodeWorkerMessage(QByteArrayView bytes);
