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
#include <unistd.h>

namespace {
int s_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(s_signalPipe[1], &byte, 1);
}
} // namespace

int main(int argc, char *argv[]) {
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

    CountCommand command(parsed.options, tools, password, out, err, ::isatty(STDERR_FILENO) == 1);

    // Ctrl+C stops the tools and still removes the private folder.
    if (::pipe(s_signalPipe) == 0) {
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }
    QSocketNotifier notifier(s_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &command, [&] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(s_signalPipe[0], &byte, 1);
        command.interrupt();
    });

    return static_cast<int>(command.exec());
}
