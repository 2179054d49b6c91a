// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/workerprotocol.h"
#include "engine/workerservice.h"
#include "fixtures.h"
#include "support/tooldeployment.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <cstdio>

// tallywick-worker itself, spoken to over its pipes as a counting job does.
class TestWorker : public QObject {
    Q_OBJECT
private:
    Fixtures m_fixtures;

    // `limit`, when given, is the address-space limit it inherits, as
    // prlimit's --as takes it.
    static void startWorker(QProcess &worker, const QString &limit = {}) {
        if (limit.isEmpty())
            worker.start(locateTools().worker, QStringList());
        else
            worker.start(QStringLiteral("prlimit"), {QStringLiteral("--as=") + limit,
                                                     QStringLiteral("--"), locateTools().worker});
        QVERIFY2(worker.waitForStarted(), "tallywick-worker is needed");
    }

    // The end of its input ends a worker.
    static auto endsWithTheTest(QProcess &worker) {
        return qScopeGuard([&worker] {
            worker.closeWriteChannel();
            worker.waitForFinished();
        });
    }

    // The messages the worker answers `request` with, up to its reply.
    static QList<WorkerMessage> ask(QProcess &worker, const WorkerRequest &request) {
        worker.write(encodeWorkerMessage(request));
        QList<WorkerMessage> messages;
        QByteArray received;
        while (messages.isEmpty() || !std::holds_alternative<WorkerReply>(messages.last())) {
            const DecodedWorkerMessage decoded = decodeWorkerMessage(received);
            if (decoded.status == DecodedWorkerMessage::Status::Decoded) {
                messages << decoded.message;
                received.remove(0, decoded.frameSize);
                continue;
            }
            if (decoded.status == DecodedWorkerMessage::Status::Invalid ||
                !worker.waitForReadyRead(120000))
                break;
            received += worker.readAllStandardOutput();
        }
        return messages;
    }

    // The worker's peak resident size so far, in KiB.
    static qint64 peakMemory(const QProcess &worker) {
        QFile status(QStringLiteral("/proc/%1/status").arg(worker.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
        return -1;
    }

    // A PDF of `pages` pages that each say "Page N", with a comment of
    // `padding` bytes before its objects, its cross-reference table exact.
    static QByteArray simplePdf(int pages, qsizetype padding = 0) {
        QByteArray pdf = "%PDF-1.4\n";
        if (padding > 0)
            pdf += '%' + QByteArray(padding, ' ') + '\n';
        QList<qsizetype> offsets;
        const auto object = [&](const QByteArray &body) {
            offsets << pdf.size();
            pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
        };
        QByteArray kids;
        for (int page = 0; page < pages; ++page)
            kids += QByteArray::number(4 + 2 * page) + " 0 R ";
        object("<< /Type /Catalog /Pages 2 0 R >>");
        object("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>");
        object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        for (int page = 1; page <= pages; ++page) {
            const QByteArray text =
                "BT /F1 12 Tf 72 720 Td (Page " + QByteArray::number(page) + ") Tj ET";
            object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font "
                   "<< /F1 3 0 R >> >> /Contents " +
                   QByteArray::number(5 + 2 * (page - 1)) + " 0 R >>");
            object("<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text +
                   "\nendstream");
        }
        const qsizetype table = pdf.size();
        pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
        for (const qsizetype offset : offsets)
            pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
        pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) +
               " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(table) + "\n%%EOF\n";
        return pdf;
    }

    QString written(const QString &name, const QByteArray &bytes) {
        const QString path = m_fixtures.path(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }

    static WorkerRequest wholeDocument(const QString &path) {
        WorkerRequest request;
        request.id = 1;
        request.path = QFile::encodeName(path);
        return request;
    }

private slots:
    void opensThenReplies() {
        QProcess worker;
        startWorker(worker);
        WorkerRequest request =
            wholeDocument(m_fixtures.made(QStringLiteral("report"), QStringLiteral("report.pdf")));
        request.pageLimit = 3;
        const QList<WorkerMessage> messages = ask(worker, request);
        QCOMPARE(messages.size(), 2);
        const auto &opened = std::get<WorkerOpened>(messages.at(0));
        QVERIFY(
            (WorkerOpened{opened.id, opened.pageCount, opened.firstPage, opened.lastPage, {}}) ==
            (WorkerOpened{1, 4, 1, 3, {}}));
        const auto &reply = std::get<WorkerReply>(messages.at(1));
        QCOMPARE(reply.status, DocumentStatus::Ok);
        QCOMPARE(reply.pageCount, 4);
        QCOMPARE(reply.lastPage, 3);
        QVERIFY(reply.figures.result().words > 100);
        // Unasked, nothing is hashed; the file read is named all the same.
        QVERIFY(reply.content.hash.isEmpty());
        QVERIFY(reply.content == opened.content);
        QCOMPARE(reply.content.identity, fileIdentity(QFile::decodeName(request.path)));

        // The end of its input ends it.
        worker.closeWriteChannel();
        QVERIFY(worker.waitForFinished());
        QCOMPARE(worker.exitStatus(), QProcess::NormalExit);
        QCOMPARE(worker.exitCode(), 0);
    }

    // The cap never loosens a limit the user set.
    void itsAddressSpaceIsCapped_data() {
        QTest::addColumn<QString>("inherited");
        QTest::addColumn<QString>("capped");
        QTest::newRow("no limit") << QString() << QStringLiteral("2147483648 +2147483648");
        QTest::newRow("a lower soft limit")
            << QStringLiteral("1610612736:unlimited") << QStringLiteral("1610612736 +2147483648");
        QTest::newRow("a lower limit")
            << QStringLiteral("1610612736") << QStringLiteral("1610612736 +1610612736");
    }
    void itsAddressSpaceIsCapped() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("a sanitized worker runs without a cap");
#endif
        QFETCH(QString, inherited);
        QFETCH(QString, capped);
        QProcess worker;
        startWorker(worker, inherited);
        const auto end = endsWithTheTest(worker);
        // A first answer shows that the worker is past its start.
        ask(worker, wholeDocument(m_fixtures.path(QStringLiteral("none.pdf"))));
        QFile limits(QStringLiteral("/proc/%1/limits").arg(worker.processId()));
        QVERIFY(limits.open(QIODevice::ReadOnly));
        const QByteArray table = limits.readAll();
        const QRegularExpression line(QStringLiteral("Max address space +") + capped +
                                      QStringLiteral(" +bytes"));
        QVERIFY2(line.match(QString::fromLatin1(table)).hasMatch(), table.constData());
    }

    // Poppler keeps a copy of the graphics state for every save, and a small
    // file of nested saves runs the worker into its cap. It must say so, not
    // crash, and end, since what Poppler held is lost.
    void aDocumentBeyondTheCapIsAnsweredBeforeTheWorkerEnds() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("a sanitized worker runs without a cap");
#endif
        QProcess worker;
        startWorker(worker, QStringLiteral("536870912"));
        const QString saves =
            m_fixtures.made(QStringLiteral("nesting"), QStringLiteral("saves.pdf"),
                            {QStringLiteral("--depth"), QStringLiteral("10"),
                             QStringLiteral("--saves"), QStringLiteral("3000000")});
        const QList<WorkerMessage> messages = ask(worker, wholeDocument(saves));
        QVERIFY(!messages.isEmpty());
        const auto *reply = std::get_if<WorkerReply>(&messages.last());
        QVERIFY2(reply, worker.readAllStandardError().constData());
        QCOMPARE(reply->status, DocumentStatus::Damaged);
        QCOMPARE(reply->reason, QStringLiteral("needs more memory than a reader may use"));
        QVERIFY(reply->workerEnds);
        QVERIFY(worker.waitForFinished());
        QCOMPARE(worker.exitStatus(), QProcess::NormalExit);
        QCOMPARE(worker.exitCode(), 3);
    }

    // The digest is of the very bytes counted: those read into memory at
    // once, or, for a file too large for that, a pass over the same
    // descriptor.
    void itHashesTheBytesItCounts_data() {
        QTest::addColumn<qsizetype>("padding");
        QTest::newRow("read into memory") << qsizetype(0);
        QTest::newRow("read from the file") << (qsizetype(65) << 20);
    }
    void itHashesTheBytesItCounts() {
        QFETCH(qsizetype, padding);
        const QByteArray bytes = simplePdf(3, padding);
        const QString path = written(QStringLiteral("hashed.pdf"), bytes);
        QVERIFY(!path.isEmpty());
        WorkerService service;
        WorkerRequest request = wholeDocument(path);
        request.hashContent = true;
        QByteArray toldAtOpening;
        const WorkerReply reply = service.handle(
            request, [&](const WorkerOpened &opened) { toldAtOpening = opened.content.hash; });
        QFile::remove(path);
        QCOMPARE(reply.status, DocumentStatus::Ok);
        // "Page N" on three pages, and the form feed that ends the last.
        QCOMPARE(reply.figures.result().words, 7);
        const QByteArray expected =
            QCryptographicHash::hash(bytes, QCryptographicHash::Blake2b_256);
        QCOMPARE(reply.content.hash, expected);
        QCOMPARE(toldAtOpening, expected);
        QCOMPARE(reply.content.identity.size, bytes.size());
    }

    // A document without pages has nothing to count, and no verdict of its
    // own would be true of it: it is damaged.
    void aDocumentWithoutPagesIsDamaged() {
        const QString path = written(QStringLiteral("nopages.pdf"), simplePdf(0));
        WorkerService service;
        const WorkerReply reply = service.handle(wholeDocument(path));
        QCOMPARE(reply.status, DocumentStatus::Damaged);
        QCOMPARE(reply.reason, QStringLiteral("no pages"));
        QCOMPARE(reply.pageCount, 0);
    }

    // Written to, or replaced under its name by a file of the same size and
    // pages, while its pages are read: the figures would belong to no one
    // state of the file.
    void aFileChangedWhileItIsReadIsNotCounted_data() {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("written to") << false;
        QTest::newRow("replaced") << true;
    }
    void aFileChangedWhileItIsReadIsNotCounted() {
        QFETCH(bool, replaced);
        const QByteArray bytes = simplePdf(3);
        const QString path = written(QStringLiteral("changing.pdf"), bytes);
        QByteArray other = bytes;
        other.replace("(Page 2)", "(Page X)");
        const QString otherPath = written(QStringLiteral("other.pdf"), other);
        bool changed = false;
        WorkerService service([&] {
            if (changed)
                return;
            changed = true;
            if (replaced) {
                QVERIFY(::rename(QFile::encodeName(otherPath).constData(),
                                 QFile::encodeName(path).constData()) == 0);
            } else {
                QFile file(path);
                QVERIFY(file.open(QIODevice::Append));
                file.write("% more\n");
            }
        });
        WorkerRequest request = wholeDocument(path);
        request.hashContent = true;
        const WorkerReply reply = service.handle(request);
        QFile::remove(path);
        QFile::remove(otherPath);
        QCOMPARE(reply.status, DocumentStatus::Damaged);
        QCOMPARE(reply.reason, QStringLiteral("changed while it was read"));
        QVERIFY(reply.content.hash.isEmpty());
    }

    void inputThatIsNotTheProtocolEndsIt() {
        QProcess worker;
        startWorker(worker);
        worker.write(QByteArray(64, 'x'));
        QVERIFY(worker.waitForFinished());
        QCOMPARE(worker.exitCode(), 1);
        QCOMPARE(worker.readAllStandardOutput(), QByteArray());
    }

    void aTextBombStreamsInBoundedMemory() {
        // The same form drawn over and over: about 3 KiB of text each time,
        // 1.5 MB for the small file and ten times that for the large one.
        QProcess worker;
        startWorker(worker);
        const auto end = endsWithTheTest(worker);
        const QList<WorkerMessage> small =
            ask(worker, wholeDocument(m_fixtures.bomb(QStringLiteral("small.pdf"), 100, 5)));
        const qint64 words = std::get<WorkerReply>(small.last()).figures.result().words;
        const qint64 afterSmall = peakMemory(worker);

        const QList<WorkerMessage> large =
            ask(worker, wholeDocument(m_fixtures.bomb(QStringLiteral("large.pdf"), 1000, 5)));
        const auto &reply = std::get<WorkerReply>(large.last());
        QCOMPARE(reply.status, DocumentStatus::Ok);
        // Every page's words, and the last page's form feed.
        QCOMPARE(reply.figures.result().words - 1, 10 * (words - 1));
        const qint64 afterLarge = peakMemory(worker);
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("a sanitizer holds freed memory back, so the peak says nothing");
#endif
        QVERIFY(afterSmall > 0);
        // 14 MB more text; the text is never held, so the peak hardly moves.
        QVERIFY2(afterLarge - afterSmall < 4 * 1024,
                 qPrintable(QStringLiteral("peak %1 KiB after the small file, %2 KiB after the "
                                           "large one")
                                .arg(afterSmall)
                                .arg(afterLarge)));
    }
};

QTEST_GUILESS_MAIN(TestWorker)
#include "test_worker.moc"
