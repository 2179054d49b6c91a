// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/popplertextextractor.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

using Status = PopplerTextExtractor::OpenStatus;

namespace {
// Runs the program directly, with no shell, and waits up to two minutes. A timeout, a crash or a
// nonzero exit code is recorded as a test failure that names the command line and its standard
// error. qFail does not return, so the function still hands back whatever standard output was
// read.
QByteArray runTool(const QString &program, const QStringList &arguments) {
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0) {
        const QString message = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) +
                                QStringLiteral(" failed: ") +
                                QString::fromLocal8Bit(tool.readAllStandardError());
        QTest::qFail(qPrintable(message), __FILE__, __LINE__);
    }
    return tool.readAllStandardOutput();
}

// Joins every piece the extractor passes to the callback into one byte array. If extract refuses
// the range, a failure is recorded and the text collected so far is returned, which is normally
// empty.
QByteArray extracted(PopplerTextExtractor &extractor, int first, int last) {
    QByteArray text;
    if (!extractor.extract(first, last, [&](QByteArrayView piece) { text += piece; }))
        QTest::qFail("extraction refused", __FILE__, __LINE__);
    return text;
}
} // namespace

class TestPopplerTextExtractor : public QObject {
    Q_OBJECT
private:
    // Holds every fixture this test object writes. Names such as identity.pdf are reused by
    // several data rows, so each row overwrites the previous file.
    QTemporaryDir m_dir;

    // Builds a text PDF with the fixture script, passing each entry of pages as its own --page
    // argument, so a document gets pages.size() pages. An empty QString still yields a page, which
    // is how the mixed lists get a page without text.
    QString pdf(const QString &name, const QStringList &pages) {
        QStringList arguments{QStringLiteral(TALLYWICK_SOURCE_DIR "/fixtures/makepdf.py"),
                              QStringLiteral("text"), m_dir.filePath(name)};
        for (const QString &page : pages)
            arguments << QStringLiteral("--page") << page;
        runTool(QStringLiteral("python3"), arguments);
        return m_dir.filePath(name);
    }

    // Writes a two-page plain PDF next to the target, then has qpdf encrypt it with the given user
    // and owner passwords and key length. Only the 128-bit case adds --use-aes=y. The "--" ends
    // qpdf's options before the two file names. The verdicts rows expect 2 pages because of this
    // fixed two-page source.
    QString encrypted(const QString &name, const QString &user, const QString &owner,
                      const QString &bits = QStringLiteral("128")) {
        const QString source = pdf(name + QStringLiteral(".plain.pdf"),
                                   {QStringLiteral("Secret text"), QStringLiteral("Page two")});
        QStringList arguments{QStringLiteral("--encrypt"), user, owner, bits};
        if (bits == QLatin1String("128"))
            arguments << QStringLiteral("--use-aes=y");
        arguments << QStringLiteral("--") << source << m_dir.filePath(name);
        runTool(QStringLiteral("qpdf"), arguments);
        return m_dir.filePath(name);
    }

    // Writes the bytes verbatim, for fixtures that are deliberately not valid PDFs. A failed open
    // or a short write is recorded as a failure. The returned fileName() is the full path inside
    // m_dir.
    QString raw(const QString &name, const QByteArray &bytes) {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            QTest::qFail("cannot write fixture", __FILE__, __LINE__);
        return file.fileName();
    }

private slots:
    // Each row gives the page texts and a 1-based, inclusive page range. In the mixed list page 2
    // is empty, so "a range" (2..3) starts on a page with no text.
    void sameTextAsPdftotext_data() {
        QTest::addColumn<QStringList>("pages");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("Latin") << QStringList{QStringLiteral("Hello world|Grüße aus Köln")} << 1
                               << 1;
        QTest::newRow("Cyrillic and Greek")
            << QStringList{QStringLiteral("Привет, мир|Ελληνικά γράμματα")} << 1 << 1;
        QTest::newRow("CJK") << QStringList{QStringLiteral(
                                    "中文。日本|「東京」 Tower||한국어 문장")}
                             << 1 << 1;
        QTest::newRow("Arabic and Hebrew")
            << QStringList{QStringLiteral("مرحبا بالعالم|שלום עולם")} << 1 << 1;
        const QStringList mixed{QStringLiteral("One||two"), QString(),
                                QStringLiteral("第三页|Third"), QStringLiteral("Четыре")};
        QTest::newRow("all pages") << mixed << 1 << 4;
        QTest::newRow("a range") << mixed << 2 << 3;
        QTest::newRow("last page") << mixed << 4 << 4;
    }
    // pdftotext is the reference here: UTF-8 output, CRLF line ends (-eol dos), the same first and
    // last page, written to standard output by the trailing "-".
    void sameTextAsPdftotext() {
        QFETCH(QStringList, pages);
        QFETCH(int, first);
        QFETCH(int, last);
        const QString path = pdf(QStringLiteral("identity.pdf"), pages);
        PopplerTextExtractor extractor;
        QCOMPARE(extractor.open(path), Status::Ok);
        QCOMPARE(extractor.pageCount(), pages.size());
        const QByteArray expected =
            runTool(QStringLiteral("pdftotext"),
                    {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-eol"),
                     QStringLiteral("dos"), QStringLiteral("-f"), QString::number(first),
                     QStringLiteral("-l"), QString::number(last), path, QStringLiteral("-")});
        // Checks the reference before trusting it: its output must hold one form feed per page in
        // the range. For example, 2..3 must give 2 form feeds, and the extractor must then match
        // it byte for byte.
        QCOMPARE(expected.count('\f'), last - first + 1);
        QCOMPARE(extracted(extractor, first, last), expected);
    }

    // kind is passed straight to the fixture script as the document type. The "scanned" row asks
    // for "image".
    void sameTextAsPdftotextOnMadeDocuments_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("letter") << QStringLiteral("letter");
        QTest::newRow("report") << QStringLiteral("report");
        QTest::newRow("outline") << QStringLiteral("outline");
        QTest::newRow("scanned") << QStringLiteral("image");
    }
    void sameTextAsPdftotextOnMadeDocuments() {
        QFETCH(QString, kind);
        const QString path = m_dir.filePath(kind + QStringLiteral(".pdf"));
        QStringList arguments{QStringLiteral(TALLYWICK_SOURCE_DIR "/fixtures/makepdf.py"), kind,
                              path};
        // Only the outline and image documents are asked for three pages. letter and report keep
        // the script's default.
        if (kind == QLatin1String("outline") || kind == QLatin1String("image"))
            arguments << QStringLiteral("--pages") << QStringLiteral("3");
        runTool(QStringLiteral("python3"), arguments);
        PopplerTextExtractor extractor;
        QCOMPARE(extractor.open(path), Status::Ok);
        const QByteArray expected =
            runTool(QStringLiteral("pdftotext"),
                    {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-eol"),
                     QStringLiteral("dos"), path, QStringLiteral("-")});
        // The whole document, 1..pageCount, must equal pdftotext run without -f and -l.
        QCOMPARE(extracted(extractor, 1, extractor.pageCount()), expected);
    }

    void rangesJoinToTheWholeText() {
        // Figures of page ranges can only be joined if their texts are.
        const QStringList pages{QStringLiteral("「東京」 Tower|中文"), QString(),
                                QStringLiteral("   spaced||Привет"), QStringLiteral("。end")};
        PopplerTextExtractor extractor;
        QCOMPARE(extractor.open(pdf(QStringLiteral("ranges.pdf"), pages)), Status::Ok);
        const QByteArray whole = extracted(extractor, 1, 4);
        // Splits the 4 pages into 1..last and last+1..4 for last = 1, 2 and 3. For example, last =
        // 1 joins page 1 with pages 2..4. Every join must equal the single 1..4 extraction byte
        // for byte, so a page's text may not depend on where its range starts.
        for (int last = 1; last < 4; ++last)
            QCOMPARE(extracted(extractor, 1, last) + extracted(extractor, last + 1, 4), whole);
    }

    // Each row gives a path, a password, the status open must return, and the pageCount expected
    // afterwards. The rows that fail to open expect 0 pages. The fixtures are built once here and
    // shared by the rows.
    void verdicts_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("password");
        QTest::addColumn<Status>("status");
        QTest::addColumn<int>("pages");
        const QString plain = pdf(QStringLiteral("plain.pdf"), {QStringLiteral("a"), QString()});
        const QString aes128 = encrypted(QStringLiteral("aes128.pdf"), QStringLiteral("user"),
                                         QStringLiteral("owner"));
        // The user password contains é, so a non-ASCII password must reach the AES-256 document in
        // a form it accepts.
        const QString aes256 = encrypted(QStringLiteral("aes256.pdf"), QStringLiteral("usér"),
                                         QStringLiteral("owner"), QStringLiteral("256"));
        // The user password is empty, so the rows below expect Ok both without a password and with
        // a wrong one.
        const QString ownerOnly =
            encrypted(QStringLiteral("owneronly.pdf"), QString(), QStringLiteral("owner"));
        QTest::newRow("plain") << plain << QString() << Status::Ok << 2;
        QTest::newRow("plain ignores a password")
            << plain << QStringLiteral("x") << Status::Ok << 2;
        // The page tree's count is readable without the password.
        QTest::newRow("protected, no password")
            << aes128 << QString() << Status::NeedsPassword << 2;
        QTest::newRow("protected, user password")
            << aes128 << QStringLiteral("user") << Status::Ok << 2;
        QTest::newRow("protected, owner password")
            << aes128 << QStringLiteral("owner") << Status::Ok << 2;
        QTest::newRow("protected, wrong password")
            << aes128 << QStringLiteral("wrong") << Status::WrongPassword << 2;
        QTest::newRow("AES-256, non-ASCII user password")
            << aes256 << QStringLiteral("usér") << Status::Ok << 2;
        QTest::newRow("owner password only, none given")
            << ownerOnly << QString() << Status::Ok << 2;
        QTest::newRow("owner password only, a wrong one given")
            << ownerOnly << QStringLiteral("wrong") << Status::Ok << 2;
        QTest::newRow("not a PDF") << raw(QStringLiteral("notes.pdf"), "just some notes\n")
                                   << QString() << Status::Damaged << 0;
        QTest::newRow("empty file")
            << raw(QStringLiteral("empty.pdf"), {}) << QString() << Status::Damaged << 0;
        QTest::newRow("header only") << raw(QStringLiteral("header.pdf"), "%PDF-1.4\n%%EOF\n")
                                     << QString() << Status::Damaged << 0;
        // gone.pdf is never created. A directory path on the next row is also expected to be
        // Missing, not Damaged.
        QTest::newRow("missing") << m_dir.filePath(QStringLiteral("gone.pdf")) << QString()
                                 << Status::Missing << 0;
        QTest::newRow("a folder") << m_dir.path() << QString() << Status::Missing << 0;
        const QString fifo = m_dir.filePath(QStringLiteral("fifo.pdf"));
        // Makes a named pipe readable only by the owner. If mkfifo fails, the failure is recorded
        // but the row is still added.
        if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0)
            QTest::qFail("cannot make a FIFO", __FILE__, __LINE__);
        // Opening a FIFO for reading would wait for a writer for ever.
        QTest::newRow("a FIFO") << fifo << QString() << Status::Missing << 0;
    }
    // Beyond the status and page count, an Ok open must extract all pages ending in a form feed. A
    // Damaged open must leave a non-empty firstError message.
    void verdicts() {
        QFETCH(QString, path);
        QFETCH(QString, password);
        QFETCH(Status, status);
        QFETCH(int, pages);
        PopplerTextExtractor extractor;
        QCOMPARE(extractor.open(path, password), status);
        QCOMPARE(extractor.pageCount(), pages);
        if (status == Status::Ok)
            QVERIFY(extracted(extractor, 1, pages).endsWith('\f'));
        if (status == Status::Damaged)
            QVERIFY(!extractor.firstError().isEmpty());
    }

    // Errors are counted, never written, however many there are: the flood
    // reports a million while its page is read.
    void errorsStayOffStandardError_data() {
        // The damaged row repeats a header and an unfinished catalog object 200 times. It expects
        // at least one counted error and no text.
        QTest::addColumn<QString>("path");
        QTest::addColumn<Status>("status");
        QTest::addColumn<qint64>("errors");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("damaged")
            << raw(QStringLiteral("garbage.pdf"),
                   QByteArray("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 9 0 R").repeated(200))
            << Status::Damaged << qint64(1) << QByteArray();
        const QString flood = m_dir.filePath(QStringLiteral("flood.pdf"));
        runTool(QStringLiteral("python3"),
                {QStringLiteral(TALLYWICK_SOURCE_DIR "/fixtures/makepdf.py"),
                 QStringLiteral("flood"), flood});
        // The flood's single page must still give its words, a blank line and a form feed, with
        // CRLF line ends.
        QTest::newRow("error flood") << flood << Status::Ok << qint64(1000000)
                                     << QByteArray("Words beside an error flood\r\n\r\n\f");
    }
    void errorsStayOffStandardError() {
        QFETCH(QString, path);
        QFETCH(Status, status);
        QFETCH(qint64, errors);
        QFETCH(QByteArray, text);
        // Standard error, descriptor 2, is pointed at this temporary file for the whole of open
        // and extraction.
        QTemporaryFile capture;
        QVERIFY(capture.open());
        // Flushing first keeps text buffered earlier out of the capture. The second flush below
        // pushes anything the extractor wrote through stdio into the capture before the real
        // stream is restored.
        std::fflush(stderr);
        // dup keeps a copy of the original descriptor so dup2 can put it back afterwards. The copy
        // is then closed so it does not stay open.
        const int standardError = ::dup(2);
        ::dup2(capture.handle(), 2);
        PopplerTextExtractor extractor;
        const Status opened = extractor.open(path);
        QByteArray read;
        if (opened == Status::Ok)
            read = extracted(extractor, 1, extractor.pageCount());
        std::fflush(stderr);
        ::dup2(standardError, 2);
        ::close(standardError);
        // The checks come only after standard error is restored, because a failing QCOMPARE
        // returns from the function and would otherwise leave descriptor 2 redirected.
        QCOMPARE(opened, status);
        QCOMPARE(read, text);
        // Requires at least as many counted errors as the row's figure and prints the actual count
        // when the check fails.
        QVERIFY2(extractor.errorCount() >= errors,
                 qPrintable(QString::number(extractor.errorCount())));
        QCOMPARE(capture.readAll(), QByteArray());
    }

    // extract must refuse a range before any document is opened. After a two-page open it must
    // refuse a first page of 0, first greater than last, and a last page beyond pageCount. collect
    // fails the test if it is ever called.
    void refusesRangesOutsideTheDocument() {
        PopplerTextExtractor extractor;
        const auto collect = [](QByteArrayView) { QFAIL("no text expected"); };
        QVERIFY(!extractor.extract(1, 1, collect));
        QCOMPARE(extractor.open(
                     pdf(QStringLiteral("two.pdf"), {QStringLiteral("a"), QStringLiteral("b")})),
                 Status::Ok);
        QVERIFY(!extractor.extract(0, 1, collect));
        QVERIFY(!extractor.extract(2, 1, collect));
        QVERIFY(!extractor.extract(1, 3, collect));
    }

    void streamsInPiecesAndStopsWhenAsked() {
        // About 100 KiB of text on each of 40 pages.
        const QString line = QStringLiteral("Lorem ipsum dolor sit amet, consectetur elit ") +
                             QStringLiteral("жизнь ") + QStringLiteral("中文");
        QStringList lines;
        for (int i = 0; i < 60; ++i)
            lines << line;
        QStringList pages;
        for (int i = 0; i < 40; ++i)
            pages << lines.join(QLatin1Char('|'));
        PopplerTextExtractor extractor;
        QCOMPARE(extractor.open(pdf(QStringLiteral("long.pdf"), pages)), Status::Ok);

        // The first pass counts the pieces and records the largest piece and the total size.
        qsizetype largest = 0, total = 0;
        int pieces = 0;
        QVERIFY(extractor.extract(1, 40, [&](QByteArrayView piece) {
            largest = std::max(largest, piece.size());
            total += piece.size();
            ++pieces;
        }));
        // More than one piece, each under 128 KiB, shows that the text is handed over as it is
        // produced, not as one buffer.
        QVERIFY(pieces > 1);
        QVERIFY(largest < 128 * 1024);

        qsizetype beforeStop = 0;
        // The stop predicate turns true as soon as any text has arrived. extract must still report
        // success and must deliver less than half the bytes of the full run.
        QVERIFY(extractor.extract(
            1, 40, [&](QByteArrayView piece) { beforeStop += piece.size(); },
            [&] { return beforeStop > 0; }));
        QVERIFY(beforeStop > 0);
        QVERIFY(beforeStop < total / 2);
    }
};

QTEST_GUILESS_MAIN(TestPopplerTextExtractor)
#include "test_popplertextextractor.moc"
