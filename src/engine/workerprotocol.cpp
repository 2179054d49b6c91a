// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/workerprotocol.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

#include <optional>

namespace {
// The kind byte follows the version in every frame. A byte outside these four values matches no
// case in the decoder's switch, so no message is set and the frame is reported Invalid.
enum class Kind : quint8 { Request = 1, Opened = 2, Reply = 3, Progress = 4 };

// The length prefix counts only the bytes after it, so a decoded frame takes LengthSize plus that
// length.
constexpr qsizetype LengthSize = 4;

// Counts may not be negative, and neither words nor pieces may outnumber the characters they are
// made of.
bool isSane(const LineStretch &stretch) {
    return stretch.characters >= 0 && stretch.pieces >= 0 && stretch.words >= 0 &&
           stretch.words <= stretch.characters && stretch.pieces <= stretch.characters;
}

// The inner figures must have exactly zero lines; only innerLines may count them, and it must not
// be negative.
bool isSane(const PartialMeasures &figures) {
    return isSane(figures.head) && isSane(figures.tail) && figures.inner.words >= 0 &&
           figures.inner.characters >= 0 && figures.inner.charactersWithSpaces >= 0 &&
           figures.inner.paragraphs >= 0 && figures.inner.lines == 0 && figures.innerLines >= 0 &&
           figures.printable >= 0;
}

// A sentence: its hash and its words.
constexpr qsizetype SegmentSize = sizeof(quint64) + sizeof(qint32);

// A digest is BLAKE2b-256 or nothing.
constexpr qsizetype HashSize = 32;

// Fields go out in a fixed order, and the reading operator below must take them in the same order.
QDataStream &operator<<(QDataStream &out, const ReadContent &content) {
    return out << content.hash << content.identity.device << content.identity.inode
               << content.identity.size << content.identity.modified << content.identity.changed
               << content.settled;
}

QDataStream &operator>>(QDataStream &in, ReadContent &content) {
    return in >> content.hash >> content.identity.device >> content.identity.inode >>
           content.identity.size >> content.identity.modified >> content.identity.changed >>
           content.settled;
}

// A hash is either empty, when none was asked for, or exactly HashSize bytes.
bool isSane(const ReadContent &content) {
    return (content.hash.isEmpty() || content.hash.size() == HashSize) &&
           content.identity.size >= 0;
}

// A last page of 0 means no pages were read, and then the first must be 0 too. Otherwise the range
// must lie within the document: first 3, last 5 fails for a 4-page document.
bool isSaneRange(qint32 first, qint32 last, qint32 pageCount) {
    if (last == 0)
        return first == 0;
    return first >= 1 && first <= last && last <= pageCount;
}

// Pages without text lie, ascending, within the pages read, and no more
// pages were read with OCR than were read.
bool areSanePages(const WorkerReply &reply) {
    // With first 3 and last 7, five pages were read, so ocrPages and the list length may each be
    // at most 5.
    const qint32 read = reply.lastPage == 0 ? 0 : reply.lastPage - reply.firstPage + 1;
    if (reply.ocrPages < 0 || reply.ocrPages > read || reply.pagesWithoutText.size() > read)
        return false;
    // Starting one below the first page lets the first page itself pass, while `page <= previous`
    // rejects duplicates: [3, 3] fails.
    qint32 previous = reply.firstPage - 1;
    for (const qint32 page : reply.pagesWithoutText) {
        if (page <= previous || page > reply.lastPage)
            return false;
        previous = page;
    }
    return true;
}

// Each write starts with the kind byte and must list its fields in the order its reader expects.
void write(QDataStream &out, const WorkerRequest &request) {
    out << quint8(Kind::Request) << request.id << request.path << request.password
        << request.firstPage << request.lastPage << request.pageLimit << request.hashContent
        << request.ocrLanguages << request.ocrPageMilliseconds << request.segments;
}

void write(QDataStream &out, const WorkerOpened &opened) {
    out << quint8(Kind::Opened) << opened.id << opened.pageCount << opened.firstPage
        << opened.lastPage << opened.content;
}

void write(QDataStream &out, const WorkerReply &reply) {
    out << quint8(Kind::Reply) << reply.id << quint8(reply.status) << reply.pageCount
        << reply.firstPage << reply.lastPage << reply.figures << reply.content << reply.reason
        << reply.workerEnds;
    // Lists are written as a 32-bit count and then their elements, so the reader can bound the
    // count before it reserves space.
    out << quint32(reply.pagesWithoutText.size());
    for (const qint32 page : reply.pagesWithoutText)
        out << page;
    out << reply.ocrPages << reply.ocrProblem;
    out << quint32(reply.segments.size());
    for (const SegmentFigure &segment : reply.segments)
        out << segment.hash << segment.words;
}

void write(QDataStream &out, const WorkerProgress &progress) {
    out << quint8(Kind::Progress) << progress.id << progress.page << progress.pageCount;
}

// Stream errors are not checked here; the decoder checks the stream's status once the message is
// read.
std::optional<WorkerMessage> readRequest(QDataStream &in) {
    WorkerRequest request;
    in >> request.id >> request.path >> request.password >> request.firstPage >> request.lastPage >>
        request.pageLimit >> request.hashContent >> request.ocrLanguages >>
        request.ocrPageMilliseconds >> request.segments;
    // A lastPage of 0 is accepted with any firstPage of 1 or more; a nonzero lastPage must not be
    // below firstPage.
    if (request.firstPage < 1 || request.lastPage < 0 || request.pageLimit < 0 ||
        request.ocrPageMilliseconds < 0 ||
        (request.lastPage > 0 && request.lastPage < request.firstPage))
        return std::nullopt;
    return request;
}

std::optional<WorkerMessage> readOpened(QDataStream &in) {
    WorkerOpened opened;
    in >> opened.id >> opened.pageCount >> opened.firstPage >> opened.lastPage >> opened.content;
    if (opened.pageCount < 0 || !isSaneRange(opened.firstPage, opened.lastPage, opened.pageCount) ||
        !isSane(opened.content))
        return std::nullopt;
    return opened;
}

std::optional<WorkerMessage> readProgress(QDataStream &in) {
    WorkerProgress progress;
    in >> progress.id >> progress.page >> progress.pageCount;
    // A page must lie from 1 to pageCount, so a count below 1 always fails.
    if (progress.page < 1 || progress.page > progress.pageCount)
        return std::nullopt;
    return progress;
}

std::optional<WorkerMessage> readReply(QDataStream &in) {
    WorkerReply reply;
    quint8 status = 0;
    in >> reply.id >> status >> reply.pageCount >> reply.firstPage >> reply.lastPage >>
        reply.figures >> reply.content >> reply.reason >> reply.workerEnds;
    // Qt's own list reading reserves whatever count it reads; a count is
    // believed only as far as the frame could hold its pages.
    quint32 pages = 0;
    in >> pages;
    // At most 64 MiB divided by 4, that is 16,777,216 pages, can be believed before anything is
    // reserved.
    if (in.status() != QDataStream::Ok || pages > MaxWorkerFrameSize / sizeof(qint32))
        return std::nullopt;
    reply.pagesWithoutText.reserve(pages);
    // The loop stops as soon as the stream fails; later reads on the failed stream leave their
    // defaults, and the decoder then rejects the frame.
    for (quint32 i = 0; i < pages && in.status() == QDataStream::Ok; ++i) {
        qint32 page = 0;
        in >> page;
        reply.pagesWithoutText.append(page);
    }
    in >> reply.ocrPages >> reply.ocrProblem;
    quint32 segments = 0;
    in >> segments;
    // A sentence takes 12 bytes, so at most 64 MiB divided by 12 are believed.
    if (in.status() != QDataStream::Ok || segments > MaxWorkerFrameSize / SegmentSize)
        return std::nullopt;
    reply.segments.reserve(segments);
    for (quint32 i = 0; i < segments && in.status() == QDataStream::Ok; ++i) {
        SegmentFigure segment;
        in >> segment.hash >> segment.words;
        if (segment.words < 0)
            return std::nullopt;
        reply.segments.append(segment);
    }
    // Missing is the last status, so any byte above it is no status at all; the byte is cast only
    // after this check.
    if (status > quint8(DocumentStatus::Missing) || reply.pageCount < 0 ||
        !isSaneRange(reply.firstPage, reply.lastPage, reply.pageCount) || !isSane(reply.figures) ||
        !isSane(reply.content) || !areSanePages(reply))
        return std::nullopt;
    reply.status = DocumentStatus(status);
    return reply;
}
} // namespace

QByteArray encodeWorkerMessage(const WorkerMessage &message) {
    // Four zero bytes hold the length's place. The stream appends after them, and its block ends
    // before the length is written over them.
    QByteArray frame(LengthSize, '\0');
    {
        QDataStream out(&frame, QIODevice::WriteOnly | QIODevice::Append);
        // Both sides fix the same stream version, so strings and lists are laid out alike whatever
        // Qt each was built with.
        out.setVersion(QDataStream::Qt_6_0);
        out << WorkerProtocolVersion;
        std::visit([&out](const auto &fields) { write(out, fields); }, message);
    }
    qToLittleEndian(quint32(frame.size() - LengthSize), frame.data());
    return frame;
}

DecodedWorkerMessage decodeWorkerMessage(QByteArrayView bytes) {
    DecodedWorkerMessage decoded;
    if (bytes.size() < LengthSize)
        return decoded;
    const quint32 length = qFromLittleEndian<quint32>(bytes.data());
    // A frame needs at least a version and a kind byte. A length out of bounds is Invalid at once,
    // with no wait for a body that might never fit.
    if (length < 2 || length > MaxWorkerFrameSize) {
        decoded.status = DecodedWorkerMessage::Status::Invalid;
        return decoded;
    }
    if (bytes.size() - LengthSize < qsizetype(length))
        return decoded;

    // From here on every early return reports Invalid; only the two checks above leave the frame
    // Incomplete.
    decoded.status = DecodedWorkerMessage::Status::Invalid;
    const QByteArray body = bytes.sliced(LengthSize, length).toByteArray();
    QDataStream in(body);
    in.setVersion(QDataStream::Qt_6_0);
    quint8 version = 0, kind = 0;
    in >> version >> kind;
    if (version != WorkerProtocolVersion)
        return decoded;
    std::optional<WorkerMessage> message;
    switch (Kind(kind)) {
    case Kind::Request:
        message = readRequest(in);
        break;
    case Kind::Opened:
        message = readOpened(in);
        break;
    case Kind::Reply:
        message = readReply(in);
        break;
    case Kind::Progress:
        message = readProgress(in);
        break;
    }
    // Bytes left over after the message also make the frame Invalid.
    if (!message || in.status() != QDataStream::Ok || !in.atEnd())
        return decoded;
    decoded.status = DecodedWorkerMessage::Status::Decoded;
    // frameSize lets the caller drop exactly this frame from its buffer and decode the next.
    decoded.frameSize = LengthSize + length;
    decoded.message = std::move(*message);
    return decoded;
}
