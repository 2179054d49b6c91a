// SPDX-License-Identifier: GPL-3.0-or-later
// The cost of adding files one at a time, each addition followed by the
// readability check over the whole list, compared with counting the same
// files once, one after the other. Goal: a ratio of at most 1.2. Then the
// cost of adding them so and counting them with "Start Counting", against the
// same single count. Goal: at most 1.10.
//
//   build/addbench [--count N]
//
// Generates N PDFs (default 200) with fixtures/makepdf.py in a temporary
// folder, runs the window offscreen with a settings store and a count cache of
// its own (a new, empty cache for each round), prints the best times of three
// rounds and their ratios, and exits with 1 when the ratio of adding is above
// its goal.
#include "desktop/dialogs.h"
#include "desktop/mainwindow.h"
#include "engine/countingjob.h"
#include "support/filehelpers.h"
#include "support/privatefolder.h"
#include "support/tooldeployment.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QQueue>
#include <QTemporaryDir>

#include <cstdio>

namespace {
constexpr double Goal = 1.2;
constexpr double CountingGoal = 1.10;
constexpr int Rounds = 3;

// Chooses the next queued file in every open-file dialog and answers every
// message with its first button.
class BenchDialogs : public Dialogs {
public:
    QQueue<QStringList> openChoices;
    int messages = 0;

    Answer showMessage(const QString &, const QString &, Buttons buttons, Icon) override {
        ++messages;
        return buttons == Buttons::Ok ? Answer::Ok : Answer::Yes;
    }
    std::optional<QString> askText(const QString &, const QString &, bool) override { return {}; }
    PasswordAnswer askPassword(const QString &, const QString &) override { return {}; }
    QStringList chooseOpenFiles(const QString &, const QString &) override {
        return openChoices.isEmpty() ? QStringList() : openChoices.dequeue();
    }
    QString chooseSaveFile(const QString &, const QStringList &, const QString &) override {
        return {};
    }
    QString chooseFolder(const QString &, const QString &) override { return {}; }
    bool openFolder(const QString &) override { return true; }
    bool openFile(const QString &) override { return true; }
};

void fail(const QString &text) {
    std::fprintf(stderr, "addbench: %s\n", qPrintable(text));
    std::exit(2);
}

QStringList makeCorpus(const QString &folder, int count) {
    QProcess generator;
    generator.start(QStringLiteral("python3"),
                    {QStringLiteral(TALLYWICK_SOURCE_DIR "/fixtures/makepdf.py"),
                     QStringLiteral("corpus"), folder, QStringLiteral("--count"),
                     QString::number(count)});
    if (!generator.waitForFinished(-1) || generator.exitStatus() != QProcess::NormalExit ||
        generator.exitCode() != 0)
        fail(QStringLiteral("the corpus could not be generated: ") +
             QString::fromLocal8Bit(generator.readAllStandardError()));
    QStringList files;
    const QStringList names =
        QDir(folder).entryList({QStringLiteral("corpus-*.pdf")}, QDir::Files, QDir::Name);
    for (const QString &name : names)
        files << folder + QLatin1Char('/') + name;
    return files;
}

// Seconds to count every file once, one after the other.
double countOnce(const ToolSet &tools, const QStringList &files, const QString &scratch) {
    QList<CountRequest> requests;
    for (const QString &file : files)
        requests.append({file, QString()});
    QElapsedTimer clock;
    clock.start();
    CountingJob job(CountingContext{tools, scratch}, requests, 1);
    QEventLoop loop;
    QObject::connect(&job, &CountingJob::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}
} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window reads and writes settings; none of the user's are touched.
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    QTemporaryDir caches;
    QApplication app(argc, argv);

    int count = 200;
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype countAt = arguments.indexOf(QStringLiteral("--count"));
    if (countAt > 0 && countAt + 1 < arguments.size())
        count = arguments.at(countAt + 1).toInt();
    if (count < 1)
        fail(QStringLiteral("--count needs a positive number"));

    const ToolSet tools = locateTools();
    if (!tools.hasRequired())
        fail(missingToolsMessage(tools));

    QTemporaryDir work;
    PrivateFolder scratch;
    if (!work.isValid() || !scratch.isValid())
        fail(QStringLiteral("no temporary folder"));
    std::printf("Generating %d PDFs...\n", count);
    std::fflush(stdout);
    const QStringList files = makeCorpus(work.filePath(QStringLiteral("corpus")), count);
    if (files.size() != count)
        fail(QStringLiteral("the generator made %1 files, not %2").arg(files.size()).arg(count));

    // Other work on the machine disturbs single timings, so the two are taken
    // in turns and the best of each counts. The first count only brings the
    // files into the cache.
    countOnce(tools, files, scratch.path());
    double once = 0;
    double adding = 0;
    double addingAndCounting = 0;
    int messages = 0;
    for (int round = 0; round < Rounds; ++round) {
        qputenv("XDG_CACHE_HOME",
                QFile::encodeName(caches.filePath(QStringLiteral("round%1").arg(round))));
        const double counting = countOnce(tools, files, scratch.path());
        once = round == 0 ? counting : qMin(once, counting);

        BenchDialogs dialogs;
        MainWindow form(dialogs, work.filePath(QStringLiteral("app")), tools);
        form.load();
        const int messagesBefore = dialogs.messages;
        QElapsedTimer clock;
        clock.start();
        for (const QString &file : files) {
            dialogs.openChoices.enqueue({file});
            form.addFiles();
        }
        const double added = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        adding = round == 0 ? added : qMin(adding, added);
        messages = dialogs.messages - messagesBefore;
        form.countFiles();
        const double counted = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        addingAndCounting = round == 0 ? counted : qMin(addingAndCounting, counted);
    }
    const double ratio = adding / once;
    const double countingRatio = addingAndCounting / once;

    std::printf("files:                                   %d\n", count);
    std::printf("count each file once:                    %.2f s\n", once);
    std::printf("add one at a time, each with its check:  %.2f s (%d messages)\n", adding,
                messages);
    std::printf("ratio:                                   %.2f (goal: at most %.1f)\n", ratio,
                Goal);
    std::printf("add so, then Start Counting:             %.2f s\n", addingAndCounting);
    std::printf("ratio:                                   %.2f (goal: at most %.2f)\n",
                countingRatio, CountingGoal);
    return ratio <= Goal ? 0 : 1;
}
