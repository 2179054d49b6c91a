// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/displaywidth.h"
#include "report/reportformat.h"

#include <QTest>

#include <limits>

// The counter's report formats on made-up results: the "Unreadable" column,
// the totals, and the table's alignment by display width.
class TestReportFormat : public QObject {
    Q_OBJECT
private:
    // Builds a result with the given pages, words and unreadable state, and one line. Lines is
    // never asked for, so JSON rows print it as null.
    static FileResult result(qint64 pages, qint64 words, Unreadable unreadable = Unreadable::None) {
        FileResult result;
        result.counts.pages = pages;
        result.counts.words = words;
        result.counts.lines = 1;
        result.unreadable = unreadable;
        return result;
    }

    // Two files: a readable one, and one unreadable for having no text, whose counts still go into
    // the totals.
    static QList<ReportRow> rows() {
        return {{QStringLiteral("a.pdf"), QStringLiteral("/w/a.pdf"), result(2, 30)},
                {QStringLiteral("scan.pdf"), QStringLiteral("/w/scan.pdf"),
                 result(1, 1, Unreadable::NoText)}};
    }

    // A function-local static, built once and shared by every test that reports pages and words.
    static const QList<Measure> &pagesAndWords() {
        static const QList<Measure> measures{Measure::Pages, Measure::Words};
        return measures;
    }

private slots:
    void machineFormats_data() {
        QTest::addColumn<ReportFormat>("format");
        QTest::addColumn<ReportLines>("lines");
        QTest::addColumn<QByteArray>("expected");
        // CSV ends lines with CR LF and has an Unreadable column, which is empty for readable
        // files and for the total.
        QTest::newRow("csv") << ReportFormat::Csv << ReportLines::Files
                             << QByteArray("Filename,Pages,Words,Unreadable\r\n"
                                           "a.pdf,2,30,\r\n"
                                           "scan.pdf,1,1,no-text\r\n");
        // Totals add every file, the unreadable one too: 2 + 1 pages and 30 + 1 words.
        QTest::newRow("csv with total") << ReportFormat::Csv << ReportLines::FilesAndTotal
                                        << QByteArray("Filename,Pages,Words,Unreadable\r\n"
                                                      "a.pdf,2,30,\r\n"
                                                      "scan.pdf,1,1,no-text\r\n"
                                                      "Total (2 files),3,31,\r\n");
        // A summary keeps the header and writes only the total.
        QTest::newRow("csv summary") << ReportFormat::Csv << ReportLines::TotalOnly
                                     << QByteArray("Filename,Pages,Words,Unreadable\r\n"
                                                   "Total (2 files),3,31,\r\n");
        // TSV has the same cells as CSV, separated by tabs, with LF line ends.
        QTest::newRow("tsv with total") << ReportFormat::Tsv << ReportLines::FilesAndTotal
                                        << QByteArray("Filename\tPages\tWords\tUnreadable\n"
                                                      "a.pdf\t2\t30\t\n"
                                                      "scan.pdf\t1\t1\tno-text\n"
                                                      "Total (2 files)\t3\t31\t\n");
        // JSON writes one object per line. The total's unreadable field counts the unreadable
        // files, 1 here, and the total carries no path or per-file page fields.
        QTest::newRow("json with total")
            << ReportFormat::Json << ReportLines::FilesAndTotal
            << QByteArray(
                   "{\"path\":\"/w/a.pdf\",\"file\":\"a.pdf\",\"pages\":2,\"words\":30,"
                   "\"characters\":null,\"charactersWithSpaces\":null,\"paragraphs\":null,"
                   "\"lines\":null,\"unreadable\":null,\"pagesWithoutText\":0,"
                   "\"pagesWithoutTextList\":\"\",\"ocrPages\":0}\n"
                   "{\"path\":\"/w/scan.pdf\",\"file\":\"scan.pdf\",\"pages\":1,\"words\":1,"
                   "\"characters\":null,\"charactersWithSpaces\":null,\"paragraphs\":null,"
                   "\"lines\":null,\"unreadable\":\"no-text\",\"pagesWithoutText\":0,"
                   "\"pagesWithoutTextList\":\"\",\"ocrPages\":0}\n"
                   "{\"total\":true,\"files\":2,\"pages\":3,\"words\":31,\"characters\":null,"
                   "\"charactersWithSpaces\":null,\"paragraphs\":null,\"lines\":null,"
                   "\"unreadable\":1}\n");
        QTest::newRow("json summary")
            << ReportFormat::Json << ReportLines::TotalOnly
            << QByteArray("{\"total\":true,\"files\":2,\"pages\":3,\"words\":31,"
                          "\"characters\":null,\"charactersWithSpaces\":null,"
                          "\"paragraphs\":null,\"lines\":null,\"unreadable\":1}\n");
        // Here the table shows no Unreadable column, and numbers are right-aligned under their
        // headers.
        QTest::newRow("table summary") << ReportFormat::Table << ReportLines::TotalOnly
                                       << QByteArray("Filename         Pages  Words\n"
                                                     "Total (2 files)      3     31\n");
    }
    // No quote terms are passed, so no unit or price columns appear.
    void machineFormats() {
        QFETCH(ReportFormat, format);
        QFETCH(ReportLines, lines);
        QFETCH(QByteArray, expected);
        QCOMPARE(formatReport(format, pagesAndWords(), rows(), lines), expected);
    }

    // The column of pages without text comes when some row has such a page,
    // or when asked for (OCR); JSON always names them, as ranges.
    void pagesWithoutText_data() {
        QTest::addColumn<ReportFormat>("format");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("mixed");
        QTest::addColumn<QByteArray>("expected");
        // The column is neither asked for nor needed, so it is absent.
        QTest::newRow("csv, none") << ReportFormat::Csv << false << false
                                   << QByteArray("Filename,Words,Unreadable\r\n"
                                                 "a.pdf,30,\r\n"
                                                 "Total (1 file),30,\r\n");
        // When asked for, the column shows 0 for a file with no such pages and stays empty in the
        // total.
        QTest::newRow("csv, asked for") << ReportFormat::Csv << true << false
                                        << QByteArray("Filename,Words,Unreadable,Pages without "
                                                      "text\r\n"
                                                      "a.pdf,30,,0\r\n"
                                                      "Total (1 file),30,,\r\n");
        // A row with pages without text brings the column unasked. Its cell is the number of such
        // pages, 4.
        QTest::newRow("tsv, mixed") << ReportFormat::Tsv << false << true
                                    << QByteArray("Filename\tWords\tUnreadable\tPages without "
                                                  "text\n"
                                                  "a.pdf\t30\t\t4\n"
                                                  "Total (1 file)\t30\t\t\n");
        // JSON lists the pages as ranges, with 3, 4 and 5 joined into "3-5", beside their count
        // and the OCR page count. The total has none of these fields.
        QTest::newRow("json, mixed")
            << ReportFormat::Json << false << true
            << QByteArray("{\"path\":\"/w/a.pdf\",\"file\":\"a.pdf\",\"pages\":null,\"words\":30,"
                          "\"characters\":null,\"charactersWithSpaces\":null,\"paragraphs\":null,"
                          "\"lines\":null,\"unreadable\":null,\"pagesWithoutText\":4,"
                          "\"pagesWithoutTextList\":\"3-5,9\",\"ocrPages\":2}\n"
                          "{\"total\":true,\"files\":1,\"pages\":null,\"words\":30,"
                          "\"characters\":null,\"charactersWithSpaces\":null,\"paragraphs\":null,"
                          "\"lines\":null,\"unreadable\":0}\n");
    }
    void pagesWithoutText() {
        QFETCH(ReportFormat, format);
        QFETCH(bool, asked);
        QFETCH(bool, mixed);
        QFETCH(QByteArray, expected);
        // A 12-page file. The mixed case marks pages 3 to 5 and 9 as without text and sets 2 OCR
        // pages.
        FileResult read = result(12, 30);
        if (mixed) {
            read.pagesWithoutText = {3, 4, 5, 9};
            read.ocrPages = 2;
        }
        const QList<ReportRow> rows{{QStringLiteral("a.pdf"), QStringLiteral("/w/a.pdf"), read}};
        // Empty terms mean no price columns. The asked flag is the last argument.
        QCOMPARE(
            formatReport(format, {Measure::Words}, rows, ReportLines::FilesAndTotal, {}, asked),
            expected);
        // Streamed, the column is there as asked for from the start.
        if (format != ReportFormat::Json && !mixed) {
            // The header is made before any row is seen, so only the asked flag can bring the
            // column. That is why mixed rows, which bring it through their data, are left out
            // here, and JSON too.
            QByteArray streamed = reportHeader(format, {Measure::Words}, {}, asked);
            streamed += reportRecord(format, {Measure::Words}, rows.first(),
                                     ReportLines::FilesAndTotal, {}, asked);
            // The ending receives all rows to build the total. Header, record and ending together
            // must match the whole report byte for byte.
            streamed +=
                reportEnding(format, {Measure::Words}, rows, ReportLines::FilesAndTotal, {}, asked);
            QCOMPARE(streamed, expected);
        }
    }

    // With no files, a total-only report still writes a total with zero files. The one measure
    // asked for sums to 0, while the others stay null.
    void noFilesStillTotal() {
        QCOMPARE(formatReport(ReportFormat::Json, {Measure::Lines}, {}, ReportLines::TotalOnly),
                 QByteArray("{\"total\":true,\"files\":0,\"pages\":null,\"words\":null,"
                            "\"characters\":null,\"charactersWithSpaces\":null,"
                            "\"paragraphs\":null,\"lines\":0,\"unreadable\":0}\n"));
    }

    // Counts from the cache may be as large as any qint64; their totals stop
    // at the largest number instead of overflowing.
    void totalsHoldAtTheLargestNumber_data() {
        QTest::addColumn<ReportFormat>("format");
        QTest::addColumn<QByteArray>("totals");
        // The largest qint64 as decimal text, used to build each expected totals line.
        const QByteArray largest = QByteArray::number(std::numeric_limits<qint64>::max());
        QTest::newRow("csv") << ReportFormat::Csv
                             << "Total (3 files)," + largest + ',' + largest + ",\r\n";
        QTest::newRow("tsv") << ReportFormat::Tsv
                             << "Total (3 files)\t" + largest + '\t' + largest + "\t\n";
        QTest::newRow("json") << ReportFormat::Json
                              << "{\"total\":true,\"files\":3,\"pages\":" + largest +
                                     ",\"words\":" + largest +
                                     ",\"characters\":null,\"charactersWithSpaces\":null,"
                                     "\"paragraphs\":null,\"lines\":null,\"unreadable\":0}\n";
        // The table's columns widen to fit the 19-digit totals, leaving two spaces between them.
        QTest::newRow("table") << ReportFormat::Table
                               << "Total (3 files)  " + largest + "  " + largest + '\n';
    }
    void totalsHoldAtTheLargestNumber() {
        QFETCH(ReportFormat, format);
        QFETCH(QByteArray, totals);
        // This is 2^62, so three pages of it make 3 × 2^62, past the largest qint64 of 2^63 − 1.
        const qint64 huge = qint64(1) << 62;
        // The pages overflow; the words add up to the largest number exactly.
        const QList<ReportRow> rows{
            {QStringLiteral("a.pdf"), QStringLiteral("/w/a.pdf"), result(huge, huge)},
            {QStringLiteral("b.pdf"), QStringLiteral("/w/b.pdf"), result(huge, huge - 1)},
            {QStringLiteral("c.pdf"), QStringLiteral("/w/c.pdf"), result(huge, 0)}};
        const QByteArray report =
            formatReport(format, pagesAndWords(), rows, ReportLines::FilesAndTotal);
        // On failure, the whole report is printed so the differing line can be seen.
        QVERIFY2(report.endsWith(totals), report.constData());
        // The summary alone must end with the same held totals.
        QVERIFY(
            formatReport(format, pagesAndWords(), rows, ReportLines::TotalOnly).endsWith(totals));
    }

    void sumsSaturate_data() {
        QTest::addColumn<qint64>("sum");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<qint64>("total");
        const qint64 largest = std::numeric_limits<qint64>::max();
        const qint64 smallest = std::numeric_limits<qint64>::min();
        // addToTotal adds with saturation at both ends of the qint64 range.
        QTest::newRow("small") << qint64(1) << qint64(2) << qint64(3);
        // 2^62 + 2^62 is 2^63, one past the largest, so the sum holds at the largest.
        QTest::newRow("2^62 twice") << (qint64(1) << 62) << (qint64(1) << 62) << largest;
        QTest::newRow("past the largest") << largest << qint64(1) << largest;
        // Holding is not sticky: a negative count still moves down from the largest.
        QTest::newRow("back from the largest") << largest << qint64(-1) << largest - 1;
        // At the low end, the sum holds at the smallest instead of wrapping to the largest.
        QTest::newRow("past the smallest") << smallest << qint64(-1) << smallest;
        QTest::newRow("negative") << qint64(-5) << qint64(3) << qint64(-2);
    }
    void sumsSaturate() {
        QFETCH(qint64, sum);
        QFETCH(qint64, count);
        QFETCH(qint64, total);
        QCOMPARE(addToTotal(sum, count), total);
    }

    // The table lines up under names that hold wide characters.
    void tableAlignsByDisplayWidth() {
        // Display widths of the names: three ideographs of width 2 plus ".pdf" make 10 columns,
        // "café 😀.pdf" is 11 with the emoji as 2, and "plain.pdf" is 9.
        const QList<ReportRow> named{
            {QStringLiteral("\u65e5\u672c\u8a9e.pdf"), QStringLiteral("/w/1.pdf"), result(1, 7)},
            {QStringLiteral("caf\u00e9 \U0001F600.pdf"), QStringLiteral("/w/2.pdf"),
             result(12, 1234)},
            {QStringLiteral("plain.pdf"), QStringLiteral("/w/3.pdf"), result(3, 5)}};
        const QString table = QString::fromUtf8(
            formatReport(ReportFormat::Table, pagesAndWords(), named, ReportLines::FilesAndTotal));
        // The name column is as wide as "Total (3 files)", 15 columns, plus two spaces. Each
        // number column is its header's width after two spaces, so every line is 17 + 5 + 2 + 5 =
        // 29 columns.
        QCOMPARE(table, QStringLiteral("Filename         Pages  Words\n"
                                       "\u65e5\u672c\u8a9e.pdf"
                                       "           1      7\n"
                                       "caf\u00e9 \U0001F600.pdf"
                                       "         12   1234\n"
                                       "plain.pdf            3      5\n"
                                       "-----------------------------\n"
                                       "Total (3 files)     16   1246\n"));
        // Each line, the dashed rule included, is measured by display width rather than QString
        // length, which would differ on the wide names.
        for (const QString &line : table.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            QCOMPARE(displayWidth(line), 29);
    }

    void displayWidths_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        // ASCII takes one column per character.
        QTest::newRow("ascii") << QStringLiteral("report.pdf") << 10;
        // East Asian wide characters, fullwidth Latin letters and the ideographic space take two
        // columns each, while halfwidth katakana takes one.
        QTest::newRow("ideographs") << QStringLiteral("\u65e5\u672c") << 4;
        QTest::newRow("hangul syllables") << QStringLiteral("\ud55c\uad6d") << 4;
        QTest::newRow("hiragana") << QStringLiteral("\u3072\u3089") << 4;
        QTest::newRow("fullwidth latin") << QStringLiteral("\uff21\uff22") << 4;
        QTest::newRow("halfwidth katakana") << QStringLiteral("\uff71") << 1;
        QTest::newRow("ideographic space") << QStringLiteral("\u3000") << 2;
        // A character outside the BMP is counted once, not per surrogate, and the wide ones take
        // two columns.
        QTest::newRow("emoji outside the BMP") << QStringLiteral("\U0001F600") << 2;
        QTest::newRow("ideograph outside the BMP") << QStringLiteral("\U00020B9F") << 2;
        // Combining marks and the zero width joiner take no column.
        QTest::newRow("combining accent") << QStringLiteral("e\u0301") << 1;
        QTest::newRow("zero width joiner") << QStringLiteral("a\u200db") << 2;
        QTest::newRow("accented latin") << QStringLiteral("\u00e9\u00e8") << 2;
        QTest::newRow("cyrillic") << QStringLiteral("\u0436") << 1;
        // A lone surrogate unit counts as one column.
        QTest::newRow("byte that is not UTF-8") << QString(QChar(char16_t(0xDCE9))) << 1;
    }
    void displayWidths() {
        QFETCH(QString, text);
        QFETCH(int, width);
        QCOMPARE(displayWidth(text), width);
    }
};

QTEST_GUILESS_MAIN(TestReportFormat)
#include "test_reportformat.moc"
