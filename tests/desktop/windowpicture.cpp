// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the main window as a user sees it after counting the sample files,
// for the README and docs/: windowpicture OUTPUT.png APPLICATION-FOLDER.
// Every question is answered from a script; the window is shown on the real
// display (scripts/screenshot.sh starts a virtual one) so that its size and
// place are those the program chooses for that screen.
#include "desktop/listview.h"
#include "desktop/mainwindow.h"
#include "scripteddialogs.h"
#include "support/tooldeployment.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QTextStream>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Marbleton"));
    QApplication::setApplicationName(QStringLiteral("Tallywick"));
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 3) {
        QTextStream(stderr) << "usage: windowpicture OUTPUT.png APPLICATION-FOLDER\n";
        return 2;
    }
    ScriptedDialogs dialogs;
    dialogs.answers.enqueue(Dialogs::Answer::No); // do not open the samples folder
    MainWindow form(dialogs, arguments.at(2), locateTools());
    form.load();
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    form.loadSamples();
    form.countFiles();
    form.resultsList()->setCurrentItem(form.resultsList()->topLevelItem(0));
    QTest::qWait(300);

    const QRect screen = form.screen()->availableGeometry();
    QTextStream(stdout) << "window " << form.width() << "x" << form.height() << " at " << form.x()
                        << "," << form.y() << " on a screen of " << screen.width() << "x"
                        << screen.height() << " (device pixel ratio " << form.devicePixelRatioF()
                        << ")\n";
    return form.grab().save(arguments.at(1)) ? 0 : 1;
}
