// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/csvexport.h"

#include "exporttargets.h"
#include "readback.h"

#include <QTemporaryDir>
#include <QTest>

// Tests csvBytes in two ways: exact bytes for simple cases, and a round trip through the
// independent CSV reader for awkward names.
class TestCsvExport : public QObject {
    Q_OBJECT
private slots:
    // What a CSV reader gets back is exactly the table, however odd the names.
    void readBack() {
        // The names hold a comma, double quotes, a CRLF, a leading '=', and surrounding spaces
        // with non-ASCII letters. All must come back unchanged, so nothing may be trimmed or
        // prefixed.
        const TableSnapshot table{
            {QStringLiteral("Filename"), QStringLiteral("Pages"),
             QStringLiteral("Characters (with spaces)")},
            {{QStringLiteral("a,b.pdf"), QStringLiteral("1"), QStringLiteral("22")},
             {QStringLiteral("say \"hi\".pdf"), QStringLiteral("-1"), QStringLiteral("0")},
             {QStringLiteral("two\r\nlines.pdf"), QStringLiteral("3"), QStringLiteral("4")},
             {QStringLiteral("=1+1.pdf"), QStringLiteral("5"), QStringLiteral("6")},
             {QString::fromUtf8(" caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.pdf "), QStringLiteral("7"),
              QStringLiteral("8")}}};
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("results.csv"));
        // The bytes go straight to disk, so readCsv sees exactly what csvBytes produced.
        writeAll(path, csvBytes(table));
        QString error;
        const QList<QStringList> records = readCsv(path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The first record is the title row, followed by the rows in order.
        QCOMPARE(records, QList<QStringList>{table.columnTitles} + table.rows);
    }

    void bytes_data() {
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("plain") << QList<QStringList>{{QStringLiteral("a.pdf"),
                                                      QStringLiteral("12")}}
                               << QByteArray("Filename,Lines\r\na.pdf,12\r\n");
        // A field with a quote or a comma is enclosed in quotes, and each inner quote is doubled.
        // Fields without them stay bare, as "1" shows.
        QTest::newRow("quoted") << QList<QStringList>{{QStringLiteral("x \"y\", z.pdf"),
                                                       QStringLiteral("1")}}
                                << QByteArray("Filename,Lines\r\n\"x \"\"y\"\", z.pdf\",1\r\n");
        // An empty table still writes the header line.
        QTest::newRow("empty table: header only")
            << QList<QStringList>{} << QByteArray("Filename,Lines\r\n");
    }

    void bytes() {
        QFETCH(QList<QStringList>, rows);
        QFETCH(QByteArray, expected);
        // The titles are the same in every row of data; only the rows vary.
        QCOMPARE(csvBytes({{QStringLiteral("Filename"), QStringLiteral("Lines")}, rows}), expected);
    }
};

QTEST_GUILESS_MAIN(TestCsvExport)
#include "test_csvexport.moc"
