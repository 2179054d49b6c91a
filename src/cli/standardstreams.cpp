// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/standardstreams.h"

#include <QIODevice>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {
// The terminal settings read before echo is turned off; they sit at file scope so that the signal
// handler can put them back.
termios s_savedTerminal{};

constexpr int InterruptingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Restores the terminal, then re-raises the signal under its default action, so the process ends
// just as that signal would have ended it.
void restoreTerminalAndDie(int signal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &s_savedTerminal);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Reads one byte at a time, so nothing after the line end is taken from standard input. It retries
// on EINTR and stops at end of input or an error. Trailing carriage returns are dropped:
// "abc\r\r\n" gives "abc".
QByteArray readLine() {
    QByteArray line;
    char c = 0;
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || c == '\n')
            break;
        line.append(c);
    }
    while (line.endsWith('\r'))
        line.chop(1);
    return line;
}
} // namespace

void reserveStandardStreams() {
    for (int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        // Skips open descriptors, and any whose check fails with an error other than EBADF.
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        // Opened for the other direction, so that every transfer fails.
        const int standIn = ::open("/dev/null", descriptor == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        // Because the descriptors are filled in order 0, 1, 2, open normally returns the closed
        // number itself, which then simply stays open.
        if (standIn >= 0 && standIn != descriptor) {
            ::dup2(standIn, descriptor);
            ::close(standIn);
        }
    }
}

QByteArray readSecretLine(QIODevice &err, const QByteArray &prompt) {
    // Standard input is not a terminal, for example a pipe, so the line is read as it comes, with
    // no prompt.
    if (::tcgetattr(STDIN_FILENO, &s_savedTerminal) != 0)
        return readLine();

    struct sigaction restoring = {};
    restoring.sa_handler = restoreTerminalAndDie;
    sigemptyset(&restoring.sa_mask);
    struct sigaction previous[std::size(InterruptingSignals)] = {};
    for (std::size_t i = 0; i < std::size(InterruptingSignals); ++i)
        ::sigaction(InterruptingSignals[i], &restoring, &previous[i]);

    termios silent = s_savedTerminal;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL still echoes the typed line end, so later output starts on a new line.
    silent.c_lflag |= ECHONL;
    err.write(prompt);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    const QByteArray line = readLine();
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &s_savedTerminal);

    // The handlers come back only after the terminal is restored, so a signal that arrives in
    // between still restores it.
    for (std::size_t i = 0; i < std::size(InterruptingSignals); ++i)
        ::sigaction(InterruptingSignals[i], &previous[i], nullptr);
    return line;
}
