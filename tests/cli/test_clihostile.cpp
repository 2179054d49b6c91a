// SPDX-License-Identifier: GPL-3.0-or-later
#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

// tallywick-count against what a hostile folder, a broken pipe, a full disk
// or a terminal does to it: every failure is said, nothing is replaced that
// is not a regular file, and no name can steer the terminal.
class TestCliHostile : public QObject {
    Q_OBJECT
private:
    using Run = CounterRun;

    Fixtures m_fixtures;
    QString m_letter, m_image;
    // cleanup compares this folder's entries with an empty list after every test function and row,
    // so a run that leaves a temporary file or folder behind fails the test that caused it.
    QTemporaryDir m_tmp; // TMPDIR of every run: must stay empty

    // The usual run has the fixture folder as working directory, m_tmp as TMPDIR and optional
    // bytes on standard input; the result carries exit code, standard output and standard error.
    Run run(const QStringList &arguments, const QByteArray &input = {}) {
        return runCounter(counterProgram(), arguments, m_fixtures.dir(), m_tmp.path(), input);
    }

    // A run whose standard output is what `setUp` makes of descriptor 1 in
    // the child.
    Run runWithOutput(const QStringList &arguments, const std::function<void()> &setUp) {
        // The process is built here because the child modifier has to act on descriptor 1. setUp
        // runs in the child after fork and before exec, so it changes only the child's standard
        // output.
        QProcess counter;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), m_tmp.path());
        counter.setProcessEnvironment(env);
        counter.setWorkingDirectory(m_fixtures.dir());
        counter.setChildProcessModifier(setUp);
        counter.start(counterProgram(), arguments);
        // qFatal stops the whole test binary, not just this row, when the run has not ended within
        // two minutes.
        if (!counter.waitForFinished(120000))
            qFatal("tallywick-count did not finish");
        // A run that a signal ends reports -1, so an expected code such as 141 can only be met by
        // a normal exit with that code. Output stays empty because descriptor 1 no longer leads
        // back to QProcess.
        return {counter.exitStatus() == QProcess::NormalExit ? counter.exitCode() : -1,
                QByteArray(), counter.readAllStandardError()};
    }

    // lstat rather than stat, so a symbolic link reports S_IFLNK and not the type of what it
    // names. A path that cannot be examined gives 0, which matches no type the tests compare with.
    static mode_t typeOf(const QString &path) {
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & S_IFMT)
                                                                        : 0;
    }

    // A device of the test's own where root may make one, so that a fault
    // cannot replace one that the system uses; anyone else cannot replace
    // the system's.
    static QString characterDevice(const QString &folder, unsigned int minor,
                                   const QString &system) {
        const QString node = folder + QStringLiteral("/device");
        // Only an effective user id of 0 tries mknod. If mknod fails, the system path is returned
        // as well, so callers tell the cases apart by whether the result lies inside their folder.
        if (::geteuid() == 0 &&
            ::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0600, makedev(1, minor)) == 0)
            return node;
        return system;
    }

private slots:
    void initTestCase() {
        // This text fixture is counted in most tests and encrypted in
        // passwordFromTerminalIsNotEchoed.
        m_letter = m_fixtures.text(QStringLiteral("letter.pdf"),
                                   {QStringLiteral("Dear reader|two words")});
        // Copies of this file are reported as text unreadable and no-text in hostileNames.
        m_image = m_fixtures.image(QStringLiteral("scan.pdf"));
    }

    void cleanup() {
        QCOMPARE(QDir(m_tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // --output through a symbolic link: the file it names is written, and a
    // device stays a device.
    void outputThroughLinks_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // kind picks the link's target. An empty message is contained in any stderr, so rows with
        // an empty message check only the exit code.
        QTest::newRow("link to a file") << QStringLiteral("file") << 0 << QString();
        QTest::newRow("link to a device") << QStringLiteral("null") << 0 << QString();
        // Writes to the full device fail with ENOSPC. The message is matched as a substring, so
        // the folder in front of /out.csv may differ.
        QTest::newRow("link to a full device")
            << QStringLiteral("full") << 2
            << QStringLiteral("/out.csv: No space left on device. Choose another file or folder.");
        QTest::newRow("FIFO") << QStringLiteral("fifo") << 0 << QString();
    }
    void outputThroughLinks() {
        QFETCH(QString, kind);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        // Each row gets its own folder, so the entry count at the end sees only this row's files.
        QTemporaryDir work;
        const QString link = work.filePath(QStringLiteral("out.csv"));
        QString target = work.filePath(QStringLiteral("real.csv"));
        // For null and full the target may be the system device outside work; the final count
        // allows for that.
        if (kind == QLatin1String("null"))
            target = characterDevice(work.path(), 3, QStringLiteral("/dev/null"));
        if (kind == QLatin1String("full"))
            target = characterDevice(work.path(), 7, QStringLiteral("/dev/full"));
        QByteArray received;
        std::thread reader;
        // Opening a FIFO for writing blocks until a reader opens it, so the reader thread starts
        // before the run. It reads until end of file, which comes when the program closes its end.
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
            reader = std::thread([&] {
                const int fd = ::open(QFile::encodeName(target).constData(), O_RDONLY);
                char buffer[4096];
                ssize_t got = 0;
                while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
                    received.append(buffer, got);
                ::close(fd);
            });
        } else if (kind == QLatin1String("file")) {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            // Old content lets the later comparison show that the file was replaced in full, not
            // appended to.
            old.write("old\n");
        }
        QVERIFY(QFile::link(target, link));

        const Run result = run({QStringLiteral("--output"), link,
                                QStringLiteral("--measures=words"), QStringLiteral("letter.pdf")});
        // Joining before received is read makes the data complete and ends the thread's use of it.
        if (reader.joinable())
            reader.join();
        QCOMPARE(result.exitCode, exitCode);
        QVERIFY2(result.err.contains(message.toUtf8()), result.err.constData());
        // The link is still a link: the program wrote through it instead of putting a new file in
        // its place.
        QCOMPARE(typeOf(link), mode_t(S_IFLNK));
        const QByteArray csv = "Filename,Words,Unreadable\r\nletter.pdf,5,\r\n";
        if (kind == QLatin1String("file")) {
            QFile written(target);
            QVERIFY(written.open(QIODevice::ReadOnly));
            QCOMPARE(written.readAll(), csv);
        }
        if (kind == QLatin1String("fifo"))
            QCOMPARE(received, csv);
        // A device stays a character device, and is not replaced by a regular file.
        if (kind == QLatin1String("null") || kind == QLatin1String("full"))
            QCOMPARE(typeOf(target), mode_t(S_IFCHR));
        // QDir::System also lists links, devices and FIFOs. With a target inside work the link and
        // its target make 2; with a system device only the link makes 1. Any extra entry is
        // something the run left behind.
        QCOMPARE(QDir(work.path())
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                     .size(),
                 target.startsWith(work.path()) ? 2 : 1);
    }

    // A FIFO that nobody reads does not hold the program against Ctrl+C.
    void fifoWithoutReaderCanBeInterrupted() {
#ifndef __x86_64__
        // QSKIP returns from the function, so the system call check below runs only on x86-64.
        QSKIP("the wait is recognised by x86-64 system call numbers");
#endif
        QTemporaryDir work;
        const QString fifo = work.filePath(QStringLiteral("out.csv"));
        // No one opens this FIFO for reading, so the program cannot finish opening it for writing.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QProcess counter;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), m_tmp.path());
        counter.setProcessEnvironment(env);
        counter.setWorkingDirectory(m_fixtures.dir());
        counter.start(counterProgram(), {QStringLiteral("-o"), fifo, QStringLiteral("letter.pdf")});
        QVERIFY(counter.waitForStarted());
        const qint64 pid = counter.processId();
        QVERIFY(pid > 0);
        // Waiting for a reader, the program sleeps between tries
        // (clock_nanosleep or nanosleep); nothing else in it sleeps.
        const auto sleeping = [pid] {
            // The first field of /proc/<pid>/syscall is the number of the call the process is in.
            // A file that cannot be opened gives false, and the check is tried again.
            QFile call(QStringLiteral("/proc/%1/syscall").arg(pid));
            if (!call.open(QIODevice::ReadOnly))
                return false;
            const QByteArray number = call.readAll().split(' ').first();
            // These are the two sleeping calls named above, on x86-64.
            return number == "230" || number == "35";
        };
        // SIGINT is sent only once the program is in its wait loop, so the test covers
        // interrupting that loop and not start-up.
        QTRY_VERIFY_WITH_TIMEOUT(sleeping(), 30000);
        QCOMPARE(::kill(static_cast<pid_t>(pid), SIGINT), 0);
        QVERIFY(counter.waitForFinished(20000));
        // 130 is 128 plus the number of SIGINT, the usual status for a run ended by Ctrl+C.
        QCOMPARE(counter.exitCode(), 130);
        QVERIFY(counter.readAllStandardError().contains("interrupted"));
        // The FIFO is still a FIFO: the interrupted program has not removed or replaced it.
        QCOMPARE(typeOf(fifo), mode_t(S_IFIFO));
    }

    // A report that cannot be delivered on standard output is said on stderr
    // and ends with 2; a reader that went away ends the run quietly, as the
    // usual tools end.
    void standardOutputThatFails_data() {
        QTest::addColumn<QString>("kind");
        // arguments vary, so that the table report, JSON written record by record and the help
        // text are each checked.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("err");
        const QStringList count{QStringLiteral("letter.pdf")};
        QTest::newRow("full") << QStringLiteral("full") << count << 2
                              << QByteArray("tallywick-count: cannot write the results to "
                                            "standard output: No space left on device\n");
        QTest::newRow("closed") << QStringLiteral("closed") << count << 2
                                << QByteArray("tallywick-count: cannot write the results to "
                                              "standard output: Bad file descriptor\n");
        // Exit 141 with nothing on stderr is a normal exit, because runWithOutput reports -1 for a
        // run a signal ends.
        QTest::newRow("reader gone") << QStringLiteral("gone") << count << 141 << QByteArray();
        // The same file twice with --no-cache gives two records, so the failure can come after a
        // record has already been written.
        const QStringList streamed{QStringLiteral("--format=json"), QStringLiteral("--no-cache"),
                                   QStringLiteral("letter.pdf"), QStringLiteral("letter.pdf")};
        QTest::newRow("full, record by record")
            << QStringLiteral("full") << streamed << 2
            << QByteArray("tallywick-count: cannot write the results to standard output: No "
                          "space left on device\n");
        QTest::newRow("reader gone, record by record")
            << QStringLiteral("gone") << streamed << 141 << QByteArray();
        // Help output has its own message, without "the results".
        QTest::newRow("help to a full device")
            << QStringLiteral("full") << QStringList{QStringLiteral("--help")} << 2
            << QByteArray("tallywick-count: cannot write to standard output: No space left on "
                          "device\n");
        QTest::newRow("help to a reader gone")
            << QStringLiteral("gone") << QStringList{QStringLiteral("--help")} << 141
            << QByteArray();
    }
    void standardOutputThatFails() {
        QFETCH(QString, kind);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, err);
        QTemporaryDir work;
        // The path is encoded in the parent. The child modifier captures it by reference, which
        // stays valid because runWithOutput waits for the child.
        const QString full = characterDevice(work.path(), 7, QStringLiteral("/dev/full"));
        const QByteArray fullPath = QFile::encodeName(full);
        const Run result = runWithOutput(arguments, [&kind, &fullPath] {
            if (kind == QLatin1String("full")) {
                // On the full device every write to standard output fails with ENOSPC.
                const int fd = ::open(fullPath.constData(), O_WRONLY);
                ::dup2(fd, STDOUT_FILENO);
            } else if (kind == QLatin1String("closed")) {
                ::close(STDOUT_FILENO);
            } else {
                // A pipe whose read end is closed at once: the first write to standard output
                // meets a reader that is gone.
                int ends[2];
                if (::pipe(ends) == 0) {
                    ::close(ends[0]);
                    ::dup2(ends[1], STDOUT_FILENO);
                }
            }
        });
        QCOMPARE(result.exitCode, exitCode);
        QCOMPARE(result.err, err);
    }

    // Names that would steer a terminal or forge lines are escaped in the
    // table and on stderr; the machine formats keep them exactly.
    void hostileNames() {
        QTemporaryDir dir;
        // The name holds a newline, text that imitates an entry of the unread list, and an escape
        // sequence.
        const QString forged = QStringLiteral("evil\nletter.pdf  - text unreadable\x1b[2J.pdf");
        // Expected form is $'...' quoting of the whole path, with the newline as \n and the escape
        // as \033.
        const QByteArray shown = "$'" + QFile::encodeName(dir.path()) +
                                 "/evil\\nletter.pdf  - text unreadable\\033[2J.pdf'";
        QVERIFY(QFile::copy(m_image, dir.filePath(forged)));

        // A folder is given, so the name comes from the program's folder walk. Exit 1 because the
        // copied image has no text.
        const Run table = run({QStringLiteral("--measures=pages"), dir.path()});
        QCOMPARE(table.exitCode, 1);
        QVERIFY2(table.out.contains("\n" + shown + "      1\n"), table.out.constData());
        QVERIFY(!table.out.contains('\x1b'));
        QVERIFY(!table.err.contains('\x1b'));
        const QByteArray unread =
            "The following files could not be read:\n" + shown + "  - text unreadable.";
        QVERIFY2(table.err.contains(unread), table.err.constData());
        // One line per unread file: the name cannot add one.
        QCOMPARE(table.err.mid(table.err.indexOf("could not be read:")).count('\n'), 2);

        const Run csv = run({QStringLiteral("--format=csv"), QStringLiteral("--measures=pages"),
                             dir.filePath(forged)});
        // CSV encloses the field that holds a newline in double quotes and keeps the name byte for
        // byte.
        QCOMPARE(csv.out, "Filename,Pages,Unreadable\r\n\"" + dir.filePath(forged).toUtf8() +
                              "\",1,no-text\r\n");
        const Run json = run({QStringLiteral("--format=json"), dir.filePath(forged)});
        // The JSON file value is compared with the bare name, not with the full path that was
        // given.
        QCOMPARE(
            QJsonDocument::fromJson(json.out).object().value(QStringLiteral("file")).toString(),
            forged);
        const Run tsv = run({QStringLiteral("--format=tsv"), QStringLiteral("--measures=pages"),
                             dir.filePath(forged)});
        QCOMPARE(tsv.out, "Filename\tPages\tUnreadable\n\"" + dir.filePath(forged).toUtf8() +
                              "\"\t1\tno-text\n");
    }

    // A broken link, a link loop and a path longer than the system takes are
    // each named once; those given by name also get their row.
    void unreadablePathsAreNamed() {
        QTemporaryDir work;
        QVERIFY(QDir(work.path()).mkpath(QStringLiteral("tree")));
        QVERIFY(QFile::copy(m_letter, work.filePath(QStringLiteral("tree/ok.pdf"))));
        // Link targets are relative to tree: gone.pdf does not exist, and loop.pdf names the link
        // itself.
        QVERIFY(QFile::link(QStringLiteral("gone.pdf"),
                            work.filePath(QStringLiteral("tree/broken.pdf"))));
        QVERIFY(QFile::link(QStringLiteral("loop.pdf"),
                            work.filePath(QStringLiteral("tree/loop.pdf"))));
        // 4096 x's plus prefix and extension pass the 4095-byte limit the message states.
        const QString tooLong =
            QStringLiteral("tree/") + QString(4096, u'x') + QStringLiteral(".pdf");
        // work is the working directory, so the relative paths resolve there and rows show them as
        // given.
        const Run result =
            runCounter(counterProgram(),
                       {QStringLiteral("--format=tsv"), QStringLiteral("--measures=pages"),
                        QStringLiteral("tree"), QStringLiteral("tree/broken.pdf"),
                        QStringLiteral("tree/loop.pdf"), tooLong},
                       work.path(), m_tmp.path());
        QCOMPARE(result.exitCode, 1);
        const QList<QByteArray> rows = result.out.split('\n');
        // Header, four data rows and the empty piece after the last newline. Walking tree and
        // naming its files must not list the broken and loop links twice.
        QCOMPARE(rows.size(), 6);
        QVERIFY(rows.at(1).startsWith("tree/ok.pdf\t1\t"));
        // A file given by name that cannot be read still gets its row, with 0 pages.
        QVERIFY(rows.at(2).startsWith("tree/broken.pdf\t0\t"));
        QVERIFY(rows.at(3).startsWith("tree/loop.pdf\t0\t"));
        QVERIFY(rows.at(4).startsWith("tree/xxx"));
        // Both messages for each link must appear exactly once, so neither the folder walk nor the
        // name given repeats one.
        for (const QByteArray &line :
             {QByteArray("tallywick-count: cannot read tree/broken.pdf: broken symbolic link "
                         "(its target does not exist); it is not counted\n"),
              QByteArray("tallywick-count: cannot read tree/loop.pdf: symbolic link loop; it is "
                         "not counted\n"),
              QByteArray("tallywick-count: tree/broken.pdf: broken symbolic link (its target "
                         "does not exist)\n"),
              QByteArray("tallywick-count: tree/loop.pdf: symbolic link loop\n")})
            QVERIFY2(result.err.count(line) == 1, result.err.constData());
        QCOMPARE(result.err.count(": path too long (more than 4095 bytes)\n"), 1);
    }

    // A start removes the private folders of this user's processes that are
    // gone, and a TMPDIR that names no folder gives way to /tmp.
    void temporaryFolder() {
        // A process that has finished and been waited for leaves a pid that names no live process,
        // so a folder carrying that pid counts as gone.
        QProcess gone;
        gone.start(QStringLiteral("true"), {});
        QVERIFY(gone.waitForStarted());
        const qint64 pid = gone.processId();
        QVERIFY(gone.waitForFinished());
        // inner makes the stale folder non-empty, so it can only go if it is removed with its
        // contents.
        const QString stale = m_tmp.filePath(QStringLiteral("tallywick-%1-Ab12Cd").arg(pid));
        QVERIFY(QDir().mkpath(stale + QStringLiteral("/inner")));
        const Run result = run({QStringLiteral("letter.pdf")});
        QCOMPARE(result.exitCode, 0);
        QVERIFY(!QFileInfo::exists(stale));

        // Nothing is added to env; the fourth argument of runCounter is the TMPDIR, as run uses
        // it, here a path that does not exist.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString missing = m_tmp.filePath(QStringLiteral("missing"));
        const Run fallback = runCounter(counterProgram(), {QStringLiteral("letter.pdf")},
                                        m_fixtures.dir(), missing, {}, env);
        QCOMPARE(fallback.exitCode, 0);
        // The whole of stderr is this warning, and the run still succeeds.
        QCOMPARE(fallback.err, "tallywick-count: TMPDIR " + missing.toUtf8() +
                                   " is not a folder; using /tmp instead\n");
    }

    // A damaged count cache with a link planted where one was once set aside,
    // leading to a folder of someone's files: the count goes on as usual,
    // the damaged file is set aside under a new name, one line says so, and
    // nothing the link leads to is touched.
    void hostileCountCache() {
        QTemporaryDir cacheHome;
        QTemporaryDir victim;
        const QString folder = cacheHome.filePath(QStringLiteral("Marbleton/Tallywick"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QFile garbage(folder + QStringLiteral("/counts.sqlite"));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // 8192 'Z' bytes are not a valid SQLite database, so the program finds the cache damaged.
        garbage.write(QByteArray(8192, 'Z'));
        garbage.close();
        // The plain set-aside name is taken by a link to victim. Renaming onto that name or
        // writing through it would reach victim's files.
        QVERIFY(QFile::link(victim.path(), folder + QStringLiteral("/counts.sqlite.damaged")));
        QVERIFY(QDir(victim.path()).mkpath(QStringLiteral("photos")));
        QFile kept(victim.filePath(QStringLiteral("photos/kept.txt")));
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.write("kept");
        kept.close();
        const auto victimEntries = [&victim] {
            return QDir(victim.path() + QStringLiteral("/photos"))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        };

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The cache folder is then Marbleton/Tallywick inside cacheHome, where the damaged file
        // was put.
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome.path());
        const Run result = runCounter(
            counterProgram(), {QStringLiteral("--measures=words"), QStringLiteral("letter.pdf")},
            m_fixtures.dir(), m_tmp.path(), {}, env);
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.out.contains("letter.pdf          5\n"), result.out.constData());
        // The damaged cache must be set aside under a suffixed name, exactly once.
        const QStringList setAside = QDir(folder).entryList(
            {QStringLiteral("counts.sqlite.damaged-*")}, QDir::Files | QDir::System);
        QCOMPARE(setAside.size(), 1);
        // The whole of stderr is compared, so this one line is all that is said, with the old path
        // and the new name.
        QCOMPARE(result.err, QStringLiteral("tallywick-count: The count cache %1/counts.sqlite was "
                                            "damaged or unreadable; it was set aside as %1/%2 and "
                                            "a new one begun.\n")
                                 .arg(folder, setAside.first())
                                 .toUtf8());
        // The planted link is left as it was, still pointing at victim.
        QCOMPARE(QFile::symLinkTarget(folder + QStringLiteral("/counts.sqlite.damaged")),
                 victim.path());
        QCOMPARE(victimEntries(), QStringList{QStringLiteral("kept.txt")});
        // kept is reopened to show that its content is unchanged.
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("kept"));

        // The next run uses the new cache without a word.
        const Run again = runCounter(
            counterProgram(), {QStringLiteral("--measures=words"), QStringLiteral("letter.pdf")},
            m_fixtures.dir(), m_tmp.path(), {}, env);
        // The second run uses the cache begun by the first; an empty stderr shows no new damage
        // was found.
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(again.err, QByteArray());
        QCOMPARE(victimEntries(), QStringList{QStringLiteral("kept.txt")});
    }

    // --password-stdin on a terminal reads as sudo does: nothing typed shows.
    void passwordFromTerminalIsNotEchoed() {
        const QString locked = m_fixtures.encrypted(m_letter, QStringLiteral("locked.pdf"),
                                                    QStringLiteral("s3cret"), QStringLiteral("o"));
        // posix_openpt gives the master side of a new pseudo-terminal; O_NOCTTY keeps it from
        // becoming the test's controlling terminal.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0);
        QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
        // ptsname names the slave device, which becomes the child's standard input.
        const QString terminal = QString::fromLocal8Bit(::ptsname(master));
        QProcess counter;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), m_tmp.path());
        counter.setProcessEnvironment(env);
        counter.setStandardInputFile(terminal);
        counter.start(counterProgram(), {QStringLiteral("--password-stdin"),
                                         QStringLiteral("--format=json"), locked});
        QVERIFY(counter.waitForStarted());
        // The test opens the slave as well, to read its settings with tcgetattr.
        const int slave = ::open(QFile::encodeName(terminal).constData(), O_RDWR | O_NOCTTY);
        QVERIFY(slave >= 0);
        termios settings{};
        // Echo turned off on the slave shows the program is ready to read the password. Anything
        // typed earlier could be echoed.
        QTRY_VERIFY_WITH_TIMEOUT(::tcgetattr(slave, &settings) == 0 && !(settings.c_lflag & ECHO),
                                 20000);
        // Bytes written to the master reach the slave's reader as typed input, and the newline
        // ends the line.
        QCOMPARE(::write(master, "s3cret\n", 7), ssize_t(7));
        QVERIFY(counter.waitForFinished(60000));
        QCOMPARE(counter.exitCode(), 0);
        // The prompt goes to stderr, so standard output holds only the JSON.
        QVERIFY(counter.readAllStandardError().startsWith("Password: "));
        QCOMPARE(QJsonDocument::fromJson(counter.readAllStandardOutput())
                     .object()
                     .value(QStringLiteral("words"))
                     .toInt(),
                 5);
        // The terminal echoes nothing typed and has its settings back.
        QVERIFY(::tcgetattr(slave, &settings) == 0 && (settings.c_lflag & ECHO));
        // Reads whatever the terminal sent back on the master side. O_NONBLOCK makes an empty read
        // return -1 at once instead of blocking, and qMax turns that into an empty array.
        QByteArray shown(256, '\0');
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        const ssize_t got = ::read(master, shown.data(), static_cast<size_t>(shown.size()));
        shown.truncate(qMax<ssize_t>(got, 0));
        QVERIFY2(!shown.contains("s3cret"), shown.constData());
        ::close(slave);
        ::close(master);
    }
};

QTEST_GUILESS_MAIN(TestCliHostile)
#include "test_clihostile.moc"
