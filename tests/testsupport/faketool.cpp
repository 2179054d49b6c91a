// SPDX-License-Identifier: GPL-3.0-or-later
// A tool that misbehaves on purpose, for the tests of what the engine does
// when pdftotext, pdfinfo or pdftk crash or hang; and a stand-in that notes
// each run of the real tool, for the tests of what is not run again.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {
// FAKETOOL_MODE=relay: appends the arguments as one line to FAKETOOL_LOG,
// then runs FAKETOOL_RELAY with them; a run whose arguments contain
// FAKETOOL_HANG_ON hangs instead.
int relay(char **argv) {
    const char *hangOn = std::getenv("FAKETOOL_HANG_ON");
    std::string line;
    bool hang = false;
    for (char **argument = argv + 1; *argument; ++argument) {
        line += *argument;
        line += ' ';
        if (hangOn && *hangOn && std::strstr(*argument, hangOn))
            hang = true;
    }
    line += '\n';
    if (const char *log = std::getenv("FAKETOOL_LOG")) {
        const int descriptor = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (descriptor >= 0) {
            [[maybe_unused]] const auto written = ::write(descriptor, line.data(), line.size());
            ::close(descriptor);
        }
    }
    while (hang)
        ::pause();
    const char *tool = std::getenv("FAKETOOL_RELAY");
    if (!tool)
        return 1;
    ::execv(tool, argv);
    return 1;
}
} // namespace

int main(int, char **argv) {
    const char *mode = std::getenv("FAKETOOL_MODE");
    if (mode && std::strcmp(mode, "crash") == 0) {
        // A real crash even where a sanitizer has taken over SIGSEGV.
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
    }
    if (mode && std::strcmp(mode, "hang") == 0) {
        for (;;)
            ::pause();
    }
    if (mode && std::strcmp(mode, "relay") == 0)
        return relay(argv);
    return 1;
}
