// SPDX-License-Identifier: GPL-3.0-or-later
// The window against the command-line counter, on one mixed set of files.
//
//   build/windowbench [--count N] [--rounds R]
//
// Makes a folder of N files (default 2,000) in a temporary folder: altered
// copies of one-page PDFs (letters, pages in other scripts, scanned pages
// without text), a few longer reports, and damaged, empty, fake and
// password-protected files. Then, in turns, R times (default 3), the best of
// each counting:
//
//   cli       tallywick-count --no-cache on the folder
//   at once   the window adds the folder ("Add All PDF File(s) In Folder")
//             and Start Counting is pressed as soon as the check of the list
//             begins; until the count's closing message
//   check     the window adds the folder and its check runs to the end
//   after     Start Counting in that window, once its check is over
//
// Each window starts with an empty count cache and a settings store of its
// own, offscreen. Goals: at once / cli at most 1.15, after / check at most
// 0.05. Exits with 1 when a goal is missed.
#include "desktop/dialogs.h"
#include "desktop/listview.h"
#include "desktop/mainwindow.h"
#include "support/tooldeployment.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {
constexpr double AtOnceGoal = 1.15;
constexpr double AfterCheckGoal = 0.05;

// Chooses `folder` in the folder browser and answers every message with its
// first button; counts the messages.
class BenchDialogs : public Dialogs {
public:
    QString folder;
    int messages = 0;

    Answer showMessage(const QString &, const QString &, Buttons buttons, Icon) override {
        ++messages;
        return buttons == Buttons::Ok ? Answer::Ok : Answer::No;
    }
    std::optional<QString> askText(const QString &, const QString &, bool) override { return {}; }
    PasswordAnswer askPassword(const QString &, const QString &) override { return {}; }
    QStringList chooseOpenFiles(const QString &, const QString &) override { return {}; }
    QString chooseSaveFile(const QString &, const QStringList &, const QString &) override {
        return {};
    }
    QString chooseFolder(const QString &, const QString &) override { return folder; }
    bool openFolder(const QString &) override { return true; }
    bool openFile(const QString &) override { return true; }
};

[[noreturn]] void fail(const QString &text) {
    std::fprintf(stderr, "windowbench: %s\n", qPrintable(text));
    std::exit(2);
}

void run(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        fail(QStringLiteral("%1 failed: %2")
                 .arg(program, QString::fromLocal8Bit(process.readAllStandardError())));
}

QByteArray readAll(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1").arg(path));
    return file.readAll();
}

void write(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        fail(QStringLiteral("cannot write %1").arg(path));
}

// The originals the set is made of, written by the project's generator and
// qpdf into `folder`.
struct Originals {
    QList<QByteArray> text;       // one-page letters and pages in other scripts
    QByteArray scanned;           // a page without text
    QByteArray report;            // four pages
    QList<QByteArray> unreadable; // damaged, fake and protected
};

Originals makeOriginals(const QString &folder) {
    const QString makepdf = QStringLiteral(TALLYWICK_SOURCE_DIR "/fixtures/makepdf.py");
    const auto make = [&](const QString &name, const QStringList &arguments) {
        const QString path = folder + QLatin1Char('/') + name;
        run(QStringLiteral("python3"),
            QStringList{makepdf, arguments.first(), path} + arguments.mid(1));
        return path;
    };
    Originals originals;
    originals.text << readAll(make(QStringLiteral("letter.pdf"), {QStringLiteral("letter")}));
    const QStringList pages = {
        QStringLiteral("Привет, мир. Это страница с текстом на русском языке."),
        QStringLiteral("中文。日本語のページです。東京「タワー」"),
        QStringLiteral("Καλημέρα κόσμε, μια σελίδα στα ελληνικά.|Ünïcödé ﬁne — “quoted”"),
        QStringLiteral("مرحبا بالعالم، هذه صفحة باللغة العربية.")};
    for (int i = 0; i < pages.size(); ++i)
        originals.text << readAll(
            make(QStringLiteral("script%1.pdf").arg(i),
                 {QStringLiteral("text"), QStringLiteral("--page"), pages.at(i)}));
    originals.scanned = readAll(make(QStringLiteral("scan.pdf"), {QStringLiteral("image")}));
    const QString report = make(QStringLiteral("report.pdf"), {QStringLiteral("report")});
    originals.report = readAll(report);
    originals.unreadable << readAll(
        make(QStringLiteral("truncated.pdf"), {QStringLiteral("truncated")}));
    originals.unreadable << QByteArray("%PDF-1.4\nnot really a PDF\n");
    originals.unreadable << QByteArray();
    const QString locked = folder + QStringLiteral("/locked.pdf");
    run(QStringLiteral("qpdf"),
        {QStringLiteral("--encrypt"), QStringLiteral("user"), QStringLiteral("owner"),
         QStringLiteral("256"), QStringLiteral("--"), report, locked});
    originals.unreadable << readAll(locked);
    return originals;
}

// `count` files in folders of 100: each a copy of an original with a comment
// of its own after its end, which readers pass over, so that every file has
// content of its own. Of every 100: 88 text pages, 6 scanned pages, 2
// reports and 4 unreadable files.
void makeSet(const QString &folder, const Originals &originals, int count) {
    for (int n = 0; n < count; ++n) {
        const QString sub =
            folder + QStringLiteral("/part%1").arg(n / 100, 2, 10, QLatin1Char('0'));
        if (n % 100 == 0 && !QDir().mkpath(sub))
            fail(QStringLiteral("cannot make %1").arg(sub));
        const int kind = n % 100;
        QByteArray bytes;
        QString name;
        if (kind < 88) {
            bytes = originals.text.at(n % originals.text.size());
            name = QStringLiteral("page");
        } else if (kind < 94) {
            bytes = originals.scanned;
            name = QStringLiteral("scanned_document_with_a_rather_long_name");
        } else if (kind < 96) {
            bytes = originals.report;
            name = QStringLiteral("report");
        } else {
            bytes = originals.unreadable.at(kind - 96);
            name = QStringLiteral("unreadable");
        }
        // The empty file stays empty.
        if (!bytes.isEmpty())
            bytes += QByteArray("%% copy ") + QByteArray::number(n) + '\n';
        write(sub + QStringLiteral("/%1-%2.pdf").arg(name).arg(n, 5, 10, QLatin1Char('0')), bytes);
    }
}

double seconds(const QElapsedTimer &clock) {
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

// Without a cache folder: --no-cache; with one, an empty cache there.
double timeCli(const QString &counter, const QString &folder, const QString &cacheFolder = {}) {
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QStringList arguments = {QStringLiteral("--format"), QStringLiteral("json"), folder};
    if (cacheFolder.isEmpty()) {
        arguments.prepend(QStringLiteral("--no-cache"));
    } else {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), cacheFolder);
        process.setProcessEnvironment(environment);
    }
    process.start(counter, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
        fail(QStringLiteral("tallywick-count did not finish"));
    return seconds(clock);
}

struct WindowTimes {
    double atOnce = 0;  // adding the folder and counting at once
    double pressed = 0; // of which before Start Counting was pressed
    double check = 0;   // adding the folder, with its whole check
    double after = 0;   // Start Counting after that check
    int rows = 0;
};

// A window of its own, with an empty count cache in `cacheFolder`.
struct Window {
    BenchDialogs dialogs;
    std::unique_ptr<MainWindow> form;

    Window(const QString &folder, const QString &cacheFolder, const ToolSet &tools) {
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheFolder));
        dialogs.folder = folder;
        form = std::make_unique<MainWindow>(dialogs, QCoreApplication::applicationDirPath(), tools);
        form->load();
        form->show();
        QCoreApplication::processEvents();
    }
};

void timeWindow(const QString &folder, const QString &cacheFolder, const ToolSet &tools,
                WindowTimes &times) {
    {
        Window window(folder, cacheFolder + QStringLiteral("-at-once"), tools);
        MainWindow &form = *window.form;
        // Start Counting as soon as the check begins, as a user who adds a
        // folder and counts it at once does.
        QTimer press;
        press.setInterval(1);
        QElapsedTimer clock;
        QObject::connect(&press, &QTimer::timeout, &form, [&] {
            if (!form.isCheckingReadability())
                return;
            press.stop();
            times.pressed = seconds(clock);
            form.countFiles();
        });
        press.start();
        clock.start();
        form.addFolder();
        times.atOnce = seconds(clock);
        times.rows = form.resultsList()->rowCount();
        if (press.isActive())
            fail(QStringLiteral("the check never began"));
    }
    Window window(folder, cacheFolder + QStringLiteral("-check"), tools);
    MainWindow &form = *window.form;
    QElapsedTimer clock;
    clock.start();
    form.addFolder();
    times.check = seconds(clock);
    clock.start();
    form.countFiles();
    times.after = seconds(clock);
    if (form.resultsList()->rowCount() != times.rows)
        fail(QStringLiteral("the counts after the check gave %1 rows, the count at once %2")
                 .arg(form.resultsList()->rowCount())
                 .arg(times.rows));
}
} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window reads and writes settings; none of the user's are touched.
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    QApplication app(argc, argv);

    int count = 2000;
    int rounds = 3;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments.at(i) == QLatin1String("--count"))
            count = arguments.at(i + 1).toInt();
        else if (arguments.at(i) == QLatin1String("--rounds"))
            rounds = arguments.at(i + 1).toInt();
        else
            fail(QStringLiteral("usage: windowbench [--count N] [--rounds R]"));
    }
    if (count < 100 || rounds < 1)
        fail(QStringLiteral("--count needs at least 100 and --rounds at least 1"));

    const ToolSet tools = locateTools();
    if (!tools.hasRequired())
        fail(missingToolsMessage(tools));
    const QString counter =
        QCoreApplication::applicationDirPath() + QStringLiteral("/tallywick-count");
    if (!QFileInfo(counter).isExecutable())
        fail(QStringLiteral("%1 is missing; build it first").arg(counter));

    QTemporaryDir work;
    if (!work.isValid())
        fail(QStringLiteral("no temporary folder"));
    const QString folder = work.filePath(QStringLiteral("mixed"));
    std::printf("Making %d files...\n", count);
    std::fflush(stdout);
    const QString originalsFolder = work.filePath(QStringLiteral("originals"));
    QDir().mkpath(originalsFolder);
    makeSet(folder, makeOriginals(originalsFolder), count);
    // Status data stand for a file's content only once they are a little
    // older; the user's files are older still.
    QThread::msleep(2500);
    timeCli(counter, folder); // the files into the page cache

    double cli = 0;
    double cliFilling = 0;
    WindowTimes best;
    const auto keepBest = [](double &kept, double time, bool first) {
        kept = first ? time : qMin(kept, time);
    };
    for (int round = 0; round < rounds; ++round) {
        const bool first = round == 0;
        const QString caches = work.filePath(QStringLiteral("cache%1").arg(round));
        const double cliTime = timeCli(counter, folder);
        const double fillingTime = timeCli(counter, folder, caches + QStringLiteral("-cli"));
        WindowTimes times;
        timeWindow(folder, caches, tools, times);
        keepBest(cli, cliTime, first);
        keepBest(cliFilling, fillingTime, first);
        keepBest(best.atOnce, times.atOnce, first);
        keepBest(best.check, times.check, first);
        keepBest(best.after, times.after, first);
        best.rows = times.rows;
        std::printf("round %d: cli %.2f s, through an empty cache %.2f s; window at once %.2f s "
                    "(pressed at %.2f s), check %.2f s, after it %.2f s\n",
                    round + 1, cliTime, fillingTime, times.atOnce, times.pressed, times.check,
                    times.after);
        std::fflush(stdout);
    }
    const double atOnceRatio = best.atOnce / cli;
    const double afterRatio = best.after / best.check;
    std::printf("files:                                          %d (%d rows)\n", count, best.rows);
    std::printf("tallywick-count --no-cache:                     %.2f s\n", cli);
    std::printf("tallywick-count through an empty cache:         %.2f s   ratio %.2f\n", cliFilling,
                cliFilling / cli);
    std::printf("window, add the folder and count at once:       %.2f s   ratio %.2f (goal <= "
                "%.2f)\n",
                best.atOnce, atOnceRatio, AtOnceGoal);
    std::printf("window, add the folder, its check to the end:   %.2f s\n", best.check);
    std::printf("window, Start Counting after that check:        %.2f s   ratio %.3f (goal <= "
                "%.2f)\n",
                best.after, afterRatio, AfterCheckGoal);
    return atOnceRatio <= AtOnceGoal && afterRatio <= AfterCheckGoal ? 0 : 1;
}
