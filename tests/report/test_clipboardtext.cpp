// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/clipboardtext.h"

#include <QTest>

// Checks clipboardText on a table: cells are joined by tabs, lines end with CRLF, and the titles
// are not written.
class TestClipboardText : public QObject {
    Q_OBJECT
private slots:
    void text_data();
    void text();
};

void TestClipboardText::text_data() {
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QString>("expected");

    const QStringList three{QStringLiteral("Filename"), QStringLiteral("Pages"),
                            QStringLiteral("Words")};
    // Every column but the last is padded with spaces to its widest cell among the rows, and
    // titles do not count. "long name.pdf" is 13 long, so "a.pdf" gets 8 spaces. "7" becomes "7 "
    // to match "12", not the five of "Pages".
    QTest::newRow("padded columns")
        << three
        << QList<QStringList>{{QStringLiteral("a.pdf"), QStringLiteral("12"),
                               QStringLiteral("3456")},
                              {QStringLiteral("long name.pdf"), QStringLiteral("7"),
                               QStringLiteral("89")}}
        << QStringLiteral("a.pdf        \t12\t3456\r\nlong name.pdf\t7 \t89\r\n");
    // A single column is also the last one, so it gets no padding.
    QTest::newRow("names only") << QStringList{QStringLiteral("Filename")}
                                << QList<QStringList>{{QStringLiteral("a.pdf")},
                                                      {QStringLiteral("longer.pdf")}}
                                << QStringLiteral("a.pdf\r\nlonger.pdf\r\n");
    QTest::newRow("one row, titles wider than cells")
        << QStringList{QStringLiteral("Filename"), QStringLiteral("Characters (with spaces)"),
                       QStringLiteral("Lines")}
        << QList<QStringList>{{QStringLiteral("x.pdf"), QStringLiteral("5"), QStringLiteral("1")}}
        << QStringLiteral("x.pdf\t5\t1\r\n");
    // Trailing spaces of a last cell are dropped, so "1  " is written as "1".
    QTest::newRow("last cell ending in spaces loses them")
        << QStringList{QStringLiteral("Filename"), QStringLiteral("Lines")}
        << QList<QStringList>{{QStringLiteral("a.pdf"), QStringLiteral("1  ")},
                              {QStringLiteral("b.pdf"), QStringLiteral("22")}}
        << QStringLiteral("a.pdf\t1\r\nb.pdf\t22\r\n");
    // Width counts UTF-16 units. The first name has a two-byte UTF-8 sequence (one unit), a
    // four-byte one (a surrogate pair, two units) and ".pdf", 7 units in all. One space pads it to
    // the 8 of "abcdefgh".
    QTest::newRow("width in UTF-16 code units")
        << QStringList{QStringLiteral("Filename"), QStringLiteral("Pages")}
        << QList<QStringList>{{QString::fromUtf8("\xc3\xa9\xf0\x9f\x98\x80.pdf"),
                               QStringLiteral("1")},
                              {QStringLiteral("abcdefgh"), QStringLiteral("2")}}
        << QString::fromUtf8("\xc3\xa9\xf0\x9f\x98\x80.pdf \t1\r\nabcdefgh\t2\r\n");
    // No rows give an empty string, with no title line.
    QTest::newRow("empty table") << three << QList<QStringList>{} << QString();
}

void TestClipboardText::text() {
    QFETCH(QStringList, titles);
    QFETCH(QList<QStringList>, rows);
    QFETCH(QString, expected);
    QCOMPARE(clipboardText({titles, rows}), expected);
}

QTEST_GUILESS_MAIN(TestClipboardText)
#include "test_clipboardtext.moc"
