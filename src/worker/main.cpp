// SPDX-License-Identifier: GPL-3.0-or-later
// tallywick-worker [PARENT-PID]: reads the PDFs that a counting job hands it
// over standard input and answers with their figures on standard output,
// until its input ends or its parent dies. The counting programs start it; it
// is not meant to be run by hand.

#include "engine/workerservice.h"

#include <unistd.h>

namespace {
// A document that needs more than this is reported as damaged rather than
// allowed to crowd out the rest of the machine. The sanitizers reserve far
// more address space than they use, so a sanitized build runs without a cap.
#if defined(__SANITIZE_ADDRESS__)
constexpr quint64 MemoryLimit = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
constexpr quint64 MemoryLimit = 0;
#else
constexpr quint64 MemoryLimit = quint64(2) << 30;
#endif
#else
constexpr quint64 MemoryLimit = quint64(2) << 30;
#endif
} // namespace

int main(int argc, char **argv) {
    prepareWorkerProcess(MemoryLimit, workerParent(argc, argv));
    return serveWorkerRequests(STDIN_FILENO, STDOUT_FILENO);
}
