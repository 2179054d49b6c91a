// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/utf8textmeasurer.h"
#include "engine/workerprotocol.h"

#include <QRandomGenerator>
#include <QTest>
#include <QtEndian>

Q_DECLARE_METATYPE(WorkerMessage)

namespace {
using Status = DecodedWorkerMessage::Status;

// A request with non-ASCII text in its path and password and a page range that starts past 1, so a
// field lost or misread in encoding fails the comparison; the invalid rows below change one field
// of it, such as a first page of 0 or a last page of 3, which is before 65.
WorkerRequest request() {
    WorkerRequest request;
    request.id = 7;
    request.path = QByteArray("/home/ann/r\xe9sum\xe9.pdf");
    request.password = QStringLiteral("s\u00e9cret \u6771");
    request.firstPage = 65;
    request.lastPage = 128;
    request.ocrLanguages = QStringLiteral("eng+deu");
    request.ocrPageMilliseconds = 120000;
    return request;
}

// A reply that reads pages 1 to 64 of 200. The invalid rows below push past these bounds: a last
// page of 201, a page without text of 65, and 65 pages read with OCR.
WorkerReply reply() {
    Utf8TextMeasurer measurer;
    measurer.addText(QStringLiteral("「東京」 Tower\r\nПривет\r\n\f中").toUtf8());
    WorkerReply reply;
    reply.id = 9;
    reply.status = DocumentStatus::Ok;
    reply.pageCount = 200;
    reply.firstPage = 1;
    reply.lastPage = 64;
    reply.figures = measurer.partial();
    // The hash is 32 bytes long; with one byte chopped, the same reply is rejected below.
    reply.content = {QByteArray(32, '\x5a'), {3, 4, 5, 6, 7}, true};
    reply.reason = QStringLiteral("a reason");
    reply.pagesWithoutText = {3, 4, 9};
    reply.ocrPages = 2;
    reply.ocrProblem = QStringLiteral("page 9: OCR took longer than 120 s");
    // One segment has every byte of a 64-bit value set, and the other has zeros, so a truncated or
    // byte-swapped integer does not survive the trip.
    reply.segments = {{0x0123456789abcdefULL, 4}, {42, 0}};
    return reply;
}

// Overwrites only the first four bytes, the little-endian length, so the rest of the frame stays
// as it was encoded; the frame must be at least four bytes long.
QByteArray withLength(QByteArray frame, quint32 length) {
    qToLittleEndian(length, frame.data());
    return frame;
}

// The frame of `message` with the byte at `offset` (counted after the
// length) replaced.
QByteArray withByte(const WorkerMessage &message, qsizetype offset, char byte) {
    QByteArray frame = encodeWorkerMessage(message);
    // Byte 0 after the length is the version and byte 1 is the kind, as the invalid rows use them.
    frame[4 + offset] = byte;
    return frame;
}
} // namespace

class TestWorkerProtocol : public QObject {
    Q_OBJECT
private slots:
    void messagesSurviveTheTrip_data() {
        QTest::addColumn<WorkerMessage>("message");
        QTest::newRow("request") << WorkerMessage(request());
        // A default request, with no id, path or page range set, must also encode and decode
        // unchanged.
        QTest::newRow("request for a whole document") << WorkerMessage(WorkerRequest{});
        QTest::newRow("opened") << WorkerMessage(WorkerOpened{3, 10, 1, 10, reply().content});
        QTest::newRow("reply with figures") << WorkerMessage(reply());
        WorkerReply locked;
        locked.status = DocumentStatus::NeedsPassword;
        locked.pageCount = 12;
        QTest::newRow("reply without pages read") << WorkerMessage(locked);
        WorkerReply last;
        last.status = DocumentStatus::Damaged;
        last.reason = QStringLiteral("needs more memory");
        last.workerEnds = true;
        QTest::newRow("last reply of a worker") << WorkerMessage(last);
        QTest::newRow("progress") << WorkerMessage(WorkerProgress{9, 3, 40});
    }
    void messagesSurviveTheTrip() {
        QFETCH(WorkerMessage, message);
        const QByteArray frame = encodeWorkerMessage(message);
        // Two frames back to back, then a part of a third: the first is read alone.
        const DecodedWorkerMessage decoded =
            decodeWorkerMessage(frame + frame + frame.first(frame.size() - 1));
        QCOMPARE(decoded.status, Status::Decoded);
        // The frame size is how much a reader removes from its buffer before it decodes the next
        // frame, so it must cover exactly one frame and not the bytes that follow.
        QCOMPARE(decoded.frameSize, frame.size());
        QVERIFY(decoded.message == message);
    }

    void aFrameCutShortIsIncomplete() {
        const QByteArray frame = encodeWorkerMessage(reply());
        // A pipe can deliver a frame in pieces, so every strict prefix, including the empty one,
        // must ask for more bytes and not be rejected.
        for (qsizetype size = 0; size < frame.size(); ++size)
            QCOMPARE(decodeWorkerMessage(frame.first(size)).status, Status::Incomplete);
    }

    void framesThatCannotBeOursAreInvalid_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray frame = encodeWorkerMessage(request());
        // A length past the maximum is rejected from the header alone, so a reader never buffers
        // for it.
        QTest::newRow("too long to wait for") << withLength(frame, quint32(MaxWorkerFrameSize + 1));
        QTest::newRow("too short for a kind") << withLength(frame, 1);
        QTest::newRow("another version") << withByte(request(), 0, char(WorkerProtocolVersion + 1));
        QTest::newRow("an unknown kind") << withByte(request(), 1, 9);
        // The length counts the bytes after its own four, so frame.size() - 3 is one more than the
        // body and takes in the appended "x" as a byte left over after the last field.
        QTest::newRow("bytes left over") << withLength(frame + "x", quint32(frame.size() - 3));
        QTest::newRow("fields cut short")
            << withLength(frame.first(frame.size() - 2), quint32(frame.size() - 6));
        WorkerRequest noPages = request();
        noPages.firstPage = 0;
        QTest::newRow("a request from page 0") << encodeWorkerMessage(noPages);
        WorkerRequest backwards = request();
        backwards.lastPage = 3;
        QTest::newRow("a range that ends before it begins") << encodeWorkerMessage(backwards);
        WorkerReply beyond = reply();
        beyond.lastPage = 201;
        QTest::newRow("pages read beyond the document") << encodeWorkerMessage(beyond);
        WorkerReply negative = reply();
        negative.figures.inner.words = -1;
        QTest::newRow("a negative figure") << encodeWorkerMessage(negative);
        // Two such figures would overflow when the parts are joined.
        WorkerReply huge = reply();
        // Two of these make 2 to the 62nd twice, which is 2 to the 63rd, one past the largest
        // qint64.
        huge.figures.tail.characters = qint64(1) << 62;
        QTest::newRow("a figure no document reaches") << encodeWorkerMessage(huge);
        WorkerReply shortHash = reply();
        shortHash.content.hash.chop(1);
        QTest::newRow("a hash of another length") << encodeWorkerMessage(shortHash);
        WorkerReply status = reply();
        status.status = DocumentStatus(5);
        QTest::newRow("an unknown status") << encodeWorkerMessage(status);
        WorkerReply unordered = reply();
        unordered.pagesWithoutText = {4, 3};
        QTest::newRow("pages without text out of order") << encodeWorkerMessage(unordered);
        WorkerReply unread = reply();
        unread.pagesWithoutText = {65};
        QTest::newRow("a page without text that was not read") << encodeWorkerMessage(unread);
        WorkerReply tooMany = reply();
        tooMany.ocrPages = 65;
        QTest::newRow("more pages read with OCR than read") << encodeWorkerMessage(tooMany);
        // The page here is 0, and pages are counted from 1.
        QTest::newRow("progress on no page") << encodeWorkerMessage(WorkerProgress{9, 0, 40});
    }
    void framesThatCannotBeOursAreInvalid() {
        QFETCH(QByteArray, bytes);
        QCOMPARE(decodeWorkerMessage(bytes).status, Status::Invalid);
    }

    void anyBytesAreSafe() {
        // Every frame, with bytes flipped and cut anywhere: the decoder must
        // neither crash nor hand back a message that breaks its promises.
        QRandomGenerator random(42);
        const QList<QByteArray> frames{encodeWorkerMessage(request()), encodeWorkerMessage(reply()),
                                       encodeWorkerMessage(WorkerOpened{1, 2, 1, 2, {}})};
        for (int round = 0; round < 20000; ++round) {
            QByteArray bytes = frames.at(round % frames.size());
            const int flips = 1 + int(random.bounded(4));
            for (int i = 0; i < flips; ++i)
                bytes[random.bounded(int(bytes.size()))] = char(random.bounded(256));
            // The cut keeps between 1 byte and the whole frame, so the decoder is never given
            // empty input.
            bytes.truncate(random.bounded(int(bytes.size())) + 1);
            const DecodedWorkerMessage decoded = decodeWorkerMessage(bytes);
            // Incomplete and invalid results are acceptable here; only a decoded message must keep
            // the rules.
            if (decoded.status != Status::Decoded)
                continue;
            QVERIFY(decoded.frameSize <= bytes.size());
            if (const auto *got = std::get_if<WorkerReply>(&decoded.message)) {
                // Whatever the bytes were, a decoded reply never has a negative page count, never
                // has a last page past its page count, and never has a negative word count.
                QVERIFY(got->pageCount >= 0 && got->lastPage <= got->pageCount);
                QVERIFY(got->figures.result().words >= 0);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestWorkerProtocol)
#include "test_workerprotocol.moc"
