// SPDX-License-Identifier: GPL-3.0-or-later
// tallywick-worker [PARENT-PID]: reads the PDFs that a counting job hands it
// over standard input and answers with their figures on standard output,
// until its input ends or its parent dies. The counting programs start it; it
// is not meant to be run by hand.

#include "engine/workerservice.h"

#include <functional>

#include <unistd.h>

#ifdef TALLYWICK_MIMALLOC
#include <mimalloc.h>
#endif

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

#ifdef TALLYWICK_MIMALLOC
// A page of a text bomb holds a few hundred megabytes while it is read. Once
// the heap is that large, what the pages free goes back to the system at
// once, so that the next page is not laid on top of it; while it is small,
// the allocator's usual delay saves the system calls that ordinary pages
// would cost.
void keepLargeHeapsLean() {
    constexpr size_t LargeHeap = size_t(64) << 20;
    static const long usualDelay = mi_option_get(mi_option_decommit_delay);
    size_t committed = 0;
    mi_process_info(nullptr, nullptr, nullptr, nullptr, nullptr, &committed, nullptr, nullptr);
    mi_option_set(mi_option_decommit_delay, committed > LargeHeap ? 0 : usualDelay);
}
#endif
} // namespace

int main(int argc, char **argv) {
#ifdef TALLYWICK_MIMALLOC
    // Running into the memory cap is a verdict on the document, which the
    // parent reports; the allocator is not to write about it on the terminal.
    mi_option_disable(mi_option_show_errors);
    mi_option_disable(mi_option_verbose);
    const std::function<void()> afterEachPage = keepLargeHeapsLean;
#else
    const std::function<void()> afterEachPage;
#endif
    prepareWorkerProcess(MemoryLimit, workerParent(argc, argv));
    return serveWorkerRequests(STDIN_FILENO, STDOUT_FILENO, {}, afterEachPage);
}
