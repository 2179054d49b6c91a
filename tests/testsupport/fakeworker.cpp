// SPDX-License-Identifier: GPL-3.0-or-later
// A worker that misbehaves on purpose, for the tests of what a counting job
// does when a worker crashes, hangs, stops or talks nonsense, and that notes
// what it is asked to read, for the tests of what is not read again.
// - FAKEWORKER_MODE (crash, hang, exit, garble or oom, where memory runs out)
//   says what it does with every request; a file whose name holds
//   "crash-me", "hang-me", "exit-me", "garble-me" or "oom-me" gets that
//   treatment whatever the mode, and one whose name holds "crash-late"
//   crashes on any part after the first.
// - FAKEWORKER_LOG names a file to which the path of every request for a
//   document's first part is appended, followed by a space: one entry for
//   each time a document is read, however many parts it is read in.
// - FAKEWORKER_HANG_ON: a request whose path holds this hangs.
// Every other request is served as the real worker serves it.
#include "engine/workerservice.h"

#include <QByteArray>
#include <QFile>

#include <csignal>
#include <new>
#include <unistd.h>

int main(int argc, char **argv) {
    prepareWorkerProcess(0, workerParent(argc, argv));
    const QByteArray mode = qgetenv("FAKEWORKER_MODE");
    const QByteArray log = qgetenv("FAKEWORKER_LOG");
    const QByteArray hangOn = qgetenv("FAKEWORKER_HANG_ON");
    return serveWorkerRequests(STDIN_FILENO, STDOUT_FILENO, [&](const WorkerRequest &request) {
        if (!log.isEmpty() && request.firstPage == 1) {
            QFile file(QFile::decodeName(log));
            if (file.open(QIODevice::WriteOnly | QIODevice::Append))
                file.write(request.path + ' ');
        }
        const auto wants = [&](const QByteArray &what) {
            return mode == what || request.path.contains(what + "-me") ||
                   (what == "hang" && !hangOn.isEmpty() && request.path.contains(hangOn));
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
        if (wants("oom"))
            throw std::bad_alloc();
        if (wants("garble")) {
            const char nonsense[] = "\x10\0\0\0this is no message";
            [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, nonsense, sizeof nonsense);
        }
    });
}
