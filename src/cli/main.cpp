#include "cli/clioptions.h"
#include "cli/countcommand.h"
#include "support/filehelpers.h"
#include "support/tooldeployment.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {
int s_signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t s_signal = 0;

void onSignal(int signal) {
    if (s_signal == 0)
        s_signal = signal;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(s_signalPipe[1], &byte, 1);
}

// SIGINT, SIGTERM and SIGHUP stop the run; the command then kills its tools
// and removes the private folder before the program ends with 128 + the
// signal's number.
void catchStopSignals() {
    if (::pipe(s_signalPipe) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

ExitCode exitCodeForSignal(int signal) {
    switch (signal) {
    case SIGHUP:
        return ExitCode::HungUp;
    case SIGTERM:
        return ExitCode::Terminated;
    default:
        return ExitCode::Interrupted;
    }
}
} // namespace

int main(int argc, char *argv[]) {
    // A reader that goes away (| head) must not end the program before it has
    // cleaned up; the failed write is enough.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    // Raw arguments, so that file names that are not valid UTF-8 keep their bytes.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << fromNativePath(QByteArray(argv[i]));

    QFile out, err;
    out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    err.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);

    const ParsedArguments parsed = parseArguments(arguments, QThread::idealThreadCount());
    switch (parsed.action) {
    case ParsedArguments::Action::ShowHelp:
    case ParsedArguments::Action::ShowVersion:
        out.write(parsed.text.toUtf8());
        return static_cast<int>(ExitCode::Success);
    case ParsedArguments::Action::Fail:
        err.write((QStringLiteral("tallywick-count: ") + parsed.text +
                   QStringLiteral("\nTry 'tallywick-count --help' for more information.\n"))
                      .toUtf8());
        return static_cast<int>(ExitCode::UsageOrSetup);
    case ParsedArguments::Action::Count:
        break;
    }

    const ToolSet tools = locateTools();
    if (const QString missing = missingToolsMessage(tools); !missing.isEmpty()) {
        err.write((QStringLiteral("tallywick-count: ") + missing + QLatin1Char('\n')).toUtf8());
        return static_cast<int>(ExitCode::UsageOrSetup);
    }

    QString password;
    if (parsed.options.passwordFromStdin) {
        QFile in;
        in.open(stdin, QIODevice::ReadOnly);
        QByteArray line = in.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        password = QString::fromUtf8(line);
    }

    // From here on there is a private folder to remove and tools to stop.
    catchStopSignals();
    CountCommand command(parsed.options, tools, password, out, err, ::isatty(STDERR_FILENO) == 1,
                         [] { return s_signal != 0; });
    std::unique_ptr<QSocketNotifier> notifier;
    if (s_signalPipe[0] >= 0) {
        notifier = std::make_unique<QSocketNotifier>(s_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &command, [&] {
            char byte = 0;
            [[maybe_unused]] const auto got = ::read(s_signalPipe[0], &byte, 1);
            command.interrupt();
        });
    }

    const ExitCode result = command.exec();
    return static_cast<int>(s_signal != 0 ? exitCodeForSignal(s_signal) : result);
}
