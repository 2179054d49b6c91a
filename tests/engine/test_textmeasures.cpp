// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/textmeasures.h"
#include "engine/textreader.h"
#include "support/failurereport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using Lines = QList<QByteArray>;

Q_DECLARE_METATYPE(TextMeasures)

class TestTextMeasures : public QObject {
    Q_OBJECT
private slots:
    void normalizeSpaces_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("doubled") << QByteArray("Hello  world") << QByteArray("Hello world");
        QTest::newRow("tab and CR") << QByteArray("\tA\r\rb ") << QByteArray("A b");
        QTest::newRow("odd run") << QByteArray("a     b") << QByteArray("a b");
        QTest::newRow("only blanks") << QByteArray(" \t\r ") << QByteArray();
        QTest::newRow("others kept") << QByteArray("\f\v\xa0x") << QByteArray("\f\v\xa0x");
    }
    void normalizeSpaces() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(::normalizeSpaces(text), expected);
    }

    void measures_data() {
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<TextMeasures>("expected");
        // words, characters, characters with spaces, paragraphs, lines
        QTest::newRow("worked example: three lines")
            << Lines{"Hello  world", "", "\tA b"} << TextMeasures{4, 12, 14, 1, 3};
        QTest::newRow("one line counts no lines") << Lines{"abc"} << TextMeasures{1, 3, 3, 0, 0};
        QTest::newRow("two pages with form feeds")
            << Lines{"One", "\fTwo", "\f"} << TextMeasures{3, 8, 8, 0, 3};
        QTest::newRow("single line of spaces") << Lines{"   "} << TextMeasures{0, 0, 0, 1, 0};
        QTest::newRow("two lines count two") << Lines{"a", "b"} << TextMeasures{2, 2, 2, 0, 2};
        QTest::newRow("split at spaces only")
            << Lines{"well-known,", "a - b", "a\tb"} << TextMeasures{6, 16, 19, 0, 3};
        QTest::newRow("empty text") << Lines{} << TextMeasures{};
    }
    void measures() {
        QFETCH(Lines, lines);
        QFETCH(TextMeasures, expected);
        QCOMPARE(measureText(lines), expected);
    }

    void noText_data() {
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<bool>("noText");
        QTest::newRow("three scanned pages") << Lines{"\f\f\f"} << true;
        QTest::newRow("Hi and a form feed") << Lines{"Hi", "\f"} << true;
        QTest::newRow("six printable first") << Lines{"Hello!", "\x01\x02"} << false;
        QTest::newRow("six across lines") << Lines{"\fabc", "def"} << false;
        QTest::newRow("five printable only") << Lines{"abcde"} << false;
        QTest::newRow("empty") << Lines{} << false;
        QTest::newRow("latin-1 letters are printable")
            << Lines{"\xe9\xe8\xe0\xf6\xfc\xdf\f"} << false;
        QTest::newRow("127 to 159 are not") << Lines{"ab\x80\x9f"} << true;
    }
    void noText() {
        QFETCH(Lines, lines);
        QFETCH(bool, noText);
        NoTextDetector detector;
        for (const QByteArray &line : lines)
            detector.addLine(line);
        QCOMPARE(detector.noText(), noText);
    }

    void lineReader_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Lines>("lines");
        QTest::newRow("CR LF ends")
            << QByteArray("One\r\n\fTwo\r\n\f") << Lines{"One", "\fTwo", "\f"};
        QTest::newRow("final line end adds nothing") << QByteArray("a\r\n") << Lines{"a"};
        QTest::newRow("bare LF") << QByteArray("a\nb") << Lines{"a", "b"};
        QTest::newRow("lone CR stays") << QByteArray("a\rb\r\n") << Lines{"a\rb"};
        QTest::newRow("blank lines") << QByteArray("\r\n\r\nx") << Lines{"", "", "x"};
        QTest::newRow("zero bytes") << QByteArray() << Lines{};
    }
    void lineReader() {
        QFETCH(QByteArray, bytes);
        QFETCH(Lines, lines);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("out.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        CollectingFailureSink failures;
        QCOMPARE(readLines(file.fileName(), failures), lines);
        QVERIFY(failures.reports().isEmpty());
    }

    void unreadableFileIsReportedOnce() {
        CollectingFailureSink failures;
        QVERIFY(readLines(QStringLiteral("/nonexistent/x.txt"), failures).isEmpty());
        QCOMPARE(failures.reports().size(), 1);
        QCOMPARE(failures.reports().first().location,
                 QStringLiteral("in Quillory2021/08/31.Main.ReadFileToStringFSOLine "));
        QVERIFY(!holdsNoText(QStringLiteral("/nonexistent/x.txt"), failures));
        QCOMPARE(failures.reports().last().location,
                 QStringLiteral("in Quillory2021/08/31.Main.NoTextPDF "));
    }
};

QTEST_GUILESS_MAIN(TestTextMeasures)
#include "test_textmeasures.moc"
