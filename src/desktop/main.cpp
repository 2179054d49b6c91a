// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/mainwindow.h"
#include "desktop/qtdialogs.h"
#include "desktop/startuparguments.h"
#include "support/filehelpers.h"
#include "support/privatefolder.h"
#include "support/tooldeployment.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int s_signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(s_signalPipe[1], &byte, 1);
}

// A termination signal closes the window as the user would, so that a run
// under way stops its tools and the private folder is removed. SIGHUP,
// SIGQUIT and SIGPIPE (a reader of what the program prints went away) end it
// as SIGTERM does. The handlers are in place before the window makes its
// private folder; a signal that comes before the window can listen waits in
// the socket until it does.
bool catchTerminationSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, s_signalPipe) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE})
        sigaction(signal, &action, nullptr);
    return true;
}

void closeOnTerminationSignals(MainWindow &form) {
    auto *notifier = new QSocketNotifier(s_signalPipe[0], QSocketNotifier::Read, &form);
    QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form, notifier] {
        notifier->setEnabled(false);
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(s_signalPipe[0], &byte, 1);
        form.close();
        QCoreApplication::quit();
    });
}

// The arguments as raw bytes, so that file names that are not valid UTF-8 keep them.
QStringList argumentsOf(int argc, char **argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << fromNativePath(QByteArray(argv[i]));
    return arguments;
}
} // namespace

int main(int argc, char **argv) {
    // Help and the version need no display, so they are answered before Qt
    // looks for one.
    if (const DesktopArguments early = parseDesktopArguments(argumentsOf(argc, argv));
        early.action == DesktopArguments::Action::ShowHelp ||
        early.action == DesktopArguments::Action::ShowVersion) {
        std::fputs(early.text.toUtf8().constData(), stdout);
        return 0;
    }

    // QApplication takes its own options (-platform, -style, ...) out of argv.
    QApplication app(argc, argv);
    const DesktopArguments parsed = parseDesktopArguments(argumentsOf(argc, argv));
    if (parsed.action == DesktopArguments::Action::Fail) {
        std::fputs((QStringLiteral("tallywick: ") + parsed.text +
                    QStringLiteral("\nTry 'tallywick --help' for more information.\n"))
                       .toUtf8()
                       .constData(),
                   stderr);
        return 2;
    }
    QApplication::setOrganizationName(QStringLiteral("Marbleton"));
    QApplication::setApplicationName(QStringLiteral("Tallywick"));
    QApplication::setApplicationVersion(QStringLiteral(TALLYWICK_VERSION));
    QApplication::setDesktopFileName(QStringLiteral(TALLYWICK_APP_ID));

    QIcon icon;
    for (int size : {32, 48, 128, 256})
        icon.addFile(QStringLiteral(":/icons/tallywick-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);

    // Before the window makes its private folder.
    if (const std::optional<QString> note = useExistingTemporaryFolder())
        std::fputs((QStringLiteral("tallywick: ") + *note + QLatin1Char('\n')).toUtf8().constData(),
                   stderr);
    PrivateFolder::removeStaleFolders();
    const bool catchesSignals = catchTerminationSignals();

    QtDialogs dialogs;
    MainWindow form(dialogs, QCoreApplication::applicationDirPath(), locateTools());
    dialogs.setOwner(&form);
    if (catchesSignals)
        closeOnTerminationSignals(form);
    form.load();

    if (const QScreen *screen = form.screen()) {
        const QRect area = screen->availableGeometry();
        form.move(area.center() - QPoint(form.width() / 2, form.height() / 2));
    }
    form.show();
    QTimer::singleShot(0, &form, [&form, &parsed] { openStartupPaths(form, parsed.paths); });
    return QApplication::exec();
}
