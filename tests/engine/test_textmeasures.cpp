// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/textmeasures.h"
#include "engine/utf8textmeasurer.h"

#include <QTest>

// Latin-1 text, now extracted as UTF-8, gives the figures it always gave:
// each table holds lines or bytes that the Latin-1 extractor could write, with
// the figures they gave.
using Lines = QList<QByteArray>;

// Lets TextMeasures serve as a QTest data column.
Q_DECLARE_METATYPE(TextMeasures)

namespace {
// Turns Latin-1 bytes into the UTF-8 the extractor now writes: 0xE9 becomes C3 A9.
QByteArray asExtracted(const QByteArray &latin1) {
    return QString::fromLatin1(latin1).toUtf8();
}

// Adds each line with addLine, without its line-end bytes.
Utf8TextMeasurer measuredLines(const Lines &lines) {
    Utf8TextMeasurer measurer;
    for (const QByteArray &line : lines)
        measurer.addLine(asExtracted(line));
    return measurer;
}
} // namespace

class TestTextMeasures : public QObject {
    Q_OBJECT
private slots:
    void measures_data() {
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<TextMeasures>("expected");
        // words, characters, characters with spaces, paragraphs, lines
        QTest::newRow("worked example: three lines")
            << Lines{"Hello  world", "", "\tA b"} << TextMeasures{4, 12, 14, 1, 3};
        // In the worked example, tabs and extra spaces between words count nothing: 12 letters
        // plus the two single spaces give 14, and the empty line counts one paragraph. A single
        // line counts as no lines; two or more count each one.
        QTest::newRow("one line counts no lines") << Lines{"abc"} << TextMeasures{1, 3, 3, 0, 0};
        // Form feeds count as characters and as words: "\fTwo" is one word and "\f" another,
        // giving 3 words and 8 characters.
        QTest::newRow("two pages with form feeds")
            << Lines{"One", "\fTwo", "\f"} << TextMeasures{3, 8, 8, 0, 3};
        QTest::newRow("single line of spaces") << Lines{"   "} << TextMeasures{0, 0, 0, 1, 0};
        QTest::newRow("two lines count two") << Lines{"a", "b"} << TextMeasures{2, 2, 2, 0, 2};
        // Only spaces split words, so "well-known," is one word and "-" is another: 4 words and 14
        // characters.
        QTest::newRow("split at spaces only")
            << Lines{"well-known,", "a - b"} << TextMeasures{4, 14, 16, 0, 2};
        QTest::newRow("doubled, odd and end spaces")
            << Lines{"a     b ", "   ", "  A  b "} << TextMeasures{4, 4, 6, 1, 3};
        // Each accented Latin-1 byte is two bytes in UTF-8 yet still one character, so "été à
        // Köln" gives 8 characters and 10 with spaces.
        QTest::newRow("accents are one character each")
            << Lines{"\xe9t\xe9 \xe0 K\xf6ln"} << TextMeasures{3, 8, 10, 0, 0};
        QTest::newRow("empty text") << Lines{} << TextMeasures{};
    }
    void measures() {
        QFETCH(Lines, lines);
        QFETCH(TextMeasures, expected);
        QCOMPARE(measuredLines(lines).result(), expected);
    }

    void noText_data() {
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<bool>("noText");
        // In these rows a file has no text when it holds a form feed and fewer than six printable
        // characters. With no form feed, or with nothing at all, it has text.
        QTest::newRow("three scanned pages") << Lines{"\f\f\f"} << true;
        QTest::newRow("Hi and a form feed") << Lines{"Hi", "\f"} << true;
        QTest::newRow("six printable first") << Lines{"Hello!", "\f"} << false;
        QTest::newRow("six across lines") << Lines{"\fabc", "def"} << false;
        QTest::newRow("five printable only") << Lines{"abcde"} << false;
        QTest::newRow("empty") << Lines{} << false;
        QTest::newRow("latin-1 letters are printable")
            << Lines{"\xe9\xe8\xe0\xf6\xfc\xdf\f"} << false;
    }
    void noText() {
        QFETCH(Lines, lines);
        QFETCH(bool, noText);
        QCOMPARE(measuredLines(lines).noText(), noText);
    }

    void lineEnds_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Lines>("lines");
        // CR LF and a bare LF end lines, a lone CR stays inside its line, and a final line end
        // adds no empty line.
        QTest::newRow("CR LF ends")
            << QByteArray("One\r\n\fTwo\r\n\f") << Lines{"One", "\fTwo", "\f"};
        QTest::newRow("final line end adds nothing") << QByteArray("a\r\n") << Lines{"a"};
        QTest::newRow("bare LF") << QByteArray("a\nb") << Lines{"a", "b"};
        QTest::newRow("lone CR stays") << QByteArray("a\rb\r\n") << Lines{"a\rb"};
        QTest::newRow("blank lines") << QByteArray("\r\n\r\nx") << Lines{"", "", "x"};
        QTest::newRow("zero bytes") << QByteArray() << Lines{};
    }
    void lineEnds() {
        // The text as it streams gives what its lines, read one by one, give.
        QFETCH(QByteArray, bytes);
        QFETCH(Lines, lines);
        Utf8TextMeasurer streamed;
        streamed.addText(asExtracted(bytes));
        QCOMPARE(streamed.result(), measuredLines(lines).result());
    }
};

QTEST_GUILESS_MAIN(TestTextMeasures)
#include "test_textmeasures.moc"
