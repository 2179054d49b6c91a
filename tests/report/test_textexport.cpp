// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/textexport.h"

#include "exporttargets.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {
// Header names for the snapshots. bytes() checks that a different header leaves the output the
// same size.
const QStringList NamesPagesWords{QStringLiteral("Filename"), QStringLiteral("Pages"),
                                  QStringLiteral("Words")};

TableSnapshot table(const QList<QStringList> &rows) {
    return {NamesPagesWords, rows};
}

// Saves the table as the command does and returns every failure it met.
QStringList save(const QString &path, const TableSnapshot &snapshot) {
    QStringList failures;
    resultsTextFile file(path);
    // Each step returns an optional failure, and the loop keeps going after one. The single
    // failure expected in the tests therefore shows that steps after a failed one stay silent.
    if (const auto failure = file.open())
        failures << *failure;
    for (const QStringList &row : snapshot.rows) {
        if (const auto failure = file.writeRow(row))
            failures << *failure;
    }
    if (const auto failure = file.commit())
        failures << *failure;
    return failures;
}
} // namespace

class TestTextExport : public QObject {
    Q_OBJECT
private slots:
    void bytes_data() {
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QByteArray>("expected");
        // Each row writes only its first cell, the file name, followed by CR LF.
        QTest::newRow("two names")
            << QList<QStringList>{{QStringLiteral("a.pdf")}, {QStringLiteral("b c.pdf")}}
            << QByteArray("a.pdf\r\nb c.pdf\r\n");
        QTest::newRow("measures are not written")
            << QList<QStringList>{{QStringLiteral("a.pdf"), QStringLiteral("1"),
                                   QStringLiteral("2")},
                                  {QStringLiteral("b.pdf"), QStringLiteral("3"),
                                   QStringLiteral("4")}}
            << QByteArray("a.pdf\r\nb.pdf\r\n");
        // Names are written as UTF-8 with no byte-order mark.
        QTest::newRow("UTF-8, no byte-order mark")
            << QList<QStringList>{{QString::fromUtf8("\xc3\xa9t\xc3\xa9.pdf")}}
            << QByteArray("\xc3\xa9t\xc3\xa9.pdf\r\n");
        // No rows give no bytes at all, not even a line end.
        QTest::newRow("empty table") << QList<QStringList>{} << QByteArray();
    }

    void bytes() {
        QFETCH(QList<QStringList>, rows);
        QFETCH(QByteArray, expected);
        QCOMPARE(resultsTextBytes(table(rows)), expected);
        // With a one-name header the output is the same size, so the header names never reach the
        // file.
        QCOMPARE(resultsTextBytes({{QStringLiteral("Filename")}, rows}).size(), expected.size());
    }

    // The old file stays whole until the new one is complete, and a longer
    // old file leaves no trailing bytes.
    void replacesOnlyWhenComplete() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("results.txt"));
        // The old file is 1000 bytes, longer than the new content.
        writeAll(path, QByteArray(1000, 'x'));

        resultsTextFile file(path);
        QCOMPARE(file.open(), std::nullopt);
        QCOMPARE(file.writeRow({QStringLiteral("a.pdf")}), std::nullopt);
        // Rows written before commit leave the target untouched.
        QCOMPARE(readAll(path), QByteArray(1000, 'x'));
        QCOMPARE(file.commit(), std::nullopt);
        // After commit the file holds exactly the new row, with none of the 1000 x's left over.
        QCOMPARE(readAll(path), QByteArray("a.pdf\r\n"));
        // Hidden files are listed too, so no temporary file may remain beside the target.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("results.txt")});
    }

    void emptyTableGivesEmptyFile() {
        QTemporaryDir dir;
        const QString fresh = dir.filePath(QStringLiteral("new"));
        const QString old = dir.filePath(QStringLiteral("old.txt"));
        writeAll(old, "old content\r\n");
        // Saving an empty table creates a new file, even at a path without an extension, and cuts
        // an existing file down to zero bytes.
        QCOMPARE(save(fresh, table({})), QStringList());
        QCOMPARE(save(old, table({})), QStringList());
        QVERIFY(QFileInfo(fresh).isFile());
        QCOMPARE(readAll(fresh), QByteArray());
        QCOMPARE(readAll(old), QByteArray());
    }

    // Whatever fails, the user's file survives and there is one failure, not
    // one per row.
    void unwritableTargetKeepsOldFile() {
        UnwritableTarget target("precious\r\n");
        const QStringList failures =
            save(target.path(), table({{QStringLiteral("a.pdf")}, {QStringLiteral("b.pdf")}, {}}));
        QCOMPARE(failures.size(), 1);
        // The failure message must name the target's path.
        QVERIFY2(failures.first().contains(target.path()), qPrintable(failures.first()));
        QVERIFY(target.intact());
    }

    void missingFolderFailsOnce() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("gone/results.txt"));
        QCOMPARE(save(path, table({{QStringLiteral("a.pdf")}, {QStringLiteral("b.pdf")}})).size(),
                 1);
        // The missing folder is not created along the way.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("gone"))));
    }

    void writeFailingPartWayKeepsOldFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("results.txt"));
        writeAll(path, "precious\r\n");
        QList<QStringList> rows;
        for (int i = 0; i < 5000; ++i)
            rows << QStringList{QStringLiteral("file number %1.pdf").arg(i)};
        QStringList failures;
        {
            // The limit holds only for this block, around the save.
            FileSizeLimit limit(4096);
            failures = save(path, table(rows));
        }
        QCOMPARE(failures.size(), 1);
        QCOMPARE(readAll(path), QByteArray("precious\r\n"));
        // The original stays whole and no partial file is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("results.txt")});
    }
};

QTEST_GUILESS_MAIN(TestTextExport)
#include "test_textexport.moc"
