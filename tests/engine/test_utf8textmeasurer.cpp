// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/utf8textmeasurer.h"

#include <QDataStream>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <array>

using Lines = QStringList;

Q_DECLARE_METATYPE(TextMeasures)

namespace {
// Ends every line, the last one included, with CR LF as the extractor does; that final line end
// adds no line.
QByteArray extractedText(const QStringList &lines) {
    QByteArray text;
    for (const QString &line : lines)
        text += line.toUtf8() + "\r\n";
    return text;
}

// Feeds the text in one addText call and returns its partial measures, which can be appended to
// others before result() is taken.
PartialMeasures measured(QByteArrayView text) {
    Utf8TextMeasurer measurer;
    measurer.addText(text);
    return measurer.partial();
}

// Pages as the extractor writes them: CR LF after every line, a form feed
// after every page.
QList<QByteArray> pagesOfText() {
    // Every page ends in a form feed. Together they cover an empty page, a blank line, CJK with
    // Latin, leading spaces, a page starting with punctuation, a tab-only line, and a ligature
    // with a zero width space and an em space.
    const QStringList pages{
        QStringLiteral("Title page\r\n\r\n\f"),
        QStringLiteral("\f"),
        QStringLiteral("「東京」 Tower and  more\r\n中文。日本\r\n\r\n\f"),
        QStringLiteral("   leading spaces\r\nПривет, мир\r\n\f"),
        QStringLiteral("。」 only punctuation\r\n\f"),
        QStringLiteral("\t\r\n\r\n\f"),
        QStringLiteral("ﬁne x\u200By a\u2003b\r\n\f"),
    };
    QList<QByteArray> encoded;
    for (const QString &page : pages)
        encoded << page.toUtf8();
    return encoded;
}
} // namespace

class TestUtf8TextMeasurer : public QObject {
    Q_OBJECT
private slots:
    void measures_data() {
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<TextMeasures>("expected");
        // words, characters, characters with spaces, paragraphs, lines
        QTest::newRow("Cyrillic") << Lines{QStringLiteral("Привет, мир")}
                                  << TextMeasures{2, 10, 11, 0, 0};
        // Each of the four ideographs counts as a word; the ideographic full stop counts as a
        // character but adds no word.
        QTest::newRow("Chinese") << Lines{QStringLiteral("中文。日本")}
                                 << TextMeasures{4, 5, 5, 0, 0};
        QTest::newRow("Japanese and Latin")
            << Lines{QStringLiteral("「東京」 Tower")} << TextMeasures{3, 9, 10, 0, 0};
        // U+FB01 maps to two letters, so "ﬁne" counts 4 characters.
        QTest::newRow("ligature") << Lines{QStringLiteral("ﬁne")} << TextMeasures{1, 4, 4, 0, 0};
        QTest::newRow("em space") << Lines{QStringLiteral("a\u2003b")}
                                  << TextMeasures{2, 2, 3, 0, 0};
        // The zero width space is dropped, so x and y join into one word.
        QTest::newRow("zero width space")
            << Lines{QStringLiteral("x\u200by")} << TextMeasures{1, 2, 2, 0, 0};
        QTest::newRow("katakana and digits")
            << Lines{QStringLiteral("東京タワーは333m")} << TextMeasures{7, 10, 10, 0, 0};
        QTest::newRow("Korean by spaces")
            << Lines{QStringLiteral("안녕하세요 세계")} << TextMeasures{2, 7, 8, 0, 0};
        QTest::newRow("Arabic") << Lines{QStringLiteral("مرحبا بالعالم")}
                                << TextMeasures{2, 12, 13, 0, 0};
        // Thai marks are dropped, which leaves 7 characters.
        QTest::newRow("Thai by spaces, marks dropped")
            << Lines{QStringLiteral("สวัสดี ครับ")} << TextMeasures{2, 7, 8, 0, 0};
        // A real sentence of each, "Thailand has a long history" and "I like
        // to read Khmer books": the words ICU's dictionaries find.
        QTest::newRow("Thai by dictionary")
            << Lines{QStringLiteral("ประเทศไทยมีประวัติศาสตร์ยาวนาน")} << TextMeasures{4, 26, 26, 0, 0};
        QTest::newRow("Khmer by dictionary")
            << Lines{QStringLiteral("ខ្ញុំចូលចិត្តអានសៀវភៅខ្មែរ")} << TextMeasures{5, 19, 19, 0, 0};
        QTest::newRow("dictionary run joins the Latin that touches it")
            << Lines{QStringLiteral("(ภาษาไทย) Thai")} << TextMeasures{3, 13, 14, 0, 0};
        // "。」" alone makes no word and "」 a" only one, yet all four characters count.
        QTest::newRow("punctuation alone is no word")
            << Lines{QStringLiteral("。」"), QStringLiteral("」 a")} << TextMeasures{1, 4, 5, 0, 2};
        QTest::newRow("punctuation joined to a letter is a word")
            << Lines{QStringLiteral("。a")} << TextMeasures{1, 2, 2, 0, 0};
        QTest::newRow("fullwidth Latin is one word")
            << Lines{QStringLiteral("ＡＢＣ")} << TextMeasures{1, 3, 3, 0, 0};
        QTest::newRow("ideographic space")
            << Lines{QStringLiteral("中\u3000文")} << TextMeasures{2, 2, 3, 0, 0};
        QTest::newRow("supplementary ideographs count code points")
            << Lines{QString::fromUcs4(std::array<char32_t, 2>{0x20000, 0x2a6d6}.data(), 2)}
            << TextMeasures{2, 2, 2, 0, 0};
        // A line holding only dropped code points is blank and counts as a paragraph, as an empty
        // line would.
        QTest::newRow("only dropped code points is a blank line")
            << Lines{QStringLiteral("\u200b\u0301"), QStringLiteral("a")}
            << TextMeasures{1, 1, 1, 1, 2};
        // Latin-1 text counts exactly as the Latin-1 extraction did.
        QTest::newRow("Latin-1 worked example")
            << Lines{QStringLiteral("Hello  world"), QString(), QStringLiteral("\tA b")}
            << TextMeasures{4, 12, 14, 1, 3};
        QTest::newRow("Latin-1 pages with form feeds")
            << Lines{QStringLiteral("One"), QStringLiteral("\fTwo"), QStringLiteral("\f")}
            << TextMeasures{3, 8, 8, 0, 3};
        QTest::newRow("Latin-1 spaces only")
            << Lines{QStringLiteral("   ")} << TextMeasures{0, 0, 0, 1, 0};
        QTest::newRow("Latin-1 accents")
            << Lines{QStringLiteral("Grüße aus Köln"), QStringLiteral("¿Qué?")}
            << TextMeasures{4, 17, 19, 0, 2};
        // The no-break space becomes a space and the soft hyphen is dropped: 9 plus 10 letters
        // give 19, and the one space makes 20.
        QTest::newRow("Latin-1 no-break space and soft hyphen")
            << Lines{QStringLiteral("café\u00a0crème"), QStringLiteral("soft\u00adhyphen")}
            << TextMeasures{3, 19, 20, 0, 2};
        // The em dash becomes "--", the ellipsis "..." and the en dash U+00AD, which counts. So
        // "a--b", "...", that character and the quoted q make 4 words and 11 characters.
        QTest::newRow("Latin-1 substitutes")
            << Lines{QStringLiteral("a\u2014b \u2026 \u2013 \u201cq\u201d")}
            << TextMeasures{4, 11, 14, 0, 0};
        QTest::newRow("CJK after a form feed")
            << Lines{QStringLiteral("\f「東京」")} << TextMeasures{3, 5, 5, 0, 0};
        QTest::newRow("empty text") << Lines{} << TextMeasures{};
    }
    // Each row is measured line by line and as one CR LF text, and both must give the expected
    // figures.
    void measures() {
        QFETCH(Lines, lines);
        QFETCH(TextMeasures, expected);
        Utf8TextMeasurer byLine;
        for (const QString &line : lines)
            byLine.addLine(line.toUtf8());
        QCOMPARE(byLine.result(), expected);
        QCOMPARE(measured(extractedText(lines)).result(), expected);
    }

    void lineEnds_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<TextMeasures>("expected");
        QTest::newRow("no line end at the end")
            << QByteArray("a\r\nb") << TextMeasures{2, 2, 2, 0, 2};
        QTest::newRow("line end at the end adds no line")
            << QByteArray("a\r\n") << TextMeasures{1, 1, 1, 0, 0};
        // The lone CR counts as a space within its line: 2 characters, and 3 with spaces.
        QTest::newRow("lone CR stays in its line")
            << QByteArray("a\rb\n") << TextMeasures{2, 2, 3, 0, 0};
        QTest::newRow("LF alone ends a line")
            << QByteArray("a\nb\n") << TextMeasures{2, 2, 2, 0, 2};
        QTest::newRow("one empty line") << QByteArray("\n") << TextMeasures{0, 0, 0, 1, 0};
        // E4 B8 is a three-byte sequence cut short by the line end. It counts as one character in
        // the same word as "a".
        QTest::newRow("cut UTF-8 sequence is one character")
            << QByteArray("a\xe4\xb8\n") << TextMeasures{1, 2, 2, 0, 0};
        QTest::newRow("stray continuation byte is one character")
            << QByteArray("\x80") << TextMeasures{1, 1, 1, 0, 0};
    }
    void lineEnds() {
        QFETCH(QByteArray, text);
        QFETCH(TextMeasures, expected);
        QCOMPARE(measured(text).result(), expected);
    }

    // The pages measured one by one and appended must give the figures and the noText verdict of
    // the whole text. So must every split into two ranges at a page boundary.
    void splitAtPageBoundaries() {
        const QList<QByteArray> pages = pagesOfText();
        const PartialMeasures whole = measured(pages.join());
        PartialMeasures pageByPage;
        for (const QByteArray &page : pages)
            pageByPage.append(measured(page));
        QCOMPARE(pageByPage.result(), whole.result());
        QCOMPARE(pageByPage.noText(), whole.noText());
        for (qsizetype first = 1; first < pages.size(); ++first) {
            PartialMeasures ranges = measured(pages.mid(0, first).join());
            ranges.append(measured(pages.mid(first).join()));
            QCOMPARE(ranges.result(), whole.result());
        }
    }

    void splitAnywhere() {
        // Every cut that falls neither inside a UTF-8 sequence nor between CR
        // and LF gives the figures of the whole text.
        const QByteArray text = pagesOfText().join();
        const TextMeasures whole = measured(text).result();
        // Cuts at 0 and at the full size are tried too, each leaving one part empty.
        for (qsizetype cut = 0; cut <= text.size(); ++cut) {
            // A byte of the form 10xxxxxx continues a UTF-8 sequence.
            const bool insideSequence =
                cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80;
            const bool insideLineEnd =
                cut > 0 && cut < text.size() && text[cut - 1] == '\r' && text[cut] == '\n';
            if (insideSequence || insideLineEnd)
                continue;
            PartialMeasures parts = measured(text.first(cut));
            parts.append(measured(text.sliced(cut)));
            QCOMPARE(parts.result(), whole);
        }
    }

    void joinInAnyOrder() {
        // Parts that are single runs join runs on both sides of them, in
        // whichever order the parts are joined.
        const QByteArray text =
            QStringLiteral("a。b\r\n。。中x 」a。\r\n\f東。 」」\r\nq」東 。。。 a。。b").toUtf8();
        const TextMeasures whole = measured(text).result();
        QList<qsizetype> cuts;
        // Cut points follow the same rules as in splitAnywhere, but never fall at 0 or at the end.
        for (qsizetype at = 1; at < text.size(); ++at) {
            if ((static_cast<unsigned char>(text[at]) & 0xc0) != 0x80 &&
                !(text[at - 1] == '\r' && text[at] == '\n'))
                cuts << at;
        }
        // Seed 9 makes every run draw the same cuts and the same join order.
        QRandomGenerator random(9);
        for (int round = 0; round < 20000; ++round) {
            QList<qsizetype> chosen{0, text.size()};
            // One to six cuts per round; a repeated cut gives an empty part, which must join like
            // any other.
            const int count = random.bounded(1, 7);
            for (int i = 0; i < count; ++i)
                chosen << cuts[random.bounded(cuts.size())];
            std::sort(chosen.begin(), chosen.end());
            QList<PartialMeasures> parts;
            for (qsizetype i = 0; i + 1 < chosen.size(); ++i)
                parts << measured(text.sliced(chosen[i], chosen[i + 1] - chosen[i]));
            // Each step appends a random part to its left neighbour, so parts join in any
            // grouping. bounded(size - 1) yields 0 to size - 2, so at + 1 is always a valid index.
            while (parts.size() > 1) {
                const qsizetype at = random.bounded(parts.size() - 1);
                parts[at].append(parts.takeAt(at + 1));
            }
            QCOMPARE(parts.first().result(), whole);
        }
    }

    void throughAStream() {
        const QList<QByteArray> pages = pagesOfText();
        const PartialMeasures first = measured(pages.mid(0, 3).join());
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            // The braces end the writing stream before the bytes are read back.
            out << first;
        }
        QDataStream in(bytes);
        PartialMeasures read;
        in >> read;
        QCOMPARE(in.status(), QDataStream::Ok);
        // The figures read back equal those written, and they still join with the rest of the text
        // to give the whole.
        QVERIFY(read == first);
        read.append(measured(pages.mid(3).join()));
        QCOMPARE(read.result(), measured(pages.join()).result());

        // A stream one byte short must end in an error status.
        QDataStream truncated(bytes.first(bytes.size() - 1));
        truncated >> read;
        QVERIFY(truncated.status() != QDataStream::Ok);
    }

    void sameAsLineReader() {
        const QByteArray text = pagesOfText().join();
        Utf8TextMeasurer byLine;
        // Splits on LF and drops the CR before it, matching how the streaming reader ends lines.
        for (QByteArray line : text.split('\n')) {
            if (line.endsWith('\r'))
                line.chop(1);
            byLine.addLine(line);
        }
        // The line reader adds no line after a final line end; this text has
        // none, so every piece is a line.
        QCOMPARE(byLine.result(), measured(text).result());
    }

    void noText_data() {
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<bool>("noText");
        // Ideographs count as printable, like letters: two with a form feed are too few, six are
        // enough. Dropped code points are not counted, and each ligature counts as its two
        // letters.
        QTest::newRow("three scanned pages") << Lines{QStringLiteral("\f\f\f")} << true;
        QTest::newRow("Hi and a form feed")
            << Lines{QStringLiteral("Hi"), QStringLiteral("\f")} << true;
        QTest::newRow("six printable first")
            << Lines{QStringLiteral("Hello!"), QStringLiteral("\f")} << false;
        QTest::newRow("five printable only") << Lines{QStringLiteral("abcde")} << false;
        QTest::newRow("Chinese page")
            << Lines{QStringLiteral("中文日本語です"), QStringLiteral("\f")} << false;
        QTest::newRow("six ideographs after a form feed")
            << Lines{QStringLiteral("\f"), QStringLiteral("东京大学中文")} << false;
        QTest::newRow("two ideographs and a form feed")
            << Lines{QStringLiteral("中文"), QStringLiteral("\f")} << true;
        QTest::newRow("dropped code points are not seen")
            << Lines{QStringLiteral("\u200b\u200b\u200b\u200b\u200b\u200b"), QStringLiteral("\f")}
            << true;
        QTest::newRow("a ligature gives two printable")
            << Lines{QStringLiteral("ﬁﬁﬁ"), QStringLiteral("\f")} << false;
        QTest::newRow("empty") << Lines{} << false;
    }
    void noText() {
        QFETCH(Lines, lines);
        QFETCH(bool, noText);
        Utf8TextMeasurer byLine;
        for (const QString &line : lines)
            byLine.addLine(line.toUtf8());
        QCOMPARE(byLine.noText(), noText);
        QCOMPARE(measured(extractedText(lines)).noText(), noText);
    }
};

QTEST_GUILESS_MAIN(TestUtf8TextMeasurer)
#include "test_utf8textmeasurer.moc"
