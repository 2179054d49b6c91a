// SPDX-License-Identifier: GPL-3.0-or-later
// A tool that misbehaves on purpose, for the tests of what the engine does
// when pdftotext, pdfinfo or pdftk crash or hang.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main() {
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
    return 1;
}
