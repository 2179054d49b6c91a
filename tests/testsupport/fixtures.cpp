// SPDX-License-Identifier: GPL-3.0-or-later
#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

namespace {
// The path is fixed when the tests are built, from TALLYWICK_SOURCE_DIR.
QString generator() {
    return QStringLiteral(TALLYWICK_SOURCE_DIR "/fixtures/makepdf.py");
}
} // namespace

Fixtures::Fixtures() = default;

void Fixtures::run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    // The command fails when it takes longer than 120 seconds, when it crashes, or when it exits
    // with a non-zero code.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        const QString message = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) +
                                QStringLiteral(" failed: ") +
                                QString::fromLocal8Bit(process.readAllStandardError());
        // QTest::qFail only records the failure and does not return from the test, so callers
        // still go on to return the path of a file that may not exist.
        QTest::qFail(qPrintable(message), __FILE__, __LINE__);
    }
}

QString Fixtures::text(const QString &name, const QStringList &pages) {
    QStringList arguments{generator(), QStringLiteral("text"), path(name)};
    // Each page becomes its own --page argument; for example {"a|b", "c"} gives two pages, the
    // first with two lines.
    for (const QString &page : pages)
        arguments << QStringLiteral("--page") << page;
    run(QStringLiteral("python3"), arguments);
    return path(name);
}

QString Fixtures::image(const QString &name, int pages) {
    run(QStringLiteral("python3"), {generator(), QStringLiteral("image"), path(name),
                                    QStringLiteral("--pages"), QString::number(pages)});
    return path(name);
}

QString Fixtures::bomb(const QString &name, int pages, int repeats) {
    run(QStringLiteral("python3"),
        {generator(), QStringLiteral("bomb"), path(name), QStringLiteral("--pages"),
         QString::number(pages), QStringLiteral("--repeats"), QString::number(repeats)});
    return path(name);
}

QString Fixtures::made(const QString &kind, const QString &name, const QStringList &options) {
    // The options are passed after the subcommand and output path, unchanged.
    run(QStringLiteral("python3"), QStringList{generator(), kind, path(name)} + options);
    return path(name);
}

QString Fixtures::scanned(const QString &source, int page, const QString &name) {
    const QString picture = path(name + QStringLiteral(".scan"));
    // With -singlefile and -gray, pdftoppm writes picture + ".pgm", which is the file the next
    // step reads.
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-gray"), QStringLiteral("-f"),
         QString::number(page), QStringLiteral("-l"), QString::number(page),
         QStringLiteral("-singlefile"), source, picture});
    // A PGM file does not say its resolution; a scanner's picture does.
    run(QStringLiteral("img2pdf"),
        {QStringLiteral("--imgsize"), QStringLiteral("300dpi"), picture + QStringLiteral(".pgm"),
         QStringLiteral("-o"), path(name)});
    // The intermediate picture is deleted, so only the PDF remains under the fixture's name.
    QFile::remove(picture + QStringLiteral(".pgm"));
    return path(name);
}

QString Fixtures::joined(const QString &name, const QList<std::pair<QString, QString>> &parts) {
    // For example, {{"a.pdf","1-3"},{"b.pdf","2"}} becomes qpdf --empty --pages a.pdf 1-3 b.pdf 2
    // -- out.
    QStringList arguments{QStringLiteral("--empty"), QStringLiteral("--pages")};
    for (const auto &[file, pages] : parts)
        arguments << file << pages;
    // "--" ends the page list, so the output path is not taken as one more file.
    arguments << QStringLiteral("--") << path(name);
    run(QStringLiteral("qpdf"), arguments);
    return path(name);
}

QString Fixtures::overlaid(const QString &under, const QString &over, const QString &name) {
    run(QStringLiteral("qpdf"), {under, QStringLiteral("--overlay"), over, QStringLiteral("--to=1"),
                                 QStringLiteral("--"), path(name)});
    return path(name);
}

QString Fixtures::outline(const QString &name, int pages) {
    run(QStringLiteral("python3"), {generator(), QStringLiteral("outline"), path(name),
                                    QStringLiteral("--pages"), QString::number(pages)});
    return path(name);
}

QString Fixtures::objectStreams(const QString &source, const QString &name) {
    run(QStringLiteral("qpdf"), {QStringLiteral("--object-streams=generate"), source, path(name)});
    return path(name);
}

QString Fixtures::encrypted(const QString &source, const QString &name, const QString &userPassword,
                            const QString &ownerPassword) {
    run(QStringLiteral("qpdf"),
        {QStringLiteral("--encrypt"), userPassword, ownerPassword, QStringLiteral("128"),
         QStringLiteral("--use-aes=y"), QStringLiteral("--"), source, path(name)});
    return path(name);
}

QString Fixtures::raw(const QString &name, const QByteArray &bytes) {
    QFile file(path(name));
    // A short write counts as failure, just like a failed open.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        QTest::qFail("cannot write fixture", __FILE__, __LINE__);
    return path(name);
}

CounterRun runCounter(const QString &program, const QStringList &arguments,
                      const QString &workingFolder, const QString &temporaryFolder,
                      const QByteArray &input, QProcessEnvironment environment) {
    QProcess process;
    // environment is a copy passed by value, so setting TMPDIR here leaves the caller's
    // environment unchanged.
    environment.insert(QStringLiteral("TMPDIR"), temporaryFolder);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingFolder);
    process.start(program, arguments);
    process.write(input);
    // Closing the write channel gives the counter end of input, so a counter that reads standard
    // input to its end can finish.
    process.closeWriteChannel();
    if (!process.waitForFinished(120000))
        qFatal("tallywick-count did not finish");
    // A crash is reported as -1, since its exit code means nothing.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

QList<QJsonObject> jsonLines(const QByteArray &out) {
    QList<QJsonObject> objects;
    // Empty lines are skipped, including the one after the final newline; a line that is not a
    // JSON object still adds an empty object, so positions stay the same.
    for (const QByteArray &line : out.split('\n')) {
        if (!line.isEmpty())
            objects << QJsonDocument::fromJson(line).object();
    }
    return objects;
}

QList<qint64> childProcesses(qint64 parent, const QString &name) {
    QList<qint64> found;
    const QString parentId = QString::number(parent);
    // Every directory in /proc is tried; one whose stat cannot be opened or parsed is skipped.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ..."
        const QString line = QString::fromUtf8(stat.readAll());
        // The last ')' is used because a process name may itself contain ')'.
        const qsizetype close = line.lastIndexOf(QLatin1Char(')'));
        const qsizetype open = line.indexOf(QLatin1Char('('));
        if (open < 0 || close < open)
            continue;
        // After ") " come the state and then the parent pid; for "42 (faketool) S 7 ..." rest
        // starts with "S", "7".
        const QStringList rest = line.mid(close + 2).split(QLatin1Char(' '));
        // Zombies, state "Z", are left out, so a child that has exited but not been reaped does
        // not count.
        if (line.mid(open + 1, close - open - 1) == name && rest.value(0) != QLatin1String("Z") &&
            rest.value(1) == parentId)
            found << entry.toLongLong();
    }
    return found;
}
