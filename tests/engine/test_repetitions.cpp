// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/countingjob.h"
#include "engine/repetitiontally.h"
#include "fixtures.h"
#include "support/privatefolder.h"

#include <QSet>
#include <QSignalSpy>
#include <QTest>

// Repetitions of documents with planted repeats, read by real workers, against
// what the definition gives for the sentences the documents are known to hold.
Q_DECLARE_METATYPE(Repetitions)

using Files = QList<QList<quint64>>;

// Lets QCOMPARE print a Repetitions in its failure messages. QTest deletes the qstrdup'd string.
char *toString(const Repetitions &found) {
    return qstrdup(QStringLiteral("segments %1, repeated %2, within %3, across %4")
                       .arg(found.segments)
                       .arg(found.repeated)
                       .arg(found.wordsWithin)
                       .arg(found.wordsAcross)
                       .toUtf8());
}

namespace {
// The repetitions of each file, straight from the definition: a sentence
// seen before in the same file is repeated within it, one seen only in
// earlier files across files.
QList<Repetitions> byDefinition(const QList<QStringList> &files) {
    QList<Repetitions> found;
    QSet<QString> earlierFiles;
    for (const QStringList &sentences : files) {
        Repetitions file;
        QSet<QString> inFile;
        for (const QString &sentence : sentences) {
            // Word counts come from the same segmentFigure that the engine's figures use.
            const qint32 words = segmentFigure(sentence).words;
            ++file.segments;
            if (inFile.contains(sentence)) {
                ++file.repeated;
                file.wordsWithin += words;
            } else if (earlierFiles.contains(sentence)) {
                ++file.repeated;
                file.wordsAcross += words;
            }
            // The insert comes after both checks, so the first occurrence of a sentence is never
            // counted as repeated.
            inFile.insert(sentence);
        }
        // A file's sentences join earlierFiles only once the file ends. For files {A, B} and {B,
        // C, B}, the first B in the second file counts as across, and the second B as within.
        earlierFiles += inFile;
        found << file;
    }
    return found;
}
} // namespace

class TestRepetitions : public QObject {
    Q_OBJECT
private:
    Fixtures m_fixtures;
    PrivateFolder m_scratch;

private slots:
    // Every segment is given 3 words in tally(). Take {1, 2, 1, 1}: 4 segments, two repeats of 1,
    // so within is 2 * 3 = 6. In the second row, file two's first 2 is across (3 words), its
    // second 2 is within (3 words), and the empty file gives all zeros. Values follow toString's
    // order.
    void tally_data() {
        QTest::addColumn<Files>("files");
        QTest::addColumn<QList<Repetitions>>("expected");
        QTest::newRow("within a file")
            << Files{{1, 2, 1, 1}} << QList<Repetitions>{{4, 2, 2 * 3, 0}};
        QTest::newRow("across files, then within")
            << Files{{1, 2}, {2, 3, 2}, {}} << QList<Repetitions>{{2, 0, 0, 0}, {3, 2, 3, 3}, {}};
        QTest::newRow("the hash 0 is a hash like any other")
            << Files{{0, 2}, {0}} << QList<Repetitions>{{2, 0, 0, 0}, {1, 1, 0, 3}};
    }
    void tally() {
        QFETCH(Files, files);
        QFETCH(QList<Repetitions>, expected);
        RepetitionTally tally;
        QList<Repetitions> found;
        // One tally takes the files in order, so each add sees the hashes of all earlier adds.
        for (const QList<quint64> &hashes : files) {
            QList<SegmentFigure> segments;
            for (const quint64 hash : hashes)
                segments << SegmentFigure{hash, 3};
            found << tally.add(segments);
        }
        QCOMPARE(found.size(), expected.size());
        for (qsizetype i = 0; i < found.size(); ++i)
            QCOMPARE(found[i], expected[i]);
    }

    // Feeds 100000 distinct values, including 0, each of which must insert. Inserting them again
    // must return false every time, and the size must stay 100000.
    void setHoldsManyHashes() {
        SegmentHashSet set;
        for (quint64 i = 0; i < 100000; ++i)
            QVERIFY(set.insert(i * 0x9e3779b97f4a7c15ULL));
        QCOMPARE(set.size(), 100000);
        for (quint64 i = 0; i < 100000; ++i)
            QVERIFY(!set.insert(i * 0x9e3779b97f4a7c15ULL));
        QVERIFY(!set.contains(12345));
    }

    void plantedRepeats_data() {
        QTest::addColumn<int>("pagesPerPart");
        // Runs the same documents whole and split into one-page parts, and both must give the same
        // repetitions.
        QTest::newRow("each file whole") << 64;
        QTest::newRow("each page a part") << 1;
    }
    void plantedRepeats() {
        QFETCH(int, pagesPerPart);
        // Each page ends its paragraph: the extracted text has a blank line
        // before every form feed.
        const QString keep = QStringLiteral("Keep the pump dry.");
        const QString fruit = QStringLiteral("Obst, z. B. Äpfel usw. Sonst nichts.");
        const QString moscow = QStringLiteral("Столица, т. е. Москва.");
        const QString thai = QStringLiteral("ประเทศไทยมีประวัติศาสตร์ยาวนาน");
        const QString smith = QStringLiteral("Dr. Smith checks the valve, e.g. weekly.");
        const QList<QStringList> sentences{
            {keep, smith, keep, fruit, keep},
            {moscow, fruit, moscow, thai},
            {thai, smith, QStringLiteral("Dr. Smith checks the valve, e.g. daily.")},
        };
        // Sentences straddle page and line boundaries. smith is cut after its first 20 characters,
        // with the space at index 20 replaced by "|", and fruit shares a page with moscow.
        // sentences lists what each file reads as, in order, including the last sentence, which
        // differs from smith in one word.
        const QStringList paths{
            m_fixtures.text(QStringLiteral("en-de.pdf"),
                            {keep + QLatin1Char(' ') + smith.left(20) + QLatin1Char('|') +
                                 smith.mid(21) + QStringLiteral("||") + keep,
                             fruit + QStringLiteral("||") + keep}),
            m_fixtures.text(QStringLiteral("ru-de-th.pdf"),
                            {moscow, fruit + QLatin1Char(' ') + moscow, thai}),
            m_fixtures.text(QStringLiteral("th-en.pdf"),
                            {thai, smith + QStringLiteral("||") + sentences[2][2]}),
        };
        // repetitions = true is what makes each FileResult carry the segment figures the tally
        // needs.
        CountingContext context{locateTools(), m_scratch.path()};
        context.pagesPerPart = pagesPerPart;
        context.repetitions = true;
        QList<CountRequest> requests;
        for (const QString &path : paths)
            requests.append({path, {}});
        CountingJob job(context, requests, 2);
        RepetitionTally tally;
        QList<Repetitions> found;
        QList<qint64> segmentWords;
        // Each counted file's segments go into one shared tally in the order the signals arrive,
        // and their words are summed for the check below.
        connect(&job, &CountingJob::fileCounted, this, [&](int, const FileResult &result) {
            found << tally.add(result.segments);
            qint64 words = 0;
            for (const SegmentFigure &segment : result.segments)
                words += segment.words;
            // The one word more is the form feed after the last page.
            QCOMPARE(words + 1, result.counts.words);
        });
        QSignalSpy finished(&job, &CountingJob::finished);
        job.start();
        // Gives the job up to 60 seconds to emit finished.
        QVERIFY(finished.wait(60000));
        // The engine's per-file figures must equal what byDefinition derives from the known
        // sentence lists.
        const QList<Repetitions> expected = byDefinition(sentences);
        QCOMPARE(found.size(), expected.size());
        for (qsizetype i = 0; i < found.size(); ++i)
            QCOMPARE(found[i], expected[i]);
    }
};

QTEST_GUILESS_MAIN(TestRepetitions)
#include "test_repetitions.moc"
