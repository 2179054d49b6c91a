// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/clioptions.h"
#include "cli/countcommand.h"
#include "cli/mergecommand.h"
#include "cli/standardstreams.h"
#include "support/filehelpers.h"
#include "support/privatefolder.h"
#include "support/tooldeployment.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>

#include <csignal>
#include <initializer_list>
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

void catchSignals(std::initializer_list<int> numbers) {
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : numbers)
        sigaction(signal, &action, nullptr);
}

// SIGPIPE comes from a reader that went away (| head). It is caught from the
// start, also when it was ignored, so that the write that raised it fails and
// the program then ends quietly with 141, as the usual tools end.
void catchBrokenPipe() {
    catchSignals({SIGPIPE});
}

// SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE stop the run; the command then
// kills its tools and removes the private folder before the program ends
// with 128 + the signal's number.
void catchStopSignals() {
    if (::pipe(s_signalPipe) != 0)
        return;
    catchSignals({SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE});
}

StopRequest stopRequest() {
    if (s_signal == 0)
        return StopRequest::None;
    return s_signal == SIGPIPE ? StopRequest::Quietly : StopRequest::Stop;
}

ExitCode exitCodeForSignal(int signal) {
    switch (signal) {
    case SIGHUP:
        return ExitCode::HungUp;
    case SIGQUIT:
        return ExitCode::Quit;
    case SIGPIPE:
        return ExitCode::BrokenPipe;
    case SIGTERM:
        return ExitCode::Terminated;
    default:
        return ExitCode::Interrupted;
    }
}

void printLine(QFile &err, const QString &line) {
    err.write((QStringLiteral("tallywick-count: ") + line + QLatin1Char('\n')).toUtf8());
}
} // namespace

int main(int argc, char *argv[]) {
    reserveStandardStreams();
    catchBrokenPipe();
    QCoreApplication app(argc, argv);
    // Raw arguments, so that file names that are not valid UTF-8 keep their bytes.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << fromNativePath(QByteArray(argv[i]));

    // Unbuffered on the descriptors, so that every write says at once
    // whether it arrived.
    QFile out, err;
    out.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);
    err.open(STDERR_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);

    const ParsedArguments parsed = parseArguments(arguments, QThread::idealThreadCount());
    switch (parsed.action) {
    case ParsedArguments::Action::ShowHelp:
    case ParsedArguments::Action::ShowVersion: {
        const QByteArray text = parsed.text.toUtf8();
        if (out.write(text) != text.size()) {
            if (s_signal == SIGPIPE)
                return static_cast<int>(ExitCode::BrokenPipe);
            printLine(err, QStringLiteral("cannot write to standard output: ") + out.errorString());
            return static_cast<int>(ExitCode::UsageOrSetup);
        }
        return static_cast<int>(ExitCode::Success);
    }
    case ParsedArguments::Action::Fail:
        err.write((QStringLiteral("tallywick-count: ") + parsed.text +
                   QStringLiteral("\nTry 'tallywick-count --help' for more information.\n"))
                      .toUtf8());
        return static_cast<int>(ExitCode::UsageOrSetup);
    case ParsedArguments::Action::Count:
        break;
    }
    if (!parsed.note.isEmpty())
        printLine(err, parsed.note);

    if (parsed.options.mode == CliMode::Merge) {
        // A merge reads the parts only: it needs no tools and no private folder.
        catchStopSignals();
        MergeCommand merge(parsed.options, out, err, stopRequest);
        const ExitCode result = merge.exec();
        return static_cast<int>(s_signal != 0 ? exitCodeForSignal(s_signal) : result);
    }

    const ToolSet tools = locateTools();
    if (const QString missing = missingToolsMessage(tools); !missing.isEmpty()) {
        printLine(err, missing);
        return static_cast<int>(ExitCode::UsageOrSetup);
    }
    if (const std::optional<QString> note = useExistingTemporaryFolder())
        printLine(err, *note);
    PrivateFolder::removeStaleFolders();

    QString password;
    if (parsed.options.passwordFromStdin)
        password = QString::fromUtf8(readSecretLine(err, "Password: "));

    // From here on there is a private folder to remove and tools to stop.
    catchStopSignals();
    CountCommand command(parsed.options, tools, password, out, err, ::isatty(STDERR_FILENO) == 1,
                         stopRequest);
    std::unique_ptr<QSocketNotifier> notifier;
    if (s_signalPipe[0] >= 0) {
        notifier = std::make_unique<QSocketNotifier>(s_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &command, [&] {
            char byte = 0;
            [[maybe_unused]] const auto got = ::read(s_signalPipe[0], &byte, 1);
            command.interrupt(stopRequest());
        });
    }

    const ExitCode result = command.exec();
    return static_cast<int>(s_signal != 0 ? exitCodeForSignal(s_signal) : result);
}
