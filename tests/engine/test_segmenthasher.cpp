// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/segmenthasher.h"

#include <QTest>

using Sentences = QStringList;

namespace {
// Figures are computed one sentence at a time, so comparing them with a hasher's output tests
// where the hasher splits the text, not how it hashes.
QList<SegmentFigure> figuresOf(const QStringList &sentences) {
    QList<SegmentFigure> figures;
    for (const QString &sentence : sentences)
        figures << segmentFigure(sentence);
    return figures;
}

// Feeds the text in slices of piece bytes: 10 bytes with piece 3 go in as 3, 3, 3 and 1 byte.
// Small slices cut UTF-8 sequences and CR LF pairs, so the hasher must carry its state between
// addText calls.
QList<SegmentFigure> cut(const QByteArray &text, qsizetype piece) {
    SegmentHasher hasher;
    for (qsizetype at = 0; at < text.size(); at += piece)
        hasher.addText(QByteArrayView(text).sliced(at, qMin(piece, text.size() - at)));
    return hasher.finish();
}
} // namespace

class TestSegmentHasher : public QObject {
    Q_OBJECT
private slots:
    // The rows cover three cases. A line end joins a sentence with a space. A blank line or form
    // feed ends one that has no full stop. Abbreviations in several languages do not end a
    // sentence, even before a capital letter.
    void sentences_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Sentences>("expected");
        QTest::newRow("two sentences")
            << QStringLiteral("It rains. The sun shines!\r\n")
            << Sentences{QStringLiteral("It rains."), QStringLiteral("The sun shines!")};
        QTest::newRow("a line end is no sentence end")
            << QStringLiteral("The pump must be\r\nswitched off first.\r\n")
            << Sentences{QStringLiteral("The pump must be switched off first.")};
        QTest::newRow("a blank line is")
            << QStringLiteral("Warning\r\n\r\nKeep dry\r\n\f")
            << Sentences{QStringLiteral("Warning"), QStringLiteral("Keep dry")};
        QTest::newRow("English abbreviations")
            << QStringLiteral("Ask Dr. Smith, e.g. Monday. Mr. Brown left.")
            << Sentences{QStringLiteral("Ask Dr. Smith, e.g. Monday."),
                         QStringLiteral("Mr. Brown left.")};
        QTest::newRow("German abbreviations")
            << QStringLiteral("Obst, z. B. Äpfel usw. Sonst nichts. Nr. 5 fehlt.")
            << Sentences{QStringLiteral("Obst, z. B. Äpfel usw. Sonst nichts."),
                         QStringLiteral("Nr. 5 fehlt.")};
        QTest::newRow("German abbreviation before a noun")
            << QStringLiteral("Städte, z. B. Berlin. Ende.")
            << Sentences{QStringLiteral("Städte, z. B. Berlin."), QStringLiteral("Ende.")};
        QTest::newRow("French and Spanish")
            << QStringLiteral("M. Dupont arrive. Sr. García también.")
            << Sentences{QStringLiteral("M. Dupont arrive."),
                         QStringLiteral("Sr. García también.")};
        QTest::newRow("Italian and Portuguese")
            << QStringLiteral("Il Dott. Rossi, ecc. Sì. O Exmo. Senhor.")
            << Sentences{QStringLiteral("Il Dott. Rossi, ecc. Sì."),
                         QStringLiteral("O Exmo. Senhor.")};
        QTest::newRow("Dutch, Polish and Czech")
            << QStringLiteral("Fruit, bijv. Appels. Owoce, np. Jabłka. Ovoce, např. Jablka.")
            << Sentences{QStringLiteral("Fruit, bijv. Appels."),
                         QStringLiteral("Owoce, np. Jabłka."),
                         QStringLiteral("Ovoce, např. Jablka.")};
        QTest::newRow("Russian") << QStringLiteral("Столица, т. е. Москва. Это всё.")
                                 << Sentences{QStringLiteral("Столица, т. е. Москва."),
                                              QStringLiteral("Это всё.")};
        QTest::newRow("white space only is no sentence")
            << QStringLiteral(" \r\n\t\r\n\f") << Sentences{};
    }
    // A slice longer than the text feeds it in one call, or in no call when it is empty. The
    // 3-byte slices split Ä, the Cyrillic letters and CR LF, and must give the same figures.
    void sentences() {
        QFETCH(QString, text);
        QFETCH(Sentences, expected);
        const QByteArray bytes = text.toUtf8();
        QCOMPARE(cut(bytes, bytes.size() + 1), figuresOf(expected));
        QCOMPARE(cut(bytes, 3), figuresOf(expected));
    }

    // Runs of white space, leading or trailing space, and composed against decomposed accents give
    // equal figures; case, digits and punctuation do not.
    void sameness_data() {
        QTest::addColumn<QString>("one");
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("same");
        QTest::newRow("white space")
            << QStringLiteral(" Keep  dry.\t") << QStringLiteral("Keep dry.") << true;
        QTest::newRow("composed or not")
            << QStringLiteral("Cafe\u0301.") << QStringLiteral("Café.") << true;
        QTest::newRow("case") << QStringLiteral("Keep dry.") << QStringLiteral("keep dry.")
                              << false;
        QTest::newRow("digits") << QStringLiteral("Page 1.") << QStringLiteral("Page 2.") << false;
        QTest::newRow("punctuation") << QStringLiteral("Stop.") << QStringLiteral("Stop!") << false;
    }
    void sameness() {
        QFETCH(QString, one);
        QFETCH(QString, other);
        QFETCH(bool, same);
        QCOMPARE(segmentFigure(one) == segmentFigure(other), same);
    }

    void wordsOfASentence() {
        // Four words split by spaces. The Thai sentence has no spaces yet also counts four, so
        // words are not found by spaces alone.
        QCOMPARE(segmentFigure(QStringLiteral("Keep the pump dry.")).words, 4);
        QCOMPARE(segmentFigure(QStringLiteral("ประเทศไทยมีประวัติศาสตร์ยาวนาน")).words, 4);
    }

    // A part of a document read after another: the paragraph open at the
    // page before belongs to the part before, which reads on into this one.
    void partsShareTheParagraphAtTheirSeam() {
        const QByteArray before = "Ends here.\r\n\r\nThe pump must be\r\n";
        const QByteArray after = "switched off. Then wait.\r\n\r\nNext one.\r\n\r\n\f";
        SegmentHasher earlier;
        earlier.addText(before);
        // "The pump must be" has no blank line after it yet, so its paragraph is still open at the
        // seam.
        QVERIFY(earlier.paragraphOpen());
        // Adds the next part only up to the blank line before "Next", which closes the paragraph.
        earlier.addText(after.first(after.indexOf("Next")));
        QVERIFY(!earlier.paragraphOpen());
        QCOMPARE(earlier.finish(), figuresOf({QStringLiteral("Ends here."),
                                              QStringLiteral("The pump must be switched off."),
                                              QStringLiteral("Then wait.")}));
        // The later part gets the same text, but after skipOpenParagraph its result holds neither
        // that text nor the paragraph's continuation up to the blank line; only "Next one."
        // remains.
        SegmentHasher later;
        later.addText(before);
        later.skipOpenParagraph();
        later.addText(after);
        QCOMPARE(later.finish(), figuresOf({QStringLiteral("Next one.")}));
    }

    void longParagraphKeepsItsSentences() {
        // No blank line at all: the text is cut at a sentence as it grows,
        // never inside one.
        QByteArray text;
        QStringList expected;
        // 3 << 20 is 3 MiB, so the single paragraph grows far beyond one 64 KiB slice.
        for (int i = 0; text.size() < (3 << 20); ++i) {
            const QString sentence = QStringLiteral("Sentence number %1 wraps here.").arg(i);
            expected << sentence;
            // Each sentence carries a CR LF inside it, which the expected figure reads as a space.
            text += QString(sentence)
                        .replace(QStringLiteral(" wraps"), QStringLiteral("\r\nwraps"))
                        .toUtf8() +
                    " ";
        }
        // The 64 KiB slices fall anywhere inside sentences, yet every sentence must come out whole
        // and in order.
        QCOMPARE(cut(text, 64 * 1024), figuresOf(expected));
    }
};

QTEST_GUILESS_MAIN(TestSegmentHasher)
#include "test_segmenthasher.moc"
