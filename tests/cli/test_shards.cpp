// SPDX-License-Identifier: GPL-3.0-or-later
#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// A count shared among machines, as tallywick-count does it: --list, --shard
// K/N, --merge, and --cache-dir.
class TestShards : public QObject {
    Q_OBJECT
private:
    using Run = CounterRun;

    // The fixture folder is the working directory of every run, so the names handed to the
    // counter, such as tree, inputs.txt, listed and the part files, are relative to it.
    Fixtures m_fixtures;
    // cleanup() checks this folder after every test function, so any run that leaves a temporary
    // file behind fails the test that made it.
    QTemporaryDir m_tmp;                 // TMPDIR of every run: must stay empty
    // The key joins the counting options with spaces, then a slash and the number of shards. With
    // no options and 3 shards the key is "/3", and the value is the three part names in shard
    // order.
    QHash<QString, QStringList> m_parts; // by counting options and shards: the parts written
    // Kept so that cleanupTestCase() can unlink the file by its raw bytes.
    QByteArray m_rawName;                // of the file whose name is not UTF-8

    // Runs the counter in the fixture folder with m_tmp as its TMPDIR. Only cacheFolderOfItsOwn()
    // passes its own environment, to move XDG_CACHE_HOME.
    Run run(const QStringList &arguments,
            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment()) {
        // The empty array is standard input, since no run here reads a password.
        return runCounter(counterProgram(), arguments, m_fixtures.dir(), m_tmp.path(), {},
                          environment);
    }

    QByteArray read(const QString &name) {
        QFile file(m_fixtures.path(name));
        // A file that cannot be opened reads as empty rather than stopping the test. A report that
        // was never written then shows up as a mismatch in the comparison that follows.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // What a run of --list and the count take: the folder tree, a list of
    // paths (a folder, a file, a missing file) and the walk's options.
    static QStringList inputs() {
        // With the files made in initTestCase() this names 17 files. The tree gives 14: nine from
        // the corpus and five in odd, after skip* drops "skip me.pdf" and the skipped folder.
        // inputs.txt adds three more: the one file in more, letter.pdf a second time, and
        // gone.pdf, which does not exist.
        return {QStringLiteral("--files-from"), QStringLiteral("inputs.txt"),
                QStringLiteral("--exclude"), QStringLiteral("skip*"), QStringLiteral("tree")};
    }

    // The parts of `shards` shards counted with `counting` from the list of
    // inputs(); shard 0 is written to standard output, the others with -o.
    QStringList parts(const QStringList &counting, int shards) {
        // For the priced rows with 4 shards the key is the five priced options joined by spaces,
        // followed by "/4".
        const QString key =
            counting.join(QLatin1Char(' ')) + QLatin1Char('/') + QString::number(shards);
        // Parts are cached because several data rows and test functions use the same set, and
        // counting every shard again would repeat the whole count.
        if (m_parts.contains(key))
            return m_parts.value(key);
        QStringList names;
        for (int shard = 0; shard < shards; ++shard) {
            // The number of sets already stored is read before this set is inserted. Each key
            // therefore gets names of its own: part-0-0.jsonl and onward for the first set,
            // part-1-* for the second.
            const QString name = QStringLiteral("part-%1-%2.jsonl").arg(m_parts.size()).arg(shard);
            const QStringList sharding{QStringLiteral("--shard"),
                                       QStringLiteral("%1/%2").arg(shard).arg(shards)};
            // Shard 0 goes through standard output, with the JSON format given explicitly, and is
            // saved with raw(). The other shards write their own file with -o. Merging them
            // together shows both ways produce parts that --merge accepts.
            if (shard == 0) {
                const Run result = run(inputs() + counting + sharding +
                                       QStringList{QStringLiteral("--format=json")});
                m_fixtures.raw(name, result.out);
            } else {
                // The status is not checked, because a shard holding an unreadable file ends with
                // 1.
                run(inputs() + counting + sharding + QStringList{QStringLiteral("-o"), name});
            }
            names << name;
        }
        m_parts.insert(key, names);
        return names;
    }

    // Every member of a workbook but its time of making.
    static QByteArray workbookContent(const QString &path) {
        // The members are written in sorted order, each name followed by its bytes. Two workbooks
        // therefore compare equal even if their members are stored in a different order.
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys, zipfile\n"
                                     "z = zipfile.ZipFile(sys.argv[1])\n"
                                     "for n in sorted(z.namelist()):\n"
                                     "    if n != 'docProps/core.xml':\n"
                                     "        sys.stdout.buffer.write(n.encode() + z.read(n))\n"),
                      path});
        python.waitForFinished();
        return python.readAllStandardOutput();
    }

    // The list of unread files that ends standard error.
    static QByteArray unreadList(const QByteArray &err) {
        // Everything from the heading to the end is returned. Standard error without the heading
        // gives an empty array, so two runs with no unread files compare equal.
        const qsizetype start = err.indexOf("The following files could not be read:");
        return start < 0 ? QByteArray() : err.mid(start);
    }

private slots:
    void initTestCase() {
        // The corpus folder supplies nine of the 17 files named by inputs().
        Fixtures::run(QStringLiteral("python3"),
                      {QStringLiteral(TALLYWICK_SOURCE_DIR "/fixtures/makepdf.py"),
                       QStringLiteral("corpus"), QStringLiteral("--count"), QStringLiteral("9"),
                       m_fixtures.path(QStringLiteral("tree/corpus"))});
        // The skipped folder, together with "skip me.pdf", exists so that --exclude skip* has
        // something to drop.
        QDir(m_fixtures.dir()).mkpath(QStringLiteral("tree/odd/skipped"));
        QDir(m_fixtures.dir()).mkpath(QStringLiteral("more"));
        const QString letter = m_fixtures.text(QStringLiteral("tree/odd/letter.pdf"),
                                               {QStringLiteral("Dear reader|two words")});
        // The scan has a page without text; it is one reason the full count ends with status 1,
        // and it fills the "Pages without text" column of a CSV file.
        m_fixtures.image(QStringLiteral("tree/odd/scan.pdf"));
        m_fixtures.raw(QStringLiteral("tree/odd/damaged.pdf"), "no PDF at all\n");
        // These copies of the letter have names with a tab, a comma and double quotes, and one
        // with a CJK character. Rows built from them must still match byte for byte in CSV, TSV
        // and JSON.
        for (const QString &name :
             {QStringLiteral("tree/odd/tab\there, \"quoted\".pdf"),
              QStringLiteral("tree/odd/skipped/left out.pdf"),
              QStringLiteral("tree/odd/skip me.pdf"), QStringLiteral("more/wide \u6587.pdf")})
            QVERIFY(QFile::copy(letter, m_fixtures.path(name)));
        // A name that is not UTF-8.
        const QByteArray raw =
            QFile::encodeName(m_fixtures.path(QStringLiteral("tree/odd"))) + "/caf\xe9.pdf";
        // ::link makes a hard link from the raw bytes of the name, because QFile works with
        // QString names. It returns 0 on success.
        QVERIFY(::link(QFile::encodeName(letter).constData(), raw.constData()) == 0);
        m_rawName = raw;
        // One folder, one file the tree also holds, and one file that does not exist, one per
        // line.
        m_fixtures.raw(QStringLiteral("inputs.txt"), "more\ntree/odd/letter.pdf\ngone.pdf\n");
    }

    // Runs once, after the last test function.
    void cleanupTestCase() {
        // QTemporaryDir cannot remove a name that is not UTF-8.
        ::unlink(m_rawName.constData());
    }

    // Runs after every test function, so every test's runs must leave TMPDIR empty.
    void cleanup() {
        QCOMPARE(QDir(m_tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // --list names the files a count counts, in its order, with the walk's
    // options; a count of the list is the count of what was listed.
    void listNamesWhatACountCounts_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("folders, files and a list, with an exclusion") << inputs();
        QTest::newRow("one level only")
            << QStringList{QStringLiteral("--max-depth=1"), QStringLiteral("tree/odd")};
    }
    void listNamesWhatACountCounts() {
        QFETCH(QStringList, arguments);
        // --list with the same walk options, to be counted again through --files-from.
        const Run listed = run(arguments + QStringList{QStringLiteral("--list")});
        QCOMPARE(listed.exitCode, 0);
        // Saved as "listed", the list that the count from a list reads next.
        m_fixtures.raw(QStringLiteral("listed"), listed.out);
        if (arguments.contains(QStringLiteral("--exclude")))
            QVERIFY(!listed.out.contains("skip"));
        // CSV output is compared byte for byte, so the file order and every count must match.
        const Run direct = run(arguments + QStringList{QStringLiteral("--format=csv")});
        const Run fromList =
            run({QStringLiteral("--files-from=listed"), QStringLiteral("--format=csv")});
        QCOMPARE(fromList.out, direct.out);
        QCOMPARE(fromList.exitCode, direct.exitCode);
        // A CSV report without totals is a header plus one CRLF-terminated row per file, while the
        // list has one LF-terminated line per file. With the 17 files of inputs(), that is 17
        // lines against 18.
        QCOMPARE(listed.out.count('\n'), direct.out.count("\r\n") - 1);
        // With -0, NUL-separated (and so is a --files-from list).
        if (!arguments.contains(QStringLiteral("--files-from"))) {
            QByteArray nulls = listed.out;
            // Each line's terminating newline becomes a NUL, so both forms hold the same names in
            // the same order.
            nulls.replace('\n', '\0');
            QCOMPARE(
                run(arguments + QStringList{QStringLiteral("--list"), QStringLiteral("-0")}).out,
                nulls);
        }
    }

    // The merge of the parts is the report of one count of the whole list,
    // byte for byte, in every format.
    void mergeEqualsOneCount_data() {
        QTest::addColumn<QStringList>("counting");
        QTest::addColumn<QStringList>("report");
        QTest::addColumn<int>("shards");
        // Counting options that go to the shard counts. The merge takes them from the parts, which
        // is why they are kept apart from the report options.
        const QStringList priced{QStringLiteral("--measures=words,pages"),
                                 QStringLiteral("--unit=line55"), QStringLiteral("--rate=1.25"),
                                 QStringLiteral("--currency=EUR"),
                                 QStringLiteral("--minimum=5000")};
        QTest::newRow("table") << QStringList() << QStringList() << 3;
        QTest::newRow("table of the totals")
            << QStringList() << QStringList{QStringLiteral("--summary")} << 3;
        QTest::newRow("csv with totals")
            << QStringList()
            << QStringList{QStringLiteral("--format=csv"), QStringLiteral("--total")} << 3;
        // Written to a file, CSV shows the scan's page without text in a column of its own.
        QTest::newRow("csv to a file")
            << QStringList()
            << QStringList{QStringLiteral("--format=csv"), QStringLiteral("-o"),
                           QStringLiteral("report.csv")}
            << 3;
        QTest::newRow("tsv of one shard")
            << QStringList() << QStringList{QStringLiteral("--format=tsv")} << 1;
        // Forty shards for 17 files, so most shards hold no file at all.
        QTest::newRow("json, more shards than files")
            << QStringList()
            << QStringList{QStringLiteral("--format=json"), QStringLiteral("--total")} << 40;
        QTest::newRow("priced json")
            << priced << QStringList{QStringLiteral("--format=json"), QStringLiteral("--total")}
            << 4;
        QTest::newRow("priced table to a file")
            << priced << QStringList{QStringLiteral("-o"), QStringLiteral("report.txt")} << 4;
        QTest::newRow("workbook") << QStringList()
                                  << QStringList{QStringLiteral("--total"), QStringLiteral("-o"),
                                                 QStringLiteral("report.xlsx")}
                                  << 3;
    }
    void mergeEqualsOneCount() {
        QFETCH(QStringList, counting);
        QFETCH(QStringList, report);
        QFETCH(int, shards);
        // Each row that gives -o puts the file name last.
        const QString output = report.contains(QStringLiteral("-o")) ? report.last() : QString();
        const Run single = run(inputs() + counting + report);
        const QByteArray singleFile = output.isEmpty() ? QByteArray() : read(output);
        // Removed so that the merged report has to write the file itself; leaving it would let the
        // comparison pass on the single run's file.
        QFile::remove(m_fixtures.path(output));

        // Only report options and part names go to --merge; passing counting options there is a
        // usage error, as usageErrors() checks.
        const Run merged =
            run(QStringList{QStringLiteral("--merge")} + report + parts(counting, shards));
        QCOMPARE(merged.exitCode, single.exitCode);
        QCOMPARE(single.exitCode, 1); // the damaged, scanned and missing files
        QCOMPARE(merged.out, single.out);
        QCOMPARE(unreadList(merged.err), unreadList(single.err));
        // gone.pdf is named in inputs.txt but does not exist, so it has to come through the parts
        // as missing.
        QVERIFY(unreadList(merged.err).contains("gone.pdf"));
        if (output.endsWith(QLatin1String(".xlsx"))) {
            // workbookContent() takes a path, so the single run's bytes are written to a file of
            // their own first.
            const QString singleCopy = m_fixtures.raw(QStringLiteral("single.xlsx"), singleFile);
            QCOMPARE(workbookContent(m_fixtures.path(output)), workbookContent(singleCopy));
        } else if (!output.isEmpty()) {
            QCOMPARE(read(output), singleFile);
            if (output.endsWith(QLatin1String(".csv")))
                QVERIFY(singleFile.startsWith("Filename,") &&
                        singleFile.contains("Pages without text\r\n"));
        }
        // A message about a missing or incomplete shard would come before this heading.
        QVERIFY(merged.err.startsWith("The following files")); // nothing is said to be missing
        if (shards > 17) {
            // A shard beyond the list's files holds its header alone, and is no error.
            const Run empty =
                run(inputs() + counting +
                    QStringList{QStringLiteral("--shard=39/40"), QStringLiteral("--format=json")});
            QCOMPARE(empty.exitCode, 0);
            QCOMPARE(empty.out.count('\n'), 1);
        }
    }

    // A missing or incomplete shard, and a position found twice, are named;
    // what is there is still reported, and the status is 1.
    void incompletePartsAreNamed_data() {
        QTest::addColumn<QList<int>>("given"); // of the parts of 3 shards
        QTest::addColumn<int>("cutShard");     // cut short (shard 2: doubled); -1: none
        QTest::addColumn<bool>("withList");
        QTest::addColumn<QByteArray>("said");
        QTest::addColumn<int>("records");
        // Positions are dealt in turn, so with 3 shards shard 1 holds positions 1, 4, … 16, which
        // is 6 files. That leaves 17 − 6 = 11 records.
        QTest::newRow("a shard missing")
            << QList<int>{0, 2} << -1 << false
            << QByteArray("shard 1/3 is missing: its 6 files, from position 1 on, are not "
                          "counted. Count it with --shard 1/3 and merge again.")
            << 11;
        // With the list, the merge knows all 17 positions and gives shard 1's files rows marked
        // missing, so all 17 records are there.
        QTest::newRow("a shard missing, named by the list")
            << QList<int>{0, 2} << -1 << true << QByteArray("shard 1/3 is missing") << 17;
        // The cut part keeps position 1, so 5 of shard 1's 6 files are lost, the first at position
        // 4. That leaves 17 − 5 = 12 records.
        QTest::newRow("a part cut short")
            << QList<int>{0, 1, 2} << 1 << false
            << QByteArray("(shard 1/3) is incomplete: 5 of its files are not counted, the first "
                          "at position 4.")
            << 12;
        // The duplicate of position 2 is dropped, so all 17 records remain.
        QTest::newRow("a part holding a record twice")
            << QList<int>{0, 1, 2} << 2 << false
            << QByteArray("holds 1 position found twice, or out of order, the first at "
                          "position 2; the first of each is used.")
            << 17;
        // Part 1 is given twice; the first of each position is used, so there are still 17
        // records.
        QTest::newRow("a part given twice")
            << QList<int>{0, 1, 2, 1} << -1 << false
            << QByteArray("are both shard 1/3, so each of its positions is found twice") << 17;
    }
    void incompletePartsAreNamed() {
        QFETCH(QList<int>, given);
        QFETCH(int, cutShard);
        QFETCH(bool, withList);
        QFETCH(QByteArray, said);
        QFETCH(int, records);
        // The same cached parts the table rows of mergeEqualsOneCount() used, when that test ran
        // first.
        const QStringList all = parts({}, 3);
        QStringList arguments{QStringLiteral("--merge"), QStringLiteral("--format=json")};
        if (withList) {
            m_fixtures.raw(QStringLiteral("listed"),
                           run(inputs() + QStringList{QStringLiteral("--list")}).out);
            arguments << QStringLiteral("--files-from=listed");
        }
        for (const int shard : given) {
            QString part = all.at(shard);
            if (shard == cutShard && shard == 2) {
                // Its first record twice.
                const QByteArray bytes = read(part);
                // first is where the first record starts, and second is where the record after it
                // starts.
                const qsizetype first = bytes.indexOf('\n') + 1;
                const qsizetype second = bytes.indexOf('\n', first) + 1;
                // The header and first record, then everything from the first record on. H, R1, R2
                // becomes H, R1, R1, R2.
                part = m_fixtures.raw(QStringLiteral("doubled.jsonl"),
                                      bytes.left(second) + bytes.mid(first));
            } else if (shard == cutShard) {
                const QByteArray bytes = read(part);
                // The header, a record, and half of the next.
                const qsizetype second = bytes.indexOf('\n', bytes.indexOf('\n') + 1);
                // Keeps the header, the first record, its newline and 19 bytes of the next record.
                part = m_fixtures.raw(QStringLiteral("cut.jsonl"), bytes.left(second + 20));
            }
            arguments << part;
        }
        const Run merged = run(arguments);
        QCOMPARE(merged.exitCode, 1);
        QVERIFY2(merged.err.contains(said), merged.err.constData());
        const QList<QJsonObject> objects = jsonLines(merged.out);
        QCOMPARE(objects.size(), records);
        // Shard 1 is the one left out in the listed row, so its first position, 1, has no record
        // in any part.
        if (withList) {
            // The files no part holds are there, as missing.
            const QByteArray whole =
                run(inputs() + QStringList{QStringLiteral("--format=json")}).out;
            QCOMPARE(objects.size(), jsonLines(whole).size());
            QCOMPARE(objects.at(1).value(QStringLiteral("unreadable")).toString(),
                     QStringLiteral("missing"));
            // The row for position 1 carries the same path a full count gives it, taken from the
            // list and not from any part.
            QCOMPARE(objects.at(1).value(QStringLiteral("path")),
                     jsonLines(whole).at(1).value(QStringLiteral("path")));
        }
    }

    // Parts that do not belong together are refused, the part named, and
    // nothing is written.
    void partsThatDisagreeAreRefused_data() {
        QTest::addColumn<QStringList>("counting"); // of the odd part
        QTest::addColumn<int>("shards");
        QTest::addColumn<QString>("inputs"); // of the odd part; empty: the same
        QTest::addColumn<QByteArray>("said");
        // Shard 1 of 2 shards, placed among shards 0 and 2 of 3.
        QTest::newRow("other shards") << QStringList() << 2 << QString()
                                      << QByteArray("differ in the number of shards (3, 2)");
        QTest::newRow("other measures")
            << QStringList{QStringLiteral("--measures=words")} << 3 << QString()
            << QByteArray("differ in the counting options");
        // Shard 1/3 of the folder more alone, a list of one file against 17.
        QTest::newRow("another list") << QStringList() << 3 << QStringLiteral("more")
                                      << QByteArray("differ in the list of files (17 files");
        // inputs.txt is plain text, not a part.
        QTest::newRow("not a part") << QStringList() << 3 << QStringLiteral("list")
                                    << QByteArray("is not a part that tallywick-count --shard "
                                                  "wrote");
    }
    void partsThatDisagreeAreRefused() {
        QFETCH(QStringList, counting);
        QFETCH(int, shards);
        QFETCH(QString, inputs);
        QFETCH(QByteArray, said);
        QString odd;
        if (inputs == QLatin1String("list")) {
            odd = QStringLiteral("inputs.txt");
        } else if (!inputs.isEmpty()) {
            odd = QStringLiteral("odd.jsonl");
            // Its status is not checked; only the part it writes matters.
            run({QStringLiteral("--shard=1/3"), QStringLiteral("-o"), odd, inputs});
        } else {
            // The second part of a set counted with other options or another number of shards.
            odd = parts(counting, shards).at(1);
        }
        const QStringList all = parts({}, 3);
        // The odd part sits between shards 0 and 2, and -o names a file that must not appear.
        const Run merged = run({QStringLiteral("--merge"), all.at(0), odd, all.at(2),
                                QStringLiteral("-o"), QStringLiteral("refused.csv")});
        // A refusal ends with status 2, the same as a usage error.
        QCOMPARE(merged.exitCode, 2);
        QVERIFY2(merged.err.contains(said), merged.err.constData());
        QVERIFY2(merged.err.contains(odd.toUtf8()), merged.err.constData());
        QVERIFY(!QFile::exists(m_fixtures.path(QStringLiteral("refused.csv"))));
    }

    // Every row below must end with status 2 and print nothing on standard output.
    void usageErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("said");
        // K must be below N, so 3/3 is out of range.
        QTest::newRow("shard beyond the shards")
            << QStringList{QStringLiteral("--shard=3/3"), QStringLiteral("tree")}
            << QByteArray("--shard needs K/N, a shard K from 0 to N-1 of N shards, such as 0/8, "
                          "not \"3/3\".");
        QTest::newRow("shard as csv")
            << QStringList{QStringLiteral("--shard=0/2"), QStringLiteral("--format=csv"),
                           QStringLiteral("tree")}
            << QByteArray("--shard writes JSON Lines for --merge");
        QTest::newRow("shard with totals")
            << QStringList{QStringLiteral("--shard=0/2"), QStringLiteral("--format=json"),
                           QStringLiteral("--total"), QStringLiteral("tree")}
            << QByteArray("give --total or --summary to --merge instead");
        QTest::newRow("shard with repetitions")
            << QStringList{QStringLiteral("--shard=0/2"), QStringLiteral("--format=json"),
                           QStringLiteral("--repetitions"), QStringLiteral("tree")}
            << QByteArray("--repetitions compares every file with those before it in the whole "
                          "list, which a shard does not see");
        QTest::newRow("merge with measures")
            << QStringList{QStringLiteral("--merge"), QStringLiteral("--measures=words"),
                           QStringLiteral("p.jsonl")}
            << QByteArray("--merge takes the counting options from the parts; give --measures "
                          "to the counts that write them.");
        QTest::newRow("list to a file")
            << QStringList{QStringLiteral("--list"), QStringLiteral("-o"), QStringLiteral("l.csv"),
                           QStringLiteral("tree")}
            << QByteArray("--list prints the files on standard output");
        QTest::newRow("list and merge")
            << QStringList{QStringLiteral("--list"), QStringLiteral("--merge"),
                           QStringLiteral("tree")}
            << QByteArray("Give one of --list, --shard and --merge.");
        QTest::newRow("cache folder unused")
            << QStringList{QStringLiteral("--cache-dir=c"), QStringLiteral("--no-cache"),
                           QStringLiteral("tree")}
            << QByteArray("--no-cache leaves it unused");
    }
    void usageErrors() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, said);
        const Run result = run(arguments);
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains(said), result.err.constData());
        QVERIFY(result.out.isEmpty());
    }

    // --cache-dir keeps the cache there, with the same care as the user's
    // own cache folder, and the user's is not touched.
    void cacheFolderOfItsOwn() {
        // Taken as XDG_CACHE_HOME, the user's cache folder, which has to stay empty while
        // --cache-dir is given.
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path());
        const QString cache = m_fixtures.path(QStringLiteral("node-cache"));
        const QStringList arguments{QStringLiteral("--cache-dir"), cache,
                                    QStringLiteral("--format=csv"), QStringLiteral("more")};
        const Run first = run(arguments, env);
        QCOMPARE(first.exitCode, 0);
        QVERIFY(!QDir(cache).isEmpty());
        QVERIFY(QDir(home.path()).isEmpty());
        // Neither the group nor others may read the cache folder.
        QCOMPARE(QFile::permissions(cache) & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());
        // A second run, which can find its counts in the cache, has to report the same bytes.
        QCOMPARE(run(arguments, env).out, first.out);

        // The link leads to the same folder; the counter warns about it, and its report does not
        // change.
        QVERIFY(QFile::link(cache, m_fixtures.path(QStringLiteral("linked-cache"))));
        const Run linked = run({QStringLiteral("--cache-dir=linked-cache"),
                                QStringLiteral("--format=csv"), QStringLiteral("more")},
                               env);
        QCOMPARE(linked.exitCode, 0);
        QCOMPARE(linked.out, first.out);
        QVERIFY2(linked.err.contains("is a symbolic link, and no link is followed there"),
                 linked.err.constData());
    }

    // The recipe of the README for GNU parallel: the shards as its jobs,
    // then the merge.
    void gnuParallelRecipe() {
        // Searched for on PATH; the test is skipped without it.
        const QString parallel = QStandardPaths::findExecutable(QStringLiteral("parallel"));
        if (parallel.isEmpty())
            QSKIP("GNU parallel is not installed (Debian: apt-get install parallel)");
        QTemporaryDir home;
        // Each job reads this list, so all three shards are cut from the same 17 positions.
        m_fixtures.raw(QStringLiteral("listed"),
                       run(inputs() + QStringList{QStringLiteral("--list")}).out);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("TMPDIR"), m_tmp.path());
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(m_fixtures.dir());
        // GNU parallel runs one job for each value after ":::", putting the value in place of {}:
        // shards 0/3, 1/3 and 2/3, each written to its own parallel-K.jsonl. --will-cite silences
        // its notice about citing it.
        process.start(parallel,
                      {QStringLiteral("--will-cite"), counterProgram(),
                       QStringLiteral("--files-from"), QStringLiteral("listed"),
                       QStringLiteral("--shard"), QStringLiteral("{}/3"), QStringLiteral("-o"),
                       QStringLiteral("parallel-{}.jsonl"), QStringLiteral(":::"),
                       QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
        QVERIFY(process.waitForFinished(120000));
        // parallel's status is the number of jobs that did not end with 0,
        // here those whose shard holds files that could not be read (1).
        QVERIFY2(process.exitCode() < 3, process.readAllStandardError().constData());
        for (const char *part : {"parallel-0.jsonl", "parallel-1.jsonl", "parallel-2.jsonl"})
            QVERIFY(QFile::exists(m_fixtures.path(QLatin1String(part))));
        const Run merged =
            run({QStringLiteral("--merge"), QStringLiteral("--format=csv"),
                 QStringLiteral("--total"), QStringLiteral("parallel-0.jsonl"),
                 QStringLiteral("parallel-1.jsonl"), QStringLiteral("parallel-2.jsonl")});
        // The list holds the files of inputs() in their order, as listNamesWhatACountCounts()
        // checks, so the merged CSV has to equal a direct count with totals.
        QCOMPARE(merged.out, run(inputs() + QStringList{QStringLiteral("--format=csv"),
                                                        QStringLiteral("--total")})
                                 .out);
    }
};

// Builds main() with a QCoreApplication, since no test needs a GUI.
QTEST_GUILESS_MAIN(TestShards)
#include "test_shards.moc"
