// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/samplelist.h"
#include "support/settingsstore.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// Tests for scrambling text byte by byte, for keeping the sample list through SettingsStore, and
// for finding the samples folder from the program's folder.
class TestSampleList : public QObject {
    Q_OBJECT
private slots:
    void scramble_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("scrambled");
        // Each row adds text and key byte by byte, and a sum above 255 drops by 255, not 256. So
        // 0xC8 plus 'd' (200 + 100 = 300) gives 45, which is 0x2D, and a sum of 256 gives 1.
        // Results stay in 1..255 and never become zero.
        QTest::newRow("sum above 255 wraps")
            << QByteArray("\xC8") << QByteArray("d") << QByteArray("\x2D");
        QTest::newRow("sum of 255 stays")
            << QByteArray("\x9B") << QByteArray("d") << QByteArray("\xFF");
        QTest::newRow("sum of 256 becomes 1")
            << QByteArray("\x9C") << QByteArray("d") << QByteArray("\x01");
        QTest::newRow("no wrap") << QByteArray("d") << QByteArray("d") << QByteArray("\xC8");
        QTest::newRow("empty text") << QByteArray() << QByteArray("pinwheel") << QByteArray();
        // The eight-byte key starts again at the ninth text byte. Each byte 0x01 becomes its key
        // byte plus one, and the ninth uses the first key byte again.
        QTest::newRow("key repeats from the ninth byte")
            << QByteArray(9, '\x01') << QByteArray("pinwheel") << QByteArray("qjoxiffmq");
    }
    void scramble() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, scrambled);
        QCOMPARE(scrambleText(text, key), scrambled);
        // Unscrambling with the same key must give back the exact text.
        QCOMPARE(unscrambleText(scrambled, key), text);
    }

    void everyByteFrom1To255SurvivesTheRoundTrip() {
        QByteArray text;
        // Zero is left out of the text. The check below asserts that the scrambled bytes hold no
        // NUL either, and that the round trip restores all 255 values.
        for (int code = 1; code <= 255; ++code)
            text.append(static_cast<char>(code));
        const QByteArray scrambled = scrambleText(text, QByteArray(SampleListKey));
        QVERIFY(!scrambled.contains('\0'));
        QCOMPARE(unscrambleText(scrambled, QByteArray(SampleListKey)), text);
    }

    void storedListSurvivesTheSettingsStore_data() {
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("three samples")
            << QStringList{QStringLiteral("/opt/tallywick/Samples/letter.pdf"),
                           QStringLiteral("/opt/tallywick/Samples/report.pdf"),
                           QStringLiteral("/opt/tallywick/Samples/scanned.pdf")};
        QTest::newRow("names beyond Latin-1")
            << QStringList{QStringLiteral("/home/\u00e9va/\u65e5\u672c/Samples/\u00fcber.pdf"),
                           QStringLiteral("/home/x/Samples/@Variant(1).pdf")};
        // A name that is not UTF-8 keeps its bytes (U+DC80..U+DCFF stand for them).
        QTest::newRow("name that is not UTF-8") << QStringList{
            QStringLiteral("/srv/Samples/caf") + QChar(char16_t(0xDCE9)) + QStringLiteral(".pdf")};
    }
    void storedListSurvivesTheSettingsStore() {
        QFETCH(QStringList, paths);
        // Saves under the "Snapshot" key and reads back with an empty default. The list must come
        // back equal, element by element and in the same order.
        SettingsStore::save(QStringLiteral("Snapshot"), storedSampleList(paths));
        QCOMPARE(sampleListFromStored(SettingsStore::read(QStringLiteral("Snapshot"), {})), paths);
    }

    void emptyAndMissingListsNameNoFile() {
        QCOMPARE(storedSampleList({}), QString());
        QCOMPARE(sampleListFromStored(QString()), QStringList());
        // The default when nothing was ever stored.
        const QStringList parts = sampleListFromStored(QStringLiteral("False"));
        // The default "False" yields one entry with no '/', so it is a bare name and not a path
        // into a folder.
        QCOMPARE(parts.size(), 1);
        QVERIFY(!parts.first().contains(QLatin1Char('/')));
    }

    // A build tree keeps the samples beside the program, an installed tree
    // in share/tallywick/samples; the first place wins when both exist.
    void samplesFolder_data() {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("expected");
        QTest::newRow("build tree")
            << QStringList{QStringLiteral("bin/Samples")} << QStringLiteral("bin/Samples");
        QTest::newRow("installed tree") << QStringList{QStringLiteral("share/tallywick/samples")}
                                        << QStringLiteral("share/tallywick/samples");
        QTest::newRow("both") << QStringList{QStringLiteral("bin/Samples"),
                                             QStringLiteral("share/tallywick/samples")}
                              << QStringLiteral("bin/Samples");
        QTest::newRow("neither") << QStringList() << QStringLiteral("bin/Samples");
    }
    void samplesFolder() {
        QFETCH(QStringList, folders);
        QFETCH(QString, expected);
        // The temporary root and its contents are removed when the test function returns.
        QTemporaryDir root;
        // bin always exists because samplesFolderFor is given the program's own folder; only the
        // rows' sample folders vary.
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("bin")));
        for (const QString &folder : std::as_const(folders))
            QVERIFY(QDir(root.path()).mkpath(folder));
        // With neither folder present, the result still names bin/Samples, the build-tree place.
        QCOMPARE(samplesFolderFor(root.filePath(QStringLiteral("bin"))), root.filePath(expected));
    }
};

QTEST_GUILESS_MAIN(TestSampleList)
#include "test_samplelist.moc"
