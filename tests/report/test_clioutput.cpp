// SPDX-License-Identifier: GPL-3.0-or-later
#include "exporttargets.h"
#include "fixtures.h"
#include "readback.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// tallywick-count --output FILE.xlsx and FILE.csv, read back by independent
// readers and checked against the counts the JSON report gives.
class TestCliOutput : public QObject {
    Q_OBJECT
private:
    using Run = CounterRun;

    Fixtures m_fixtures;
    QTemporaryDir m_tmp; // TMPDIR of every run: must stay empty
    // Holds the exported files, kept apart from m_tmp so that exports never count as temporary
    // leftovers.
    QTemporaryDir m_out;
    QList<QJsonObject> m_counts; // letter.pdf, then =1+1.pdf

    // Each run gets the counter program, the arguments, the fixtures folder and m_tmp's path.
    Run run(const QStringList &arguments) {
        return runCounter(counterProgram(), arguments, m_fixtures.dir(), m_tmp.path());
    }

    // Column titles in export order, Filename first and Unreadable last, built once as a
    // function-local static.
    static const QStringList &allTitles() {
        static const QStringList titles{QStringLiteral("Filename"),
                                        QStringLiteral("Pages"),
                                        QStringLiteral("Words"),
                                        QStringLiteral("Characters"),
                                        QStringLiteral("Characters (with spaces)"),
                                        QStringLiteral("Paragraphs"),
                                        QStringLiteral("Lines"),
                                        QStringLiteral("Unreadable")};
        return titles;
    }

    // The six JSON keys, in the same order as titles two to seven.
    static const QStringList &allKeys() {
        static const QStringList keys{
            QStringLiteral("pages"),      QStringLiteral("words"),
            QStringLiteral("characters"), QStringLiteral("charactersWithSpaces"),
            QStringLiteral("paragraphs"), QStringLiteral("lines")};
        return keys;
    }

    // The rows the exports must hold: the name, the six counts, and an empty
    // "Unreadable" cell, since both files are read.
    QList<QStringList> expectedRows() const {
        QList<QStringList> rows;
        for (const QJsonObject &counts : m_counts) {
            QStringList row{counts.value(QLatin1String("file")).toString()};
            for (const QString &key : allKeys())
                row << QString::number(counts.value(key).toInt());
            // The empty string stands for the Unreadable cell.
            rows << (row << QString());
        }
        return rows;
    }

private slots:
    void initTestCase() {
        // Two texts give letter.pdf two pages, checked below. The second file's name starts with
        // '=', as a spreadsheet formula would.
        m_fixtures.text(QStringLiteral("letter.pdf"),
                        {QStringLiteral("Dear reader|two words"), QStringLiteral("A second page")});
        m_fixtures.text(QStringLiteral("=1+1.pdf"), {QStringLiteral("Formula looking name")});
        // The JSON report is the reference that every export is compared with.
        const Run json = run({QStringLiteral("--format"), QStringLiteral("json"),
                              QStringLiteral("letter.pdf"), QStringLiteral("=1+1.pdf")});
        QCOMPARE(json.exitCode, 0);
        // The report holds one JSON object per line. Empty lines, such as the one after the final
        // newline, are skipped.
        for (const QByteArray &line : json.out.split('\n')) {
            if (!line.isEmpty())
                m_counts << QJsonDocument::fromJson(line).object();
        }
        QCOMPARE(m_counts.size(), 2);
        QCOMPARE(m_counts.at(0).value(QLatin1String("pages")).toInt(), 2);
    }

    // Runs after every test function: no run may leave anything in its temporary folder.
    void cleanup() {
        QCOMPARE(
            QDir(m_tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
    }

    void workbook() {
        const QString path = m_out.filePath(QStringLiteral("results.xlsx"));
        // An existing file at the target must be replaced, not kept or appended to.
        writeAll(path, "an older file that is replaced");
        const Run result = run({QStringLiteral("--output"), path, QStringLiteral("letter.pdf"),
                                QStringLiteral("=1+1.pdf")});
        QCOMPARE(result.exitCode, 0);
        // With --output, nothing is printed to stdout.
        QCOMPARE(result.out, QByteArray());

        const XlsxContent book = readXlsx(path);
        QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
        const QList<QStringList> rows = QList<QStringList>{allTitles()} + expectedRows();
        const qsizetype unreadableColumn = allTitles().size() - 1;
        // An empty cell is not written at all.
        QCOMPARE(book.cells.size(), rows.size() * unreadableColumn + 1);
        for (qsizetype r = 0; r < rows.size(); ++r) {
            for (qsizetype c = 0; c < allTitles().size(); ++c) {
                // Column letters counted from 'A' work because there are at most eight columns, A
                // to H.
                const QString reference =
                    QChar(static_cast<char16_t>(u'A' + c)) + QString::number(r + 1);
                if (r > 0 && c == unreadableColumn) {
                    QVERIFY(!book.cells.contains(reference));
                    continue;
                }
                const XlsxCell cell = book.cells.value(reference);
                QCOMPARE(cell.value, rows.at(r).at(c));
                // Header cells and file names are strings, and counts are numbers.
                QCOMPARE(cell.type, r == 0 || c == 0 ? QStringLiteral("s") : QStringLiteral("n"));
                // No cell is a formula, not even the one holding "=1+1.pdf".
                QVERIFY(!cell.formula);
            }
        }
    }

    void csv() {
        const QString path = m_out.filePath(QStringLiteral("results.csv"));
        const Run result = run({QStringLiteral("--output"), path, QStringLiteral("letter.pdf"),
                                QStringLiteral("=1+1.pdf")});
        QCOMPARE(result.exitCode, 0);
        QString error;
        QCOMPARE(readCsv(path, &error), QList<QStringList>{allTitles()} + expectedRows());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The printed CSV is the same exporter's.
        const Run printed = run({QStringLiteral("--format"), QStringLiteral("csv"),
                                 QStringLiteral("letter.pdf"), QStringLiteral("=1+1.pdf")});
        // The bytes must match exactly, so line endings and quoting must match too.
        QCOMPARE(printed.out, readAll(path));
    }

    void chosenMeasuresOnly() {
        const QString path = m_out.filePath(QStringLiteral("some.xlsx"));
        // The measures are given as lines,pages, but the columns checked below come in the fixed
        // order, Pages before Lines.
        const Run result = run({QStringLiteral("--measures"), QStringLiteral("lines,pages"),
                                QStringLiteral("--output"), path, QStringLiteral("letter.pdf")});
        QCOMPARE(result.exitCode, 0);
        const XlsxContent book = readXlsx(path);
        // QMap keys come sorted. Columns A to C hold Filename, Pages and Lines in both rows, and
        // D1 alone holds the Unreadable header because D2 is empty.
        QCOMPARE(book.cells.keys(),
                 (QStringList{QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("B1"),
                              QStringLiteral("B2"), QStringLiteral("C1"), QStringLiteral("C2"),
                              QStringLiteral("D1")}));
        QCOMPARE(book.cells.value(QStringLiteral("B1")).value, QStringLiteral("Pages"));
        QCOMPARE(book.cells.value(QStringLiteral("C1")).value, QStringLiteral("Lines"));
        QCOMPARE(book.cells.value(QStringLiteral("C2")).value,
                 QString::number(m_counts.at(0).value(QLatin1String("lines")).toInt()));
    }

    // No PDF at all: the header row alone.
    void emptyResults_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("xlsx") << QStringLiteral("empty.xlsx");
        QTest::newRow("csv") << QStringLiteral("empty.csv");
    }

    void emptyResults() {
        QFETCH(QString, name);
        QTemporaryDir noPdfs;
        const QString path = m_out.filePath(name);
        // The only input is a folder with no files.
        const Run result = run({QStringLiteral("--output"), path, noPdfs.path()});
        // The run ends with exit code 1 and the message on stderr, yet the output file is still
        // written with its header row.
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains("no PDF files"), result.err.constData());
        if (name.endsWith(QLatin1String(".csv"))) {
            QString error;
            QCOMPARE(readCsv(path, &error), QList<QStringList>{allTitles()});
        } else {
            const XlsxContent book = readXlsx(path);
            // Header only, so eight cells, with G1 and H1 holding the last two titles.
            QCOMPARE(book.cells.size(), allTitles().size());
            QCOMPARE(book.cells.value(QStringLiteral("G1")).value, QStringLiteral("Lines"));
            QCOMPARE(book.cells.value(QStringLiteral("H1")).value, QStringLiteral("Unreadable"));
        }
    }

    void unwritableOutput_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("xlsx") << QStringLiteral("x.xlsx");
        QTest::newRow("csv") << QStringLiteral("x.csv");
    }

    void unwritableOutput() {
        QFETCH(QString, name);
        // The destructor restores the permissions once the test ends.
        UnwritableTarget target("keep me");
        // The target's own name has no extension to go by; a link gives it one.
        const QString link = m_out.filePath(name);
        // Any earlier link is removed first, because QFile::link fails when the name already
        // exists.
        QFile::remove(link);
        QVERIFY(QFile::link(target.path(), link));
        const Run result = run({QStringLiteral("--output"), link, QStringLiteral("letter.pdf")});
        // Exit code 2 marks an output that cannot be written. intact() also requires that no new
        // entry appeared beside the target.
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains("Choose another file or folder."), result.err.constData());
        QVERIFY(target.intact());
        QFile::remove(link);
    }
};

QTEST_GUILESS_MAIN(TestCliOutput)
#include "test_clioutput.moc"
