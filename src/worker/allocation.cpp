// SPDX-License-Identifier: GPL-3.0-or-later
// The worker's allocator is mimalloc, which replaces malloc for the whole
// process and brings its own operator new. That one is written in C: when it
// finds no memory it aborts, and the worker would be reported as crashed
// rather than the document as too large for the memory cap. The operators
// here take their memory from the same malloc and throw std::bad_alloc, as
// the C++ library's own would; mimalloc's delete frees it.

#include <cstdlib>
#include <new>

namespace {
// Tries `attempt` until it gives memory, calling the new-handler between
// tries as operator new must; throws std::bad_alloc when there is none.
template <typename Attempt> void *allocateBy(Attempt attempt) {
    for (;;) {
        if (void *memory = attempt())
            return memory;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void *allocate(std::size_t size) {
    return allocateBy([size] { return std::malloc(size == 0 ? 1 : size); });
}

void *allocateAligned(std::size_t size, std::align_val_t alignment) {
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = (size + align - 1) / align * align;
    return allocateBy(
        [align, rounded] { return std::aligned_alloc(align, rounded == 0 ? align : rounded); });
}
} // namespace

void *operator new(std::size_t size) {
    return allocate(size);
}

void *operator new[](std::size_t size) {
    return allocate(size);
}

void *operator new(std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}

void *operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}
