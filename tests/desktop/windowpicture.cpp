// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the main window as a user sees it after counting, for the README and
// docs/:
//   windowpicture OUTPUT.png APPLICATION-FOLDER
//       the sample files, at the size the program chooses for the screen;
//   windowpicture OUTPUT.png APPLICATION-FOLDER --maximised FOLDER
//       the PDFs of FOLDER, maximised, sorted by their words, most first;
//   windowpicture OUTPUT.png APPLICATION-FOLDER --quote
//       the "Price Quote" dialog on the sample files, by the standard line,
//       in British English.
// Every question is answered from a script; the window is shown on the real
// display (scripts/screenshot.sh starts a virtual one).
#include "desktop/listview.h"
#include "desktop/mainwindow.h"
#include "desktop/pricequotedialog.h"
#include "scripteddialogs.h"
#include "support/tooldeployment.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextStream>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Marbleton"));
    QApplication::setApplicationName(QStringLiteral("Tallywick"));
    const QStringList arguments = QApplication::arguments();
    const bool maximised = arguments.size() == 5 && arguments.at(3) == QLatin1String("--maximised");
    const bool quote = arguments.size() == 4 && arguments.at(3) == QLatin1String("--quote");
    if (arguments.size() != 3 && !maximised && !quote) {
        QTextStream(stderr) << "usage: windowpicture OUTPUT.png APPLICATION-FOLDER "
                               "[--maximised FOLDER | --quote]\n";
        return 2;
    }
    if (quote)
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    ScriptedDialogs dialogs;
    dialogs.answers.enqueue(Dialogs::Answer::No); // do not open the samples folder
    MainWindow form(dialogs, arguments.at(2), locateTools());
    form.load();
    if (maximised) {
        form.showMaximized();
        // Without a window manager to do it, the window takes the screen itself.
        if (const QScreen *screen = form.screen())
            form.setGeometry(screen->availableGeometry());
    } else {
        form.show();
    }
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    if (maximised)
        form.addDroppedPaths({arguments.at(4)});
    else
        form.loadSamples();
    form.countFiles();
    ListView *results = form.resultsList();
    if (maximised) {
        // Twice on the title of the words: the most first.
        QHeaderView *header = results->header();
        for (int click = 0; click < 2; ++click)
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(2) + 5, header->height() / 2));
    }
    results->setCurrentItem(results->topLevelItem(0));
    QTest::qWait(300);

    if (quote) {
        form.findChild<QPushButton *>(QStringLiteral("PriceQuoteButton"))->click();
        auto *dialog = form.findChild<PriceQuoteDialog *>();
        if (!dialog || !QTest::qWaitForWindowExposed(dialog))
            return 1;
        auto *unit = dialog->findChild<QComboBox *>(QStringLiteral("QuoteUnit"));
        unit->setCurrentIndex(unit->findData(QStringLiteral("line55")));
        dialog->findChild<QLineEdit *>(QStringLiteral("QuoteRate"))
            ->setText(QStringLiteral("1.55"));
        dialog->findChild<QLineEdit *>(QStringLiteral("QuoteCurrency"))
            ->setText(QStringLiteral("EUR"));
        dialog->findChild<QLineEdit *>(QStringLiteral("QuoteMinimum"))
            ->setText(QStringLiteral("30.00"));
        dialog->findChild<QPlainTextEdit *>(QStringLiteral("QuoteHeader"))
            ->setPlainText(QStringLiteral("Ann Example, Marbleton Translations\n"
                                          "for ACME GmbH, order 4711"));
        QTest::qWait(300);
        return dialog->grab().save(arguments.at(1)) ? 0 : 1;
    }

    const QRect screen = form.screen()->availableGeometry();
    QTextStream(stdout) << "window " << form.width() << "x" << form.height() << " at " << form.x()
                        << "," << form.y() << " on a screen of " << screen.width() << "x"
                        << screen.height() << " (device pixel ratio " << form.devicePixelRatioF()
                        << ")\n";
    return form.grab().save(arguments.at(1)) ? 0 : 1;
}
