// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/clioptions.h"
#include "engine/ocrreader.h"
#include "fixtures.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

// tallywick-count as a user runs it.
class TestCli : public QObject {
    Q_OBJECT
private:
    using Run = CounterRun;

    // The fixtures' folder is the working directory of most runs, so the bare names the tests
    // pass, such as letter.pdf, resolve there.
    Fixtures m_fixtures;
    // Paths of the three PDFs made once in initTestCase: a one-page letter with text, an
    // image-only scan, and an encrypted copy of the letter.
    QString m_letter, m_image, m_protected;
    QTemporaryDir m_tmp; // TMPDIR of every run: must stay empty

    // Runs a counter with the fixtures' folder as working directory and m_tmp as its temporary
    // folder, feeding `input` to standard input; by default it is the built counter with this
    // process's environment.
    Run run(const QStringList &arguments, const QByteArray &input = {},
            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
            const QString &program = counterProgram()) {
        return runCounter(program, arguments, m_fixtures.dir(), m_tmp.path(), input, environment);
    }

    // The "file" value of each JSON line in output order, so a test can check both which records
    // came out and their order; an object without the key adds an empty string.
    static QStringList jsonFiles(const QByteArray &out) {
        QStringList files;
        for (const QJsonObject &object : jsonLines(out))
            files << object.value(QStringLiteral("file")).toString();
        return files;
    }

    // The first column of a TSV report, without its header.
    static QStringList shownNames(const QByteArray &tsv) {
        // Starts at the second line to skip the header, and skips empty lines such as the one
        // after the final newline.
        QStringList names;
        const QList<QByteArray> lines = tsv.split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            if (!lines.at(i).isEmpty())
                names << QString::fromUtf8(lines.at(i).split('\t').first());
        }
        return names;
    }

    // The processes whose program lies in `folder`, by their command lines.
    static QStringList processesFrom(const QString &folder) {
        QStringList found;
        // Every folder in /proc is tried; those that are not processes, or whose process ends
        // meanwhile, cannot be opened and are passed over.
        QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            QFile cmdline(it.next() + QStringLiteral("/cmdline"));
            if (cmdline.open(QIODevice::ReadOnly)) {
                // cmdline holds the arguments separated by NUL bytes, so the part before the first
                // NUL is the program as it was started.
                const QByteArray program = cmdline.readAll().split('\0').first();
                // The slash keeps a folder whose name merely begins the same way from matching.
                if (program.startsWith(QFile::encodeName(folder) + '/'))
                    found << QString::fromLocal8Bit(program);
            }
        }
        return found;
    }

    // The worker processes started from `folder`.
    static QStringList workersFrom(const QString &folder) {
        // Matches by substring, so a program named with that prefix anywhere in the folder also
        // counts.
        return processesFrom(folder).filter(QStringLiteral("/tallywick-worker"));
    }

    // A copy of tallywick-count in `folder`, which finds the worker beside
    // it: `worker`, or none when that is empty.
    static QString counterBeside(const QTemporaryDir &folder, const QString &worker) {
        // A copy of the counter, so that its own folder is this one and the worker is looked for
        // here rather than beside the built counter.
        const QString copy = folder.filePath(QStringLiteral("tallywick-count"));
        if (!QFile::copy(counterProgram(), copy))
            qFatal("cannot copy tallywick-count");
        // The worker is linked rather than copied; a link to an executable is accepted when the
        // counter looks for its worker.
        if (!worker.isEmpty() &&
            !QFile::link(worker, folder.filePath(QStringLiteral("tallywick-worker"))))
            qFatal("cannot link the worker");
        return copy;
    }

    // The test's own environment plus FAKEWORKER_MODE, which the tests set to "crash" or "hang"
    // for a counter whose worker is the fake one.
    static QProcessEnvironment fakeWorkerMode(const QString &mode) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("FAKEWORKER_MODE"), mode);
        return env;
    }

    // A count cache of its own, and a copy of the counter whose worker notes
    // every file it is asked to read (and hangs on those named `hangOn`).
    struct Watched {
        // Holds the counter copy, the worker link, the log of reads and the cache; everything goes
        // when the Watched goes.
        QTemporaryDir folder;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        QString program;

        // XDG_CACHE_HOME points into the folder, so each Watched starts with an empty count cache
        // and no test is served counts that another test stored.
        explicit Watched(const QString &hangOn = {}) {
            program = folder.filePath(QStringLiteral("tallywick-count"));
            QFile::copy(counterProgram(), program);
            QFile::link(fakeWorkerPath(), folder.filePath(QStringLiteral("tallywick-worker")));
            // The fake worker's log lives in the folder; extracted() reads it and removes it.
            env.insert(QStringLiteral("FAKEWORKER_LOG"), folder.filePath(QStringLiteral("runs")));
            // Empty by default, so no file hangs unless a test names one.
            env.insert(QStringLiteral("FAKEWORKER_HANG_ON"), hangOn);
            env.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome());
        }
        // The count cache is created beneath this folder; countsComeFromTheCache checks for its
        // database file here.
        QString cacheHome() const { return folder.filePath(QStringLiteral("cache")); }

        // The names of the PDFs read since the last call, sorted.
        QStringList extracted() {
            // The log is split on spaces and only words ending in ".pdf" are kept, by file name
            // alone; with no log, nothing has been read and the result is empty.
            QFile log(folder.filePath(QStringLiteral("runs")));
            QStringList names;
            if (log.open(QIODevice::ReadOnly)) {
                for (const QByteArray &word : log.readAll().split(' ')) {
                    if (word.endsWith(".pdf"))
                        names << QFileInfo(QFile::decodeName(word)).fileName();
                }
                // Removing the log makes the next call see only the reads made after this one.
                log.remove();
            }
            // Sorted, because with several jobs the workers may read the files in any order.
            names.sort();
            return names;
        }
    };

    // A file of the source tree as UTF-8 text, or an empty string when it cannot be opened, in
    // which case every contains check on it fails.
    QString readSource(const QString &relative) {
        QFile file(QStringLiteral(TALLYWICK_SOURCE_DIR "/") + relative);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll());
    }

private slots:
    // Made once for all the tests; the letter's single page counts 5 words, as
    // jsonLinesHaveExactlyTheKeys checks.
    void initTestCase() {
        m_letter = m_fixtures.text(QStringLiteral("letter.pdf"),
                                   {QStringLiteral("Dear reader|two words")});
        m_image = m_fixtures.image(QStringLiteral("scan.pdf"));
        // The user password is "pw", the password the tests later send on standard input.
        m_protected = m_fixtures.encrypted(m_letter, QStringLiteral("locked.pdf"),
                                           QStringLiteral("pw"), QStringLiteral("owner"));
    }

    // Runs after every test function: an entry left in m_tmp means some run left its private
    // folder or a file behind.
    void cleanup() {
        QCOMPARE(QDir(m_tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }

    void jsonLinesHaveExactlyTheKeys() {
        const Run result =
            run({QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("letter.pdf")});
        QCOMPARE(result.exitCode, 0);
        // A single newline means one record and no total line.
        QCOMPARE(result.out.count('\n'), 1);
        // Checked on the raw bytes because QJsonObject sorts its keys, so only the raw text shows
        // that "path" comes first and "file" second.
        QVERIFY(result.out.startsWith("{\"path\":\"" + QFile::encodeName(m_letter) +
                                      "\",\"file\":\"letter.pdf\","));
        const QJsonObject object = jsonLines(result.out).first();
        // keys() comes back sorted, hence the alphabetical order here; any added or missing key
        // makes the comparison fail.
        QCOMPARE(
            object.keys(),
            (QStringList{QStringLiteral("characters"), QStringLiteral("charactersWithSpaces"),
                         QStringLiteral("file"), QStringLiteral("lines"),
                         QStringLiteral("ocrPages"), QStringLiteral("pages"),
                         QStringLiteral("pagesWithoutText"), QStringLiteral("pagesWithoutTextList"),
                         QStringLiteral("paragraphs"), QStringLiteral("path"),
                         QStringLiteral("unreadable"), QStringLiteral("words")}));
        QCOMPARE(object.value(QStringLiteral("pages")).toInt(), 1);
        QCOMPARE(object.value(QStringLiteral("words")).toInt(),
                 5); // Dear reader, two words, form feed
        // A readable file has "unreadable" present and null, not absent.
        QVERIFY(object.value(QStringLiteral("unreadable")).isNull());
        QVERIFY(result.err.isEmpty());
    }

    void damagedAndMissingFilesSayWhy() {
        // Text without any PDF structure, which the counter must report as damaged.
        m_fixtures.raw(QStringLiteral("notes.pdf"), "plain words, no PDF\n");
        const Run result = run({QStringLiteral("--format=json"), QStringLiteral("notes.pdf"),
                                QStringLiteral("gone.pdf"), QStringLiteral("letter.pdf")});
        // Exit status 1 when any file could not be read, even though the other records are still
        // written.
        QCOMPARE(result.exitCode, 1);
        const QList<QJsonObject> objects = jsonLines(result.out);
        // One record for each path given, in input order, including the missing file.
        QCOMPARE(objects.size(), 3);
        QCOMPARE(objects.at(0).value(QStringLiteral("unreadable")).toString(),
                 QStringLiteral("damaged"));
        QCOMPARE(objects.at(1).value(QStringLiteral("unreadable")).toString(),
                 QStringLiteral("missing"));
        QVERIFY(objects.at(2).value(QStringLiteral("unreadable")).isNull());
        QVERIFY2(result.err.contains("notes.pdf: not a PDF file, or damaged beyond repair"),
                 result.err.constData());
        // Only the start of the missing file's line is checked: the prefix, the name and the
        // separator.
        QVERIFY2(result.err.contains("\ntallywick-count: gone.pdf: "), result.err.constData());
        // The summary of unreadable files closes standard error, in input order, each with the
        // reason in words.
        QVERIFY(result.err.endsWith("The following files could not be read:\n"
                                    "notes.pdf  - damaged or not a PDF file.\n"
                                    "gone.pdf  - file not found or not readable.\n"));
    }

    void unreadableFilesAndExitCodes() {
        const Run result = run({QStringLiteral("--format=json"), QStringLiteral("scan.pdf"),
                                QStringLiteral("locked.pdf"), QStringLiteral("letter.pdf")});
        QCOMPARE(result.exitCode, 1);
        const QList<QJsonObject> objects = jsonLines(result.out);
        QCOMPARE(objects.size(), 3);
        // A scan without text is "no-text" and a file that needs a password is "protected".
        QCOMPARE(objects.at(0).value(QStringLiteral("unreadable")).toString(),
                 QStringLiteral("no-text"));
        QCOMPARE(objects.at(1).value(QStringLiteral("unreadable")).toString(),
                 QStringLiteral("protected"));
        QVERIFY(objects.at(2).value(QStringLiteral("unreadable")).isNull());
        QVERIFY(result.err.endsWith("The following files could not be read:\n"
                                    "scan.pdf  - text unreadable. Please view the file yourself to "
                                    "see if it is really a scanned "
                                    "image of text and not proper PDF text.\n"
                                    "locked.pdf  - password protected or text is protected.\n"));

        // The password is the first line of standard input; with the right one the locked file is
        // counted and the run succeeds.
        const Run withPassword =
            run({QStringLiteral("--password-stdin"), QStringLiteral("--format=json"),
                 QStringLiteral("locked.pdf")},
                "pw\n");
        QCOMPARE(withPassword.exitCode, 0);
        const Run wrongPassword =
            run({QStringLiteral("--password-stdin"), QStringLiteral("--format=json"),
                 QStringLiteral("locked.pdf")},
                "nope\n");
        // A wrong password gets a reason of its own, distinct from "protected".
        QCOMPARE(
            jsonLines(wrongPassword.out).first().value(QStringLiteral("unreadable")).toString(),
            QStringLiteral("invalid-password"));
        // The wrong password must not appear on standard error.
        QVERIFY(!wrongPassword.err.contains("nope"));
    }

    // Each row gives arguments that must be refused and a piece of the text expected on standard
    // error.
    void usageErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("no paths") << QStringList()
                                  << QStringLiteral("No PDF file or folder given.");
        QTest::newRow("unknown option")
            << QStringList{QStringLiteral("--frobnicate"), QStringLiteral("a.pdf")}
            << QStringLiteral("Unknown option \"--frobnicate\"");
        QTest::newRow("bad format") << QStringList{QStringLiteral("--format"),
                                                   QStringLiteral("xml"), QStringLiteral("a.pdf")}
                                    << QStringLiteral("Unknown format \"xml\"");
        QTest::newRow("bad measure")
            << QStringList{QStringLiteral("--measures"), QStringLiteral("pages,colours"),
                           QStringLiteral("a.pdf")}
            << QStringLiteral("Unknown measure \"colours\"");
        // The languages are Tesseract's names of those installed.
        QTest::newRow("OCR language not installed")
            << QStringList{QStringLiteral("--ocr=eng+xyz"), QStringLiteral("a.pdf")}
            << QStringLiteral("tallywick-count: OCR language \"xyz\" is not installed; installed: "
                              "%1. Give --ocr=LANGS with installed ones, or install more with apt "
                              "install tesseract-ocr-LANG.\n")
                   .arg(installedOcrLanguages().join(QStringLiteral(", ")));
        // Zero is refused for --jobs even though it is a whole number.
        QTest::newRow("bad jobs") << QStringList{QStringLiteral("--jobs"), QStringLiteral("0"),
                                                 QStringLiteral("a.pdf")}
                                  << QStringLiteral("--jobs needs a whole number");
        QTest::newRow("bad timeout")
            << QStringList{QStringLiteral("--timeout=soon"), QStringLiteral("a.pdf")}
            << QStringLiteral("--timeout needs a whole number of seconds, 1 or more, not \"soon\"");
        QTest::newRow("unknown output type")
            << QStringList{QStringLiteral("--output"), QStringLiteral("out.doc"),
                           QStringLiteral("a.pdf")}
            << QStringLiteral("Cannot tell the format of \"out.doc\"");
        QTest::newRow("unknown short option")
            << QStringList{QStringLiteral("-x"), QStringLiteral("a.pdf")}
            << QStringLiteral("Unknown option \"-x\"");
        // An option at the very end has no value to take.
        QTest::newRow("missing value")
            << QStringList{QStringLiteral("a.pdf"), QStringLiteral("--format")}
            << QStringLiteral("Missing value after '--format'");
        // An empty value and a value of commas only are both refused as naming no measure.
        QTest::newRow("empty measures")
            << QStringList{QStringLiteral("--measures="), QStringLiteral("a.pdf")}
            << QStringLiteral("--measures needs a comma-separated list");
        QTest::newRow("measures of commas only")
            << QStringList{QStringLiteral("--measures"), QStringLiteral(","),
                           QStringLiteral("a.pdf")}
            << QStringLiteral("--measures needs a comma-separated list");
        // A --format that disagrees with the extension of the --output name is refused rather than
        // one of them winning.
        QTest::newRow("format against the output name")
            << QStringList{QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("-o"),
                           QStringLiteral("x.csv"), QStringLiteral("a.pdf")}
            << QStringLiteral("--format json does not match the name \"x.csv\"");
        QTest::newRow("format against a workbook")
            << QStringList{QStringLiteral("--format=csv"), QStringLiteral("--output=x.xlsx"),
                           QStringLiteral("a.pdf")}
            << QStringLiteral("--format csv does not match the name \"x.xlsx\"");
        // Depth must be at least 1; zero, words and negative numbers are all refused with the text
        // given.
        QTest::newRow("depth zero")
            << QStringList{QStringLiteral("--max-depth"), QStringLiteral("0"), QStringLiteral("a")}
            << QStringLiteral("--max-depth needs a whole number of 1 or "
                              "more, not \"0\"");
        QTest::newRow("depth not a number")
            << QStringList{QStringLiteral("-d"), QStringLiteral("two"), QStringLiteral("a")}
            << QStringLiteral("--max-depth needs a whole number of 1 or more, not \"two\"");
        QTest::newRow("negative depth")
            << QStringList{QStringLiteral("--max-depth=-1"), QStringLiteral("a")}
            << QStringLiteral("--max-depth needs a whole number of 1 or more, not \"-1\"");
        QTest::newRow("empty exclusion")
            << QStringList{QStringLiteral("--exclude="), QStringLiteral("a")}
            << QStringLiteral("--exclude needs a pattern");
        QTest::newRow("empty list name")
            << QStringList{QStringLiteral("--files-from="), QStringLiteral("a")}
            << QStringLiteral("--files-from needs a file name");
        // --null only describes the separator of a --files-from list, so without such a list it is
        // refused.
        QTest::newRow("null without a list")
            << QStringList{QStringLiteral("-0"), QStringLiteral("a.pdf")}
            << QStringLiteral("--null tells how the --files-from list is separated");
        // Standard input may serve only one purpose per run: a password, a list of paths or a
        // single PDF.
        QTest::newRow("password and list on standard input")
            << QStringList{QStringLiteral("--password-stdin"), QStringLiteral("--files-from"),
                           QStringLiteral("-")}
            << QStringLiteral("Standard input can be read once only");
        QTest::newRow("list and PDF on standard input")
            << QStringList{QStringLiteral("--files-from=-"), QStringLiteral("-")}
            << QStringLiteral("Standard input can be read once only");
        QTest::newRow("two PDFs on standard input")
            << QStringList{QStringLiteral("-"), QStringLiteral("-")}
            << QStringLiteral("Standard input can be read once only");
        // Giving --unit twice is refused even when both values are valid.
        QTest::newRow("unit twice")
            << QStringList{QStringLiteral("--unit=line55"), QStringLiteral("--unit=words"),
                           QStringLiteral("a.pdf")}
            << QStringLiteral("--unit was given more than once; give it once.");
        QTest::newRow("unknown unit")
            << QStringList{QStringLiteral("--unit=line56"), QStringLiteral("a.pdf")}
            << QStringLiteral("Unknown unit \"line56\". Use words, line55");
        // A rate needs both a currency and a unit; each missing piece has its own message.
        QTest::newRow("rate without a currency")
            << QStringList{QStringLiteral("--unit=line55"), QStringLiteral("--rate=1.25"),
                           QStringLiteral("a.pdf")}
            << QStringLiteral("--rate needs its currency: give --currency too");
        QTest::newRow("rate without a unit")
            << QStringList{QStringLiteral("--rate=1.25"), QStringLiteral("--currency=EUR"),
                           QStringLiteral("a.pdf")}
            << QStringLiteral("--rate is a price per billing unit; give --unit too.");
        // The code must have three letters; lowercase is accepted, as unitsAndPrices shows with
        // "eur".
        QTest::newRow("bad currency")
            << QStringList{QStringLiteral("--unit=words"), QStringLiteral("--rate=0.1"),
                           QStringLiteral("--currency=euro"), QStringLiteral("a.pdf")}
            << QStringLiteral("--currency needs an ISO 4217 code of three letters");
        // The amount takes a decimal point; a decimal comma is refused.
        QTest::newRow("rate with a comma")
            << QStringList{QStringLiteral("--unit=words"), QStringLiteral("--rate=0,1"),
                           QStringLiteral("--currency=EUR"), QStringLiteral("a.pdf")}
            << QStringLiteral("--rate needs an amount such as 1.25");
    }
    // a.pdf never exists, so arguments that were accepted would end with status 1 and a record,
    // not with 2 and an empty standard output.
    void usageErrors() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const Run result = run(arguments);
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains(message.toUtf8()), result.err.constData());
        QVERIFY(result.out.isEmpty());
    }

    // At most four files a core are counted at once, and a --jobs beyond
    // that is lowered with a line that says so.
    void jobsAreBoundedByTheCores_data() {
        // The cores column is handed to parseArguments in place of the machine's own count.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("cores");
        QTest::addColumn<int>("jobs");
        QTest::addColumn<QString>("note");
        const QString pdf = QStringLiteral("a.pdf");
        // Without --jobs, 3 cores give 3 jobs and no note.
        QTest::newRow("default") << QStringList{pdf} << 3 << 3 << QString();
        // Worked limit: 2 cores allow 4 × 2 = 8 jobs, so 8 is kept silently and 9 is lowered to 8;
        // on 1 core, 5000 is lowered to 4.
        QTest::newRow("four a core")
            << QStringList{QStringLiteral("--jobs=8"), pdf} << 2 << 8 << QString();
        QTest::newRow("one more") << QStringList{QStringLiteral("--jobs=9"), pdf} << 2 << 8
                                  << QStringLiteral("--jobs 9 lowered to 8, 4 for each processor "
                                                    "core; more would only add waiting "
                                                    "processes.");
        QTest::newRow("thousands, one core")
            << QStringList{QStringLiteral("-j"), QStringLiteral("5000"), pdf} << 1 << 4
            << QStringLiteral("--jobs 5000 lowered to 4, 4 for each processor core; more would "
                              "only add waiting processes.");
    }
    void jobsAreBoundedByTheCores() {
        QFETCH(QStringList, arguments);
        QFETCH(int, cores);
        QFETCH(int, jobs);
        QFETCH(QString, note);
        // Parsing runs inside the test process, so the limit is checked without starting the
        // counter.
        const ParsedArguments parsed = parseArguments(arguments, cores);
        QCOMPARE(parsed.action, ParsedArguments::Action::Count);
        QCOMPARE(parsed.options.jobs, jobs);
        QCOMPARE(parsed.note, note);
    }
    // End to end with this machine's cores, whose limit comes from maximumJobs.
    void tooManyJobsAreLowered() {
        const Run result = run({QStringLiteral("-j"), QStringLiteral("5000"),
                                QStringLiteral("--no-cache"), QStringLiteral("letter.pdf")});
        QCOMPARE(result.exitCode, 0);
        const QByteArray lowered = "tallywick-count: --jobs 5000 lowered to " +
                                   QByteArray::number(maximumJobs(QThread::idealThreadCount())) +
                                   ", 4 for each processor core; ";
        QVERIFY2(result.err.startsWith(lowered), result.err.constData());
        // The note is the only line on standard error, since letter.pdf is readable.
        QCOMPARE(result.err.count('\n'), 1);
    }

    // The counter copy has no worker beside it and none on the relative libexec path under the
    // temporary folder, so the run stops with status 2 and names the worker.
    void missingWorkerIsNamed() {
        QTemporaryDir programs;
        const Run result = runCounter(counterBeside(programs, {}), {QStringLiteral("letter.pdf")},
                                      m_fixtures.dir(), m_tmp.path());
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains("tallywick-worker"), result.err.constData());
    }

    void crashingOrHangingWorkerGetsOneLineAndTheRunGoesOn_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("problem");
        // Each mode of the fake worker has its own line on standard error.
        QTest::newRow("crash") << QStringLiteral("crash") << QStringList()
                               << QByteArray("the reader crashed");
        QTest::newRow("hang, with a time limit")
            << QStringLiteral("hang") << QStringList{QStringLiteral("--timeout=1")}
            << QByteArray("reading took longer than 1 s");
    }
    void crashingOrHangingWorkerGetsOneLineAndTheRunGoesOn() {
        QFETCH(QString, mode);
        QFETCH(QStringList, options);
        QFETCH(QByteArray, problem);
        QTemporaryDir programs;
        // The bad file is named after the mode, so each row has a file of its own.
        const QString bad = m_fixtures.path(mode + QStringLiteral("-me.pdf"));
        // QFile::copy does not overwrite, so a copy left by an earlier run is removed first.
        QFile::remove(bad);
        // Content of its own: files with the same content are read once.
        QVERIFY(QFile::copy(m_image, bad));
        const Run result = runCounter(
            counterBeside(programs, fakeWorkerPath()),
            options + QStringList{QStringLiteral("--no-cache"), QStringLiteral("--format=csv"),
                                  QFileInfo(bad).fileName(), QStringLiteral("letter.pdf")},
            m_fixtures.dir(), m_tmp.path());
        // The bad file makes the status 1, but the letter after it is still counted.
        QCOMPARE(result.exitCode, 1);
        // Exactly one line about the failure, not one per retry or per worker.
        QCOMPARE(result.err.count(problem), 1);
        QVERIFY2(result.err.contains("  - damaged or not a PDF file.\n"), result.err.constData());
        // Three CSV lines: the header, the bad file marked damaged, and the letter; no total was
        // asked for.
        QCOMPARE(result.out.count("\r\n"), 3);
        QVERIFY(result.out.contains(",damaged\r\n"));
    }

    void oddNamesAreCountedInInputOrder() {
        QTemporaryDir dir;
        // A leading dash, quotes, a newline and shell characters, none of which may change how a
        // name is handled.
        const QStringList names{
            QStringLiteral("-dash.pdf"), QStringLiteral("quote \"it\" 'now'.pdf"),
            QStringLiteral("new\nline.pdf"), QStringLiteral("semi;$(echo x).pdf")};
        for (const QString &name : names)
            QVERIFY(QFile::copy(m_letter, dir.filePath(name)));
        // A name with a byte that is not valid UTF-8 cannot be made through a QString, so the file
        // is renamed with raw bytes.
        const QByteArray raw = QFile::encodeName(dir.path()) + "/latin1-\xe9.pdf";
        QVERIFY(QFile::copy(m_letter, dir.filePath(QStringLiteral("plain.tmp"))));
        QCOMPARE(::rename(QFile::encodeName(dir.filePath(QStringLiteral("plain.tmp"))).constData(),
                          raw.constData()),
                 0);

        // "--" ends the options, so "-dash.pdf" is taken as a path rather than an option.
        QStringList arguments{QStringLiteral("--format=json"), QStringLiteral("--jobs=2"),
                              QStringLiteral("--")};
        for (const QString &name : names)
            arguments << dir.filePath(name);
        // The four files named, then the folder's five: nine records in all.
        arguments << dir.path(); // the folder adds all five, the one that is not UTF-8 among them
        const Run result = run(arguments);
        ::unlink(raw.constData());
        QCOMPARE(result.exitCode, 0);
        const QList<QJsonObject> objects = jsonLines(result.out);
        QCOMPARE(objects.size(), 9);
        // Even with two jobs, the first four records keep the order of the arguments.
        for (qsizetype i = 0; i < names.size(); ++i)
            QCOMPARE(objects.at(i).value(QStringLiteral("file")).toString(), names.at(i));
        // Each of the nine, the name that is not UTF-8 included, is a readable copy of the letter
        // with 5 words.
        for (const QJsonObject &object : objects) {
            QVERIFY(object.value(QStringLiteral("unreadable")).isNull());
            QCOMPARE(object.value(QStringLiteral("words")).toInt(), 5);
        }
    }

    void tableAndOutputFile() {
        // Without --format on standard output, the report is an aligned table holding only the
        // measures asked for.
        const Run table = run({QStringLiteral("--measures"), QStringLiteral("words,pages"),
                               QStringLiteral("letter.pdf")});
        QCOMPARE(table.exitCode, 0);
        const QList<QByteArray> lines = table.out.split('\n');
        QCOMPARE(lines.at(0), QByteArray("Filename        Pages  Words"));
        QCOMPARE(lines.at(1), QByteArray("letter.pdf          1      5"));
        // The total row names how many files it adds up.
        QCOMPARE(lines.at(3), QByteArray("Total (1 file)      1      5"));

        // The ".tsv" name chooses TSV; nothing goes to standard output, and with no --measures the
        // header lists every default measure.
        const QString output = m_fixtures.path(QStringLiteral("out.tsv"));
        const Run saved = run({QStringLiteral("--output"), output, QStringLiteral("letter.pdf")});
        QCOMPARE(saved.exitCode, 0);
        QVERIFY(saved.out.isEmpty());
        QFile file(output);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readLine(), QByteArray("Filename\tPages\tWords\tCharacters\tCharacters (with "
                                             "spaces)\tParagraphs\tLines\tUnreadable\n"));

        // "-" as output means standard output, not a file named "-".
        const Run toStdout = run({QStringLiteral("-o"), QStringLiteral("-"),
                                  QStringLiteral("--format=csv"), QStringLiteral("letter.pdf")});
        QCOMPARE(toStdout.exitCode, 0);
        QVERIFY(toStdout.out.startsWith("Filename,Pages,"));
        QVERIFY(!QFile::exists(m_fixtures.path(QStringLiteral("-"))));

        // A --format that agrees with the name's extension is accepted.
        const Run matching =
            run({QStringLiteral("--format=json"), QStringLiteral("-o"),
                 m_fixtures.path(QStringLiteral("out.json")), QStringLiteral("letter.pdf")});
        QCOMPARE(matching.exitCode, 0);
    }

    void helpAndVersion() {
        const Run help = run({QStringLiteral("--help")});
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.startsWith("Usage: tallywick-count [OPTION]... PATH...\n"));
        for (const char *option :
             {"--format=FORMAT", "--measures=LIST", "-j, --jobs=N", "--timeout=SECONDS",
              "--password-stdin", "-o, --output=FILE", "--files-from=FILE", "-0, --null",
              "-L, --follow", "-d, --max-depth=N", "-E, --exclude=GLOB", "--total", "--summary",
              "-h, --help", "--version", "Exit status:"})
            QVERIFY2(help.out.contains(option), option);
        // Every line of the help fits in 79 columns.
        for (const QByteArray &line : help.out.split('\n'))
            QVERIFY2(line.size() <= 79, line.constData());
        // -h gives exactly the same text as --help.
        QCOMPARE(run({QStringLiteral("-h")}).out, help.out);

        // --version wins over the path given and ends with status 0 without reading it.
        const Run version = run({QStringLiteral("--version"), QStringLiteral("a.pdf")});
        QCOMPARE(version.exitCode, 0);
        QVERIFY(version.out.startsWith("tallywick-count " TALLYWICK_VERSION "\n"));
    }

    // Every long option of --help can be completed in each shell.
    void completionsKnowEveryOption() {
        const QString help = QString::fromUtf8(run({QStringLiteral("--help")}).out);
        QStringList options;
        // Matches help lines that begin with two spaces and then either a short option and a comma
        // or four spaces, capturing the long option's name.
        const QRegularExpression longOption(QStringLiteral("^  (?:-\\S, |    )--([a-z0-9-]+)"),
                                            QRegularExpression::MultilineOption);
        for (auto it = longOption.globalMatch(help); it.hasNext();)
            options << it.next().captured(1);
        // Any new option changes this count, so the test fails until the completions and this
        // number are brought up to date.
        QCOMPARE(options.size(), 27);
        const QString bash =
            readSource(QStringLiteral("packaging/completions/tallywick-count.bash"));
        const QString zsh = readSource(QStringLiteral("packaging/completions/_tallywick-count"));
        const QString fish =
            readSource(QStringLiteral("packaging/completions/tallywick-count.fish"));
        for (const QString &option : std::as_const(options)) {
            QVERIFY2(bash.contains(QStringLiteral("--") + option), qPrintable(option));
            QVERIFY2(zsh.contains(QStringLiteral("--") + option), qPrintable(option));
            // fish lists a long option as "-l NAME " with a trailing space, so an option that is
            // only the start of another does not match.
            QVERIFY2(fish.contains(QStringLiteral("-l ") + option + QLatin1Char(' ')),
                     qPrintable(option));
        }
    }

    void listsOfPaths_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("list"); // written to list.txt
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("exitCode");
        // The length of 20 keeps the embedded NULs: 10 bytes, a NUL, 8 bytes and a NUL; scan.pdf
        // makes the status 1.
        QTest::newRow("NUL-separated on standard input")
            << QStringList{QStringLiteral("-0"), QStringLiteral("--files-from"),
                           QStringLiteral("-"), QStringLiteral("--format"), QStringLiteral("json")}
            << QByteArray("letter.pdf\0scan.pdf\0", 20) << QByteArray()
            << QStringList{QStringLiteral("letter.pdf"), QStringLiteral("scan.pdf")} << 1;
        // Listed paths follow the ones on the command line, empty lines are skipped, and a name
        // with a leading dash is a path.
        QTest::newRow("lines in a file, after the paths")
            << QStringList{QStringLiteral("--files-from=list.txt"), QStringLiteral("--format=json"),
                           QStringLiteral("letter.pdf")}
            << QByteArray() << QByteArray("letter.pdf\n\n-dash.pdf\n")
            << QStringList{QStringLiteral("letter.pdf"), QStringLiteral("letter.pdf"),
                           QStringLiteral("-dash.pdf")}
            << 0;
        // Length 13 is the 12-byte name plus its closing NUL; with --null, the newline inside it
        // is part of the name.
        QTest::newRow("a name with a line end in a NUL list")
            << QStringList{QStringLiteral("--null"), QStringLiteral("--files-from=list.txt"),
                           QStringLiteral("--format=json")}
            << QByteArray() << QByteArray("new\nline.pdf", 13)
            << QStringList{QStringLiteral("new\nline.pdf")} << 0;
        // An empty list names no file, so the run ends with status 1 and says no PDF was found.
        QTest::newRow("an empty list")
            << QStringList{QStringLiteral("--files-from=-"), QStringLiteral("--format=json")}
            << QByteArray() << QByteArray() << QStringList() << 1;
    }
    void listsOfPaths() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, list);
        QFETCH(QStringList, files);
        QFETCH(int, exitCode);
        // The odd names the lists refer to; QFile::copy does not overwrite, so they are made only
        // once.
        QFile::copy(m_letter, m_fixtures.path(QStringLiteral("-dash.pdf")));
        QFile::copy(m_letter, m_fixtures.path(QStringLiteral("new\nline.pdf")));
        // list.txt is written for every row, empty for the rows that read their list from standard
        // input.
        m_fixtures.raw(QStringLiteral("list.txt"), list);
        const Run result = run(arguments, input);
        QCOMPARE(result.exitCode, exitCode);
        QCOMPARE(jsonFiles(result.out), files);
        if (files.isEmpty())
            QVERIFY2(result.err.contains("no PDF file was found"), result.err.constData());
    }

    void listedNameThatIsNotUtf8() {
        QTemporaryDir dir;
        const QByteArray raw = QFile::encodeName(dir.path()) + "/caf\xe9.pdf";
        QVERIFY(QFile::copy(m_letter, dir.filePath(QStringLiteral("plain.tmp"))));
        QCOMPARE(::rename(QFile::encodeName(dir.filePath(QStringLiteral("plain.tmp"))).constData(),
                          raw.constData()),
                 0);
        // The raw bytes of the name reach the counter through a NUL-separated list on standard
        // input, and the file is found and counted.
        const Run result = run({QStringLiteral("-0"), QStringLiteral("--files-from=-"),
                                QStringLiteral("--format=json")},
                               raw + '\0');
        ::unlink(raw.constData());
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(jsonLines(result.out).size(), 1);
        QCOMPARE(jsonLines(result.out).first().value(QStringLiteral("words")).toInt(), 5);
    }

    void listThatCannotBeRead() {
        // A list that cannot be read is a usage error: status 2 and no report.
        const Run result = run({QStringLiteral("--files-from"), QStringLiteral("missing.txt")});
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.err.contains("cannot read the list missing.txt"), result.err.constData());
        QVERIFY(result.out.isEmpty());
    }

    void pdfOnStandardInput() {
        QFile letter(m_letter);
        QVERIFY(letter.open(QIODevice::ReadOnly));
        // "-" reads a PDF from standard input; its record has "-" as path and comes before the
        // file named after it.
        const Run result =
            run({QStringLiteral("--format=json"), QStringLiteral("-"), QStringLiteral("scan.pdf")},
                letter.readAll());
        QCOMPARE(result.exitCode, 1);
        const QList<QJsonObject> objects = jsonLines(result.out);
        QCOMPARE(objects.size(), 2);
        QCOMPARE(objects.at(0).value(QStringLiteral("path")).toString(), QStringLiteral("-"));
        QCOMPARE(objects.at(0).value(QStringLiteral("words")).toInt(), 5);
        QCOMPARE(objects.at(0).value(QStringLiteral("pages")).toInt(), 1);
        QVERIFY(objects.at(0).value(QStringLiteral("unreadable")).isNull());

        // Bytes that are not a PDF read through "-" give status 1 and appear as "-" in the summary
        // of unreadable files.
        const Run notPdf = run({QStringLiteral("-")}, "hello");
        QCOMPARE(notPdf.exitCode, 1);
        QVERIFY2(notPdf.err.contains("could not be read:\n-"), notPdf.err.constData());
    }

    // tree/top.pdf, tree/a/in.pdf, tree/a/deep/d.pdf and tree/a/loop -> tree.
    void walk_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("shown");
        const QString top = QStringLiteral("tree/top.pdf");
        const QString in = QStringLiteral("tree/a/in.pdf");
        const QString deep = QStringLiteral("tree/a/deep/d.pdf");
        // By default, the link tree/a/loop is not entered.
        QTest::newRow("links to folders are not followed")
            << QStringList{QStringLiteral("tree/a")} << QStringList{in, deep};
        // Through the link, only tree/top.pdf is new; tree/a is not walked a second time.
        QTest::newRow("--follow") << QStringList{QStringLiteral("--follow"),
                                                 QStringLiteral("tree/a")}
                                  << QStringList{in, deep, QStringLiteral("tree/a/loop/top.pdf")};
        // Starting at tree, the link leads back to a folder already walked, so no file shows
        // twice.
        QTest::newRow("-L meets the loop once")
            << QStringList{QStringLiteral("-L"), QStringLiteral("tree")}
            << QStringList{top, in, deep};
        // Depth 1 is the given folder alone; depth 2 adds one level below it.
        QTest::newRow("--max-depth 1") << QStringList{QStringLiteral("--max-depth"),
                                                      QStringLiteral("1"), QStringLiteral("tree")}
                                       << QStringList{top};
        QTest::newRow("-d2") << QStringList{QStringLiteral("-d2"), QStringLiteral("tree")}
                             << QStringList{top, in};
        // The glob matches the folder "deep", and nothing under it is counted.
        QTest::newRow("--exclude a folder")
            << QStringList{QStringLiteral("--exclude"), QStringLiteral("de?p"),
                           QStringLiteral("tree")}
            << QStringList{top, in};
        // Exclusions add up: the two patterns drop top.pdf and in.pdf, leaving d.pdf.
        QTest::newRow("--exclude files, twice")
            << QStringList{QStringLiteral("-E"), QStringLiteral("top.*"),
                           QStringLiteral("--exclude=in.*"), QStringLiteral("tree")}
            << QStringList{deep};
        // "*" drops everything found by the walk, but top.pdf, named on its own, is still counted,
        // and only once.
        QTest::newRow("a file given is never excluded")
            << QStringList{QStringLiteral("--exclude=*"), top, QStringLiteral("tree")}
            << QStringList{top};
    }
    void walk() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, shown);
        QTemporaryDir work;
        // Each row gets a fresh tree, so no row sees another's files.
        QVERIFY(QDir(work.path()).mkpath(QStringLiteral("tree/a/deep")));
        for (const QString &name : {QStringLiteral("tree/top.pdf"), QStringLiteral("tree/a/in.pdf"),
                                    QStringLiteral("tree/a/deep/d.pdf")})
            QVERIFY(QFile::copy(m_letter, work.filePath(name)));
        // The relative target ".." makes tree/a/loop lead back to tree.
        QVERIFY(QFile::link(QStringLiteral(".."), work.filePath(QStringLiteral("tree/a/loop"))));
        // TSV is asked for so that shownNames can read the first column.
        const Run result =
            runCounter(counterProgram(), QStringList{QStringLiteral("--format=tsv")} + arguments,
                       work.path(), m_tmp.path());
        QCOMPARE(shownNames(result.out), shown);
    }

    void totalsInMachineFormats() {
        const Run csv = run({QStringLiteral("--format=csv"), QStringLiteral("--total"),
                             QStringLiteral("--measures=pages"), QStringLiteral("letter.pdf"),
                             QStringLiteral("scan.pdf")});
        QCOMPARE(csv.exitCode, 1);
        // The scan still adds its 1 page to the total of 2, and the total row's Unreadable field
        // stays empty.
        QCOMPARE(csv.out, QByteArray("Filename,Pages,Unreadable\r\n"
                                     "letter.pdf,1,\r\n"
                                     "scan.pdf,1,no-text\r\n"
                                     "Total (2 files),2,\r\n"));
        // --summary leaves only the total object: 2 files, and 10 words from the same letter
        // counted twice.
        const Run summary = run({QStringLiteral("--format=json"), QStringLiteral("--summary"),
                                 QStringLiteral("letter.pdf"), QStringLiteral("letter.pdf")});
        QCOMPARE(summary.exitCode, 0);
        const QList<QJsonObject> objects = jsonLines(summary.out);
        QCOMPARE(objects.size(), 1);
        QVERIFY(objects.first().value(QStringLiteral("total")).toBool());
        QCOMPARE(objects.first().value(QStringLiteral("files")).toInt(), 2);
        QCOMPARE(objects.first().value(QStringLiteral("words")).toInt(), 10);
    }

    // "Keep the pump dry." twice in the first file and again in the second:
    // repeated within the one and across files in the other. A count kept
    // in the cache holds no sentences, so both files are read again.
    void repetitionsWithinAndAcrossFiles() {
        Watched watched;
        m_fixtures.text(QStringLiteral("pump.pdf"),
                        {QStringLiteral("Keep the pump dry.||Keep the pump dry.")});
        m_fixtures.text(QStringLiteral("pump2.pdf"),
                        {QStringLiteral("Keep the pump dry.||Open the valve slowly.")});
        // Waits until the new files' times are two seconds old, so their status data can be
        // trusted by the cache.
        QTest::qSleep(2100);
        const QStringList files{QStringLiteral("pump.pdf"), QStringLiteral("pump2.pdf")};
        const Run plain = run(QStringList{QStringLiteral("--format=json")} + files, {}, watched.env,
                              watched.program);
        QCOMPARE(watched.extracted(),
                 (QStringList{QStringLiteral("pump.pdf"), QStringLiteral("pump2.pdf")}));
        // Without --repetitions no record carries repetition figures.
        QVERIFY(!plain.out.contains("repetitions"));
        const Run counted =
            run(QStringList{QStringLiteral("--format=json"), QStringLiteral("--total"),
                            QStringLiteral("--repetitions")} +
                    files,
                {}, watched.env, watched.program);
        QCOMPARE(counted.exitCode, 0);
        QCOMPARE(watched.extracted(),
                 (QStringList{QStringLiteral("pump.pdf"), QStringLiteral("pump2.pdf")}));
        const QList<QJsonObject> objects = jsonLines(counted.out);
        QCOMPARE(objects.size(), 3);
        // Reads the five figures in a fixed order; -1 marks a missing key, so an absent figure is
        // never taken for zero.
        const auto figures = [&](qsizetype at) {
            const QJsonObject found =
                objects.at(at).value(QStringLiteral("repetitions")).toObject();
            QList<int> values;
            for (const char *key : {"segments", "repeatedSegments", "wordsWithinFile",
                                    "wordsAcrossFiles", "newWords"})
                values << found.value(QLatin1String(key)).toInt(-1);
            return values;
        };
        // Words: 4 + 4 + the form feed; 4 + 4 + the form feed.
        QCOMPARE(figures(0), (QList<int>{2, 1, 4, 0, 5}));
        // The second file's one repeated segment was first seen in the first file, so its 4 words
        // count across files; the total adds up both: 4 segments, 2 repeated, 4 within, 4 across
        // and 5 + 5 new words.
        QCOMPARE(figures(1), (QList<int>{2, 1, 0, 4, 5}));
        QCOMPARE(figures(2), (QList<int>{4, 2, 4, 4, 10}));
        const Run table =
            run(QStringList{QStringLiteral("--repetitions"), QStringLiteral("--measures=words")} +
                    files,
                {}, watched.env, watched.program);
        // In the table the repetition figures become columns after the measures asked for.
        QVERIFY(table.out.startsWith("Filename         Words  Segments  Repeated segments  Words "
                                     "repeated within file  Words repeated across files  New "
                                     "words\n"));
    }

    // Each file's units and price, and the job's price raised to the minimum:
    // "Dear reader|two words" is 5 words, 3 started units of 2 words, 1.50.
    void unitsAndPrices() {
        // "2:words" makes a unit of 2 words; the lowercase currency comes out as "EUR".
        const QStringList quote{QStringLiteral("--unit=2:words"), QStringLiteral("--rate=0.5"),
                                QStringLiteral("--currency=eur"), QStringLiteral("--minimum=5"),
                                QStringLiteral("--measures=words")};
        const Run csv =
            run(quote + QStringList{QStringLiteral("--format=csv"), QStringLiteral("--total"),
                                    QStringLiteral("letter.pdf"), QStringLiteral("letter.pdf")});
        QCOMPARE(csv.exitCode, 0);
        // Each file: 5 words make 3 started units at 0.5, which is 1.50; the total of 3.00 is
        // raised to the minimum of 5.00.
        QCOMPARE(csv.out, QByteArray("Filename,Words,Units (2 words),Price (EUR),Unreadable\r\n"
                                     "letter.pdf,5,3,1.50,\r\n"
                                     "letter.pdf,5,3,1.50,\r\n"
                                     "Total (2 files),10,6,5.00,\r\n"));
        // With --round=exact, units are not rounded up: 5 / 2 = 2.50 units, and 2.50 × 0.5 = 1.25.
        const Run exact =
            run(quote + QStringList{QStringLiteral("--round=exact"),
                                    QStringLiteral("--format=json"), QStringLiteral("letter.pdf")});
        QCOMPARE(exact.exitCode, 0);
        QVERIFY2(exact.out.contains("\"unit\":\"2:words\",\"units\":2.50,\"price\":1.25,"
                                    "\"currency\":\"EUR\",\"unreadable\":null,"),
                 exact.out.constData());
    }

    void noPdfFoundIsAnError() {
        QTemporaryDir empty;
        // An empty folder yields no PDF: status 1 and a message, yet the CSV header is still
        // written.
        const Run result = run({QStringLiteral("--format=csv"), empty.path()});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains("no PDF file was found"), result.err.constData());
        QCOMPARE(result.out, QByteArray("Filename,Pages,Words,Characters,Characters (with spaces),"
                                        "Paragraphs,Lines,Unreadable\r\n"));
    }

    // A signal kills the workers, removes the private folder and ends with 128 + its number.
    void signalsStopCleanly_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("waitingForStdin");
        // Each row's signal must give status 128 plus its number; only SIGPIPE ends without a
        // message.
        QTest::newRow("SIGTERM while counting") << int(SIGTERM) << false;
        QTest::newRow("SIGINT while counting") << int(SIGINT) << false;
        QTest::newRow("SIGHUP while counting") << int(SIGHUP) << false;
        QTest::newRow("SIGQUIT while counting") << int(SIGQUIT) << false;
        QTest::newRow("SIGPIPE while counting, quietly") << int(SIGPIPE) << false;
        QTest::newRow("SIGTERM while reading a PDF from standard input") << int(SIGTERM) << true;
    }
    void signalsStopCleanly() {
        QFETCH(int, signal);
        QFETCH(bool, waitingForStdin);
        QTemporaryDir programs;
        // The fake worker hangs, so the run is still going when the signal arrives.
        QProcessEnvironment env = fakeWorkerMode(QStringLiteral("hang"));
        // TMPDIR is m_tmp, so cleanup verifies that the signal removed the private folder.
        env.insert(QStringLiteral("TMPDIR"), m_tmp.path());
        QProcess counter;
        counter.setProcessEnvironment(env);
        counter.setWorkingDirectory(m_fixtures.dir());
        counter.start(counterBeside(programs, fakeWorkerPath()),
                      {QStringLiteral("--no-cache"),
                       waitingForStdin ? QStringLiteral("-") : QStringLiteral("letter.pdf"),
                       QStringLiteral("scan.pdf")});
        QVERIFY(counter.waitForStarted());
        // Only a PDF header is written and standard input stays open, so the counter is still
        // reading it; the private folder appearing shows the run has started.
        if (waitingForStdin) {
            counter.write("%PDF-1.4\n");
            QTRY_VERIFY_WITH_TIMEOUT(
                !QDir(m_tmp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty(), 20000);
        } else {
            // Otherwise the signal waits until a worker started from the copy's folder is running.
            QTRY_VERIFY_WITH_TIMEOUT(!workersFrom(programs.path()).isEmpty(), 20000);
        }
        QCOMPARE(::kill(static_cast<pid_t>(counter.processId()), signal), 0);
        QVERIFY(counter.waitForFinished(20000));
        // A normal exit with 128 plus the signal number shows the counter handled the signal
        // instead of being killed by it.
        QCOMPARE(counter.exitStatus(), QProcess::NormalExit);
        QCOMPARE(counter.exitCode(), 128 + signal);
        QVERIFY(counter.readAllStandardOutput().isEmpty());
        QCOMPARE(counter.readAllStandardError().contains("interrupted"), signal != SIGPIPE);
        // Within five seconds no worker of this counter is left.
        QTRY_COMPARE_WITH_TIMEOUT(workersFrom(programs.path()), QStringList(), 5000);
    }

    // A huge file (sparse here, so that it costs no disk) is hashed and read
    // by a worker, never by the counter itself: a signal ends the run at
    // once, with the cache as without it, and the rows before it are out.
    void signalsStopTheReadingOfAHugeFile_data() {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("count cache") << QStringList();
        QTest::newRow("no cache") << QStringList{QStringLiteral("--no-cache")};
    }
    void signalsStopTheReadingOfAHugeFile() {
        QFETCH(QStringList, options);
        Watched watched;
        const QString huge = m_fixtures.path(QStringLiteral("huge.pdf"));
        {
            QFile file(huge);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("%PDF-1.4\n");
            // resize extends the file without writing, so the 40 << 30 = 42,949,672,960 bytes take
            // no disk space.
            QVERIFY(file.resize(qint64(40) << 30));
        }
        // Removes the huge file however the test ends, failure included.
        const auto removeHuge = qScopeGuard([&huge] { QFile::remove(huge); });
        QProcess counter;
        watched.env.insert(QStringLiteral("TMPDIR"), m_tmp.path());
        counter.setProcessEnvironment(watched.env);
        counter.setWorkingDirectory(m_fixtures.dir());
        // One job, so letter.pdf is counted first and huge.pdf is being read when the signal
        // comes.
        counter.start(counterProgram(), options + QStringList{QStringLiteral("--format=json"),
                                                              QStringLiteral("--jobs=1"),
                                                              QStringLiteral("letter.pdf"),
                                                              QStringLiteral("huge.pdf")});
        QVERIFY(counter.waitForStarted());
        QByteArray out;
        // Reads until the first record is complete.
        while (!out.contains('\n') && counter.waitForReadyRead(20000))
            out += counter.readAllStandardOutput();
        QCOMPARE(jsonFiles(out), QStringList{QStringLiteral("letter.pdf")});
        // The counter is still busy with huge.pdf, which it cannot finish in the time allowed.
        QCOMPARE(counter.state(), QProcess::Running);
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        QCOMPARE(::kill(static_cast<pid_t>(counter.processId()), SIGINT), 0);
        QVERIFY(counter.waitForFinished(20000));
        QCOMPARE(counter.exitCode(), 128 + SIGINT);
        // Far less than the minutes a pass over the file takes.
        QVERIFY2(sinceSignal.elapsed() < 5000, qPrintable(QString::number(sinceSignal.elapsed())));
    }

    // Killed outright, the counter cannot stop its workers: they end by themselves.
    void workersDieWithTheCounter() {
        QTemporaryDir programs;
        QTemporaryDir temporary; // a killed counter leaves its private folder behind
        QProcessEnvironment env = fakeWorkerMode(QStringLiteral("hang"));
        env.insert(QStringLiteral("TMPDIR"), temporary.path());
        QProcess counter;
        counter.setProcessEnvironment(env);
        counter.setWorkingDirectory(m_fixtures.dir());
        counter.start(counterBeside(programs, fakeWorkerPath()),
                      {QStringLiteral("--no-cache"), QStringLiteral("--jobs=2"),
                       QStringLiteral("letter.pdf"), QStringLiteral("scan.pdf")});
        QVERIFY(counter.waitForStarted());
        // With two jobs, both workers must be running before the kill.
        QTRY_COMPARE_WITH_TIMEOUT(workersFrom(programs.path()).size(), 2, 20000);
        // kill sends SIGKILL, so the counter can neither stop its workers nor remove its private
        // folder.
        counter.kill();
        QVERIFY(counter.waitForFinished(20000));
        // The workers must end within five seconds with no help from the counter.
        QTRY_COMPARE_WITH_TIMEOUT(workersFrom(programs.path()), QStringList(), 5000);
    }

    // A file is extracted once, and never again while it is unchanged: a
    // second run and a path listed twice take the counts of the first
    // extraction, each under its own name, and so does a copy once it is
    // known by its own status data.
    void countsComeFromTheCache() {
        Watched watched;
        QVERIFY(QFile::copy(m_letter, m_fixtures.path(QStringLiteral("copy.pdf"))));
        // Status data stand for a file's content only once its times are
        // two seconds old.
        QTest::qSleep(2100);
        const QStringList arguments{QStringLiteral("--format=json"), QStringLiteral("letter.pdf"),
                                    QStringLiteral("scan.pdf"), QStringLiteral("copy.pdf"),
                                    QStringLiteral("letter.pdf")};
        const Run first = run(arguments, {}, watched.env, watched.program);
        QCOMPARE(first.exitCode, 1);
        // The three distinct paths are each read once, even though letter.pdf is listed twice.
        QCOMPARE(watched.extracted(),
                 (QStringList{QStringLiteral("copy.pdf"), QStringLiteral("letter.pdf"),
                              QStringLiteral("scan.pdf")}));
        // The records still follow the input, duplicate included.
        QCOMPARE(jsonFiles(first.out),
                 (QStringList{QStringLiteral("letter.pdf"), QStringLiteral("scan.pdf"),
                              QStringLiteral("copy.pdf"), QStringLiteral("letter.pdf")}));
        const QList<QJsonObject> objects = jsonLines(first.out);
        QCOMPARE(objects.at(0).value(QStringLiteral("words")).toInt(), 5);
        QCOMPARE(objects.at(1).value(QStringLiteral("unreadable")).toString(),
                 QStringLiteral("no-text"));
        // The copy's record carries its own path, with the same counts as the letter.
        QCOMPARE(objects.at(2).value(QStringLiteral("path")).toString(),
                 m_fixtures.path(QStringLiteral("copy.pdf")));
        for (const QString &key : {QStringLiteral("pages"), QStringLiteral("words"),
                                   QStringLiteral("characters"), QStringLiteral("lines")})
            QCOMPARE(objects.at(2).value(key), objects.at(0).value(key));

        // The second run reads nothing, and its output, standard error and status are identical to
        // the first run's.
        const Run again = run(arguments, {}, watched.env, watched.program);
        QCOMPARE(watched.extracted(), QStringList());
        QCOMPARE(again.out, first.out);
        QCOMPARE(again.err, first.err);
        QCOMPARE(again.exitCode, 1);
        // The cache is a database under XDG_CACHE_HOME.
        QVERIFY(QFileInfo::exists(watched.cacheHome() +
                                  QStringLiteral("/Marbleton/Tallywick/counts.sqlite")));

        // Only the measures asked for, from the same stored counts.
        const Run words = run({QStringLiteral("--format=csv"), QStringLiteral("--measures=words"),
                               QStringLiteral("copy.pdf")},
                              {}, watched.env, watched.program);
        // A narrower set of measures is served from the stored counts without reading the file
        // again.
        QCOMPARE(watched.extracted(), QStringList());
        QCOMPARE(words.out, QByteArray("Filename,Words,Unreadable\r\ncopy.pdf,5,\r\n"));
        QFile::remove(m_fixtures.path(QStringLiteral("copy.pdf")));
    }

    // A document with a scanned page: named on standard error without OCR,
    // read with it; the cache never serves a result read one way to a run
    // of the other.
    void scannedPagesAndTheCache() {
        Watched watched;
        // Two pages: page 1 of the letter, then page 1 of a scanned copy of another document, so
        // one page has text and one has none.
        const QString mixed =
            m_fixtures.joined(QStringLiteral("mixedscan.pdf"),
                              {{m_letter, QStringLiteral("1")},
                               {m_fixtures.scanned(m_fixtures.made(QStringLiteral("letter"),
                                                                   QStringLiteral("business.pdf")),
                                                   1, QStringLiteral("businessscan.pdf")),
                                QStringLiteral("1")}});
        // Status data stand for a file's content once its times are two
        // seconds old.
        QTest::qSleep(2100);
        const QStringList plain{QStringLiteral("--format=json"), QStringLiteral("mixedscan.pdf")};
        const QStringList ocr = plain + QStringList{QStringLiteral("--ocr=eng")};
        // Packs pagesWithoutText, pagesWithoutTextList and ocrPages into one string.
        const auto pages = [](const Run &result) {
            const QJsonObject object = jsonLines(result.out).first();
            return QStringLiteral("%1 %2 %3")
                .arg(object.value(QStringLiteral("pagesWithoutText")).toInt())
                .arg(object.value(QStringLiteral("pagesWithoutTextList")).toString())
                .arg(object.value(QStringLiteral("ocrPages")).toInt());
        };
        // Without, with, with, without: the first two runs read the file, and the last two must be
        // served by the cache, each with what its own kind of run stored.
        const QStringList runs{QStringLiteral("without"), QStringLiteral("with"),
                               QStringLiteral("with"), QStringLiteral("without")};
        QList<Run> first;
        for (qsizetype i = 0; i < runs.size(); ++i) {
            const bool withOcr = runs.at(i) == QLatin1String("with");
            const Run result = run(withOcr ? ocr : plain, {}, watched.env, watched.program);
            QCOMPARE(result.exitCode, 0);
            // Each way is read once, then found in the cache.
            QCOMPARE(watched.extracted(),
                     i < 2 ? QStringList{QStringLiteral("mixedscan.pdf")} : QStringList());
            // Without OCR, "1 2 0" means one page without text, page 2, no OCR; with OCR, "0  1"
            // means none, an empty list and one page read by OCR.
            QCOMPARE(pages(result), withOcr ? QStringLiteral("0  1") : QStringLiteral("1 2 0"));
            QCOMPARE(result.err, withOcr ? QByteArray()
                                         : QByteArray("tallywick-count: mixedscan.pdf: 1 of 2 "
                                                      "pages has no text (scanned image?)\n"));
            // The first run of each kind is kept, and the later run of the same kind must match
            // its output exactly.
            if (i < 2)
                first << result;
            else
                QCOMPARE(result.out, first.at(withOcr ? 1 : 0).out);
        }
        const Run csv = run({QStringLiteral("--format=csv"), QStringLiteral("-o"),
                             m_fixtures.path(QStringLiteral("mixed.csv")), mixed},
                            {}, watched.env, watched.program);
        QCOMPARE(csv.exitCode, 0);
        QFile written(m_fixtures.path(QStringLiteral("mixed.csv")));
        QVERIFY(written.open(QIODevice::ReadOnly));
        // Because this file has a page without text, the CSV header gains a "Pages without text"
        // column.
        QVERIFY(written.readAll().startsWith(
            "Filename,Pages,Words,Characters,Characters (with spaces),Paragraphs,Lines,"
            "Unreadable,Pages without text\r\n"));
    }

    void fileReplacedInPlaceIsCountedAfresh() {
        Watched watched;
        const QString report = m_fixtures.made(QStringLiteral("report"), QStringLiteral("r.pdf"));
        const QString changing = m_fixtures.path(QStringLiteral("changing.pdf"));
        QVERIFY(QFile::copy(m_letter, changing));
        const QStringList arguments{QStringLiteral("--format=json"), changing};
        QCOMPARE(jsonLines(run(arguments, {}, watched.env, watched.program).out)
                     .first()
                     .value(QStringLiteral("words")),
                 5);
        QCOMPARE(watched.extracted(), QStringList{QStringLiteral("changing.pdf")});

        QFile source(report), target(changing);
        QVERIFY(source.open(QIODevice::ReadOnly));
        // The same path is overwritten with other content, so its status data change while its
        // name stays.
        QVERIFY(target.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(target.write(source.readAll()) == source.size());
        target.close();

        const QJsonObject counted =
            jsonLines(run(arguments, {}, watched.env, watched.program).out).first();
        // The changed file is read again rather than served from the cache.
        QCOMPARE(watched.extracted(), QStringList{QStringLiteral("changing.pdf")});
        // The expected record comes from counting the report directly without the cache, with the
        // path and name set to the replaced file's.
        QJsonObject expected =
            jsonLines(
                run({QStringLiteral("--format=json"), QStringLiteral("--no-cache"), report}).out)
                .first();
        expected.insert(QStringLiteral("path"), changing);
        expected.insert(QStringLiteral("file"), QStringLiteral("changing.pdf"));
        QCOMPARE(counted, expected);
        // The report has more than 5 words, which rules out the letter's stored count.
        QVERIFY(counted.value(QStringLiteral("words")).toInt() > 5);
        QFile::remove(changing);
    }

    void noCacheNeitherReadsNorWrites() {
        Watched watched;
        const QStringList noCache{QStringLiteral("--no-cache"), QStringLiteral("letter.pdf")};
        QCOMPARE(run(noCache, {}, watched.env, watched.program).exitCode, 0);
        // --no-cache creates no cache at all, not even its folder.
        QVERIFY(!QFileInfo::exists(watched.cacheHome()));
        QCOMPARE(run({QStringLiteral("letter.pdf")}, {}, watched.env, watched.program).exitCode, 0);
        // Both runs read the file: the --no-cache one, and the cached run finding an empty cache.
        QCOMPARE(watched.extracted().size(), 2);
        QCOMPARE(run(noCache, {}, watched.env, watched.program).exitCode, 0);
        // The cache now holds letter.pdf, but --no-cache reads it again.
        QCOMPARE(watched.extracted(), QStringList{QStringLiteral("letter.pdf")});
    }

    // What a document shows depends on its password, so neither a protected
    // file nor any file counted with a password is kept or looked up.
    void passwordsKeepFilesOutOfTheCache() {
        Watched watched;
        QCOMPARE(run({QStringLiteral("letter.pdf")}, {}, watched.env, watched.program).exitCode, 0);
        QCOMPARE(watched.extracted(), QStringList{QStringLiteral("letter.pdf")});
        // The second round checks that the first one stored nothing for the locked file.
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(run({QStringLiteral("locked.pdf")}, {}, watched.env, watched.program).exitCode,
                     1);
            QCOMPARE(watched.extracted(), QStringList{QStringLiteral("locked.pdf")});
            QCOMPARE(run({QStringLiteral("--password-stdin"), QStringLiteral("locked.pdf")},
                         "wrong\n", watched.env, watched.program)
                         .exitCode,
                     1);
            QCOMPARE(watched.extracted(), QStringList{QStringLiteral("locked.pdf")});
            QCOMPARE(run({QStringLiteral("--password-stdin"), QStringLiteral("--format=json"),
                          QStringLiteral("locked.pdf"), QStringLiteral("letter.pdf")},
                         "pw\n", watched.env, watched.program)
                         .exitCode,
                     0);
            // With a password given, even letter.pdf, which is cached, is read again.
            QCOMPARE(watched.extracted(),
                     (QStringList{QStringLiteral("letter.pdf"), QStringLiteral("locked.pdf")}));
        }
    }

    // On a terminal the progress line on standard error gives way to each
    // record streamed to standard output: the terminal shows the report as it
    // would be written to a file.
    void progressLineGivesWayToRecords_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("csv") << QStringLiteral("csv");
        QTest::newRow("json") << QStringLiteral("json");
    }
    void progressLineGivesWayToRecords() {
        QFETCH(QString, format);
        const QStringList arguments{QStringLiteral("--format"),   format,
                                    QStringLiteral("--no-cache"), QStringLiteral("--jobs=1"),
                                    QStringLiteral("--total"),    QStringLiteral("letter.pdf"),
                                    QStringLiteral("scan.pdf"),   QStringLiteral("letter.pdf")};
        // Through pipes there is no progress line; this run gives the text the terminal must end
        // up showing.
        const Run plain = run(arguments);
        QCOMPARE(plain.exitCode, 1);
        QVERIFY(plain.err.contains("scan.pdf  - text unreadable"));

        // Python's pty module runs the counter with a terminal as all three
        // standard streams and copies what it writes there to its own output.
        QProcess terminal;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), m_tmp.path());
        terminal.setProcessEnvironment(env);
        terminal.setWorkingDirectory(m_fixtures.dir());
        // pty.spawn returns a wait status, and shifting it right by 8 gives the counter's exit
        // status.
        terminal.start(QStringLiteral("python3"),
                       QStringList{QStringLiteral("-c"),
                                   QStringLiteral("import pty, sys\n"
                                                  "sys.exit(pty.spawn(sys.argv[1:]) >> 8)"),
                                   counterProgram()} +
                           arguments);
        QVERIFY(terminal.waitForStarted());
        // Closing the channel leaves the counter no input to wait for.
        terminal.closeWriteChannel();
        QVERIFY(terminal.waitForFinished(120000));
        QCOMPARE(terminal.exitCode(), 1);
        const QByteArray screen = terminal.readAllStandardOutput();
        // The progress line, such as "2 of 3", must have been shown.
        QVERIFY2(screen.contains(" of 3  "), screen.constData());

        // What stays on each line once "\r\033[K" has cleared it.
        QList<QByteArray> shown;
        // The terminal ends lines with "\r\n", CSV's lines with "\r\r\n".
        for (QByteArray line : screen.split('\n')) {
            // Drops every trailing CR, so both CSV's "\r\r\n" and the terminal's "\r\n" leave bare
            // text.
            while (line.endsWith('\r'))
                line.chop(1);
            // "\r\033[K" is 4 bytes: return to the line's start and erase it, so only what follows
            // the last one stays on screen.
            if (const qsizetype cleared = line.lastIndexOf("\r\033[K"); cleared >= 0)
                line = line.mid(cleared + 4);
            if (!line.isEmpty())
                shown << line;
        }
        QList<QByteArray> expected;
        // Standard output's lines then standard error's: on screen, the records come first and the
        // summary of unreadable files last.
        for (QByteArray line : plain.out.split('\n') + plain.err.split('\n')) {
            if (line.endsWith('\r'))
                line.chop(1);
            if (!line.isEmpty())
                expected << line;
        }
        QCOMPARE(shown, expected);
    }

    // Each record goes out as soon as it and those before it are counted:
    // here the second file never finishes.
    void recordsAreWrittenAsTheyAreCounted_data() {
        QTest::addColumn<QString>("format");
        // The start of the output that must appear while the second file is still being read.
        QTest::addColumn<QByteArray>("firstLines");
        QTest::newRow("json") << QStringLiteral("json") << QByteArray("{\"path\":");
        QTest::newRow("csv") << QStringLiteral("csv")
                             << QByteArray(
                                    "Filename,Pages,Words,Characters,Characters (with "
                                    "spaces),Paragraphs,Lines,Unreadable\r\nletter.pdf,1,5,");
        QTest::newRow("tsv") << QStringLiteral("tsv")
                             << QByteArray("Filename\tPages\tWords\tCharacters\tCharacters "
                                           "(with spaces)\tParagraphs\tLines\tUnreadable\n"
                                           "letter.pdf\t1\t5\t");
    }
    void recordsAreWrittenAsTheyAreCounted() {
        QFETCH(QString, format);
        QFETCH(QByteArray, firstLines);
        // The fake worker hangs on stuck.pdf, so the second record never comes.
        Watched watched(QStringLiteral("stuck.pdf"));
        QVERIFY(QFile::copy(m_image, m_fixtures.path(QStringLiteral("stuck.pdf"))));
        watched.env.insert(QStringLiteral("TMPDIR"), m_tmp.path());
        QProcess counter;
        counter.setProcessEnvironment(watched.env);
        counter.setWorkingDirectory(m_fixtures.dir());
        counter.start(watched.program,
                      {QStringLiteral("--format"), format, QStringLiteral("--no-cache"),
                       QStringLiteral("letter.pdf"), QStringLiteral("stuck.pdf")});
        QVERIFY(counter.waitForStarted());
        QByteArray out;
        const QDeadlineTimer deadline(60000);
        // Waits for one line more than firstLines holds: 1 for JSON, whose prefix has no newline,
        // and 2 for CSV and TSV.
        while (out.count('\n') < firstLines.count('\n') + 1 &&
               counter.state() == QProcess::Running && !deadline.hasExpired()) {
            counter.waitForReadyRead(20000);
            out += counter.readAllStandardOutput();
        }
        // The counter is still running, so what came out was written before the run ended.
        QCOMPARE(counter.state(), QProcess::Running);
        QVERIFY2(out.startsWith(firstLines), out.constData());
        if (format == QLatin1String("json"))
            QCOMPARE(jsonFiles(out), QStringList{QStringLiteral("letter.pdf")});

        QCOMPARE(::kill(static_cast<pid_t>(counter.processId()), SIGTERM), 0);
        QVERIFY(counter.waitForFinished(20000));
        QCOMPARE(counter.exitCode(), 128 + SIGTERM);
        // The interruption is reported, and nothing more is written to standard output after the
        // signal.
        QVERIFY(counter.readAllStandardError().contains("interrupted; the report is incomplete"));
        QVERIFY(counter.readAllStandardOutput().isEmpty());
        QFile::remove(m_fixtures.path(QStringLiteral("stuck.pdf")));
    }
};

// QTEST_GUILESS_MAIN builds a QCoreApplication without a GUI and runs every private slot of
// TestCli.
QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
