// A worker that misbehaves on purpose, for the tests of what a counting job
// does when a worker crashes, hangs, stops or talks nonsense. FAKEWORKER_MODE
// (crash, hang, exit or garble) says what it does with every request; a file
// whose name holds "crash-me", "hang-me", "exit-me" or "garble-me" gets that
// treatment whatever the mode, and one whose name holds "crash-late" crashes
// on any part after the first. Every other request is served as the real
// worker serves it.
#include "engine/workerservice.h"

#include <QByteArray>

#include <csignal>
#include <unistd.h>

int main() {
    prepareWorkerProcess(0);
    const QByteArray mode = qgetenv("FAKEWORKER_MODE");
    return serveWorkerRequests(STDIN_FILENO, STDOUT_FILENO, [&mode](const WorkerRequest &request) {
        const auto wants = [&](const QByteArray &what) {
            return mode == what || request.path.contains(what + "-me");
        };
        if (wants("crash") || (request.path.contains("crash-late") && request.firstPage > 1)) {
            // A real crash even where a sanitizer has taken over SIGSEGV.
            std::signal(SIGSEGV, SIG_DFL);
            std::raise(SIGSEGV);
        }
        if (wants("hang")) {
            for (;;)
                ::pause();
        }
        if (wants("exit"))
            ::_exit(1);
        if (wants("garble")) {
            const char nonsense[] = "\x10\0\0\0this is no message";
            [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, nonsense, sizeof nonsense);
        }
    });
}
