// SPDX-License-Identifier: GPL-3.0-or-later
// The price quote of a large job.
//
//   build/quotebench [--files N] [--rounds R]
//
// N counted files (default 10,000) of made-up counts, quoted by the standard
// line at 1.55 EUR with a minimum charge, in the quote dialog, offscreen, R
// times (default 5), the best of each:
//
//   open     the dialog made on the files and shown, its table and total
//            drawn: what "Price Quote..." costs
//   change   another unit chosen (the standard page, exact to two decimals):
//            every file's units and price computed and shown again
//   printed  "Save as PDF": the printed quote written as a PDF (no goal)
//
// Goal: open and change each under 1 s. Exits with 1 when a goal is missed.
#include "desktop/dialogs.h"
#include "desktop/pricequotedialog.h"
#include "support/settingsstore.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {
constexpr double GoalSeconds = 1.0;

// The dialog asks nothing while it is only shown.
class SilentDialogs : public Dialogs {
public:
    Answer showMessage(const QString &, const QString &, Buttons, Icon) override {
        return Answer::Ok;
    }
    std::optional<QString> askText(const QString &, const QString &, bool) override { return {}; }
    PasswordAnswer askPassword(const QString &, const QString &) override { return {}; }
    QStringList chooseOpenFiles(const QString &, const QString &) override { return {}; }
    QString chooseSaveFile(const QString &, const QStringList &, const QString &) override {
        return {};
    }
    QString chooseFolder(const QString &, const QString &) override { return {}; }
    bool openFolder(const QString &) override { return false; }
    bool openFile(const QString &) override { return false; }
};

// Files of one to forty pages, of about 350 words a page; the same files on
// every run.
QList<QuoteFile> madeUpFiles(int count) {
    QRandomGenerator random(20240611);
    QList<QuoteFile> files;
    files.reserve(count);
    for (int i = 0; i < count; ++i) {
        QuoteFile file;
        file.name = QStringLiteral("Client document %1 - chapter %2.pdf").arg(i + 1).arg(i % 37);
        FileCounts &counts = file.counts;
        counts.pages = random.bounded(1, 41);
        counts.words = counts.pages * random.bounded(150, 550);
        counts.characters = counts.words * random.bounded(45, 75) / 10;
        counts.charactersWithSpaces = counts.characters + counts.words;
        counts.paragraphs = counts.pages * random.bounded(3, 12);
        counts.lines = counts.pages * random.bounded(20, 50);
        file.known = allMeasures();
        files << file;
    }
    return files;
}

double secondsOf(const QElapsedTimer &timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

int argumentValue(const QStringList &arguments, const QString &name, int fallback) {
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1).toInt() : fallback;
}
} // namespace

int main(int argc, char **argv) {
    // The dialog remembers its settings: here in a store of the bench's own.
    QTemporaryDir config;
    if (!config.isValid()) {
        std::fprintf(stderr, "quotebench: no temporary folder\n");
        return 2;
    }
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Marbleton"));
    QApplication::setApplicationName(QStringLiteral("Tallywick"));
    const QStringList arguments = QApplication::arguments();
    const int count = qMax(1, argumentValue(arguments, QStringLiteral("--files"), 10000));
    const int rounds = qMax(1, argumentValue(arguments, QStringLiteral("--rounds"), 5));

    const QList<QuoteFile> files = madeUpFiles(count);
    SilentDialogs dialogs;

    double open = 0;
    double change = 0;
    double printed = 0;
    const QString pdf = config.filePath(QStringLiteral("quote.pdf"));
    for (int round = 0; round < rounds; ++round) {
        // The terms each round starts from; the last round's change is remembered.
        SettingsStore::save(QStringLiteral("PriceQuote/Unit"), QStringLiteral("line55"));
        SettingsStore::save(QStringLiteral("PriceQuote/Rounding"), QStringLiteral("up"));
        SettingsStore::save(QStringLiteral("PriceQuote/Rate"), QStringLiteral("1.55"));
        SettingsStore::save(QStringLiteral("PriceQuote/Currency"), QStringLiteral("EUR"));
        SettingsStore::save(QStringLiteral("PriceQuote/Minimum"), QStringLiteral("30.00"));
        QElapsedTimer timer;
        timer.start();
        PriceQuoteDialog dialog(dialogs, files);
        dialog.show();
        QApplication::processEvents();
        dialog.repaint();
        const double openTime = secondsOf(timer);

        auto *unit = dialog.findChild<QComboBox *>(QStringLiteral("QuoteUnit"));
        auto *rounding = dialog.findChild<QComboBox *>(QStringLiteral("QuoteRounding"));
        timer.restart();
        unit->setCurrentIndex(unit->findData(QStringLiteral("page1800")));
        rounding->setCurrentIndex(1);
        dialog.repaint();
        // Two changes, each computing and showing the whole quote.
        const double changeTime = secondsOf(timer) / 2;
        if (dialog.quoteTable().rows.size() != count + 1) {
            std::fprintf(stderr, "quotebench: the quote does not hold every file\n");
            return 2;
        }

        timer.restart();
        const QString html =
            quoteDocumentHtml(dialog.headerText(), dialog.terms(), files, QLocale());
        if (const std::optional<QString> failure = writeQuotePdf(html, pdf)) {
            std::fprintf(stderr, "quotebench: %s\n", qPrintable(*failure));
            return 2;
        }
        const double printedTime = secondsOf(timer);

        open = round == 0 ? openTime : qMin(open, openTime);
        change = round == 0 ? changeTime : qMin(change, changeTime);
        printed = round == 0 ? printedTime : qMin(printed, printedTime);
        std::printf("round %d: open %.3f s, change %.3f s, printed quote %.3f s\n", round + 1,
                    openTime, changeTime, printedTime);
        std::fflush(stdout);
    }
    std::printf("files quoted:                         %d\n", count);
    std::printf("open the quote (computed and shown):  %.3f s   ratio to the goal %.2f (goal < "
                "%.0f s)\n",
                open, open / GoalSeconds, GoalSeconds);
    std::printf("change the unit (computed and shown): %.3f s   ratio to the goal %.2f (goal < "
                "%.0f s)\n",
                change, change / GoalSeconds, GoalSeconds);
    std::printf("the printed quote as a PDF:           %.3f s\n", printed);
    return open < GoalSeconds && change < GoalSeconds ? 0 : 1;
}
