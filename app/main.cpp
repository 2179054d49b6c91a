/*
 * Starts the GUI: sets the application's identity and window icon, builds the main window around
 * Qt-based dialogs, gives the dialogs that window as their owner, loads it, centres it on its
 * screen and runs the event loop until the last window closes.
 */
#include "shell/form1.h"
#include "shell/qtdialogs.h"
#include "shell/tooldeployment.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Marbleton"));
    QApplication::setApplicationName(QStringLiteral("Tallywick"));
    QApplication::setApplicationVersion(QStringLiteral(TALLYWICK_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tallywick"));

    QIcon icon;
    for (int size : {32, 48, 128, 256})
        icon.addFile(QStringLiteral(":/icons/tallywick-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);

    QtDialogs dialogs;
    Form1 form(dialogs, QCoreApplication::applicationDirPath(), locateTools());
    // The form needs the dialogs when it is built, so the owner can only be set afterwards.
    dialogs.setOwner(&form);
    form.Form_Load();

    if (const QScreen *screen = form.screen()) {
        const QRect area = screen->availableGeometry();
        // Moving by the area's centre minus half the window size centres the window: a 1920x1040
        // area at the origin has centre (959, 519), so an 800x600 window goes to (559, 219).
        form.move(area.center() - QPoint(form.width() / 2, form.height() / 2));
    }
    form.show();
    return QApplication::exec();
}
