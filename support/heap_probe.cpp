// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Counting of heap blocks for the soak, stress and fault tests and the benchmarks. Without a
// sanitizer the program's malloc family forwards to the C library's and counts; under a sanitizer (which owns malloc) the sanitizer's allocator hooks count.
#include "support/heap_probe.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ISPCTL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Clang answers through __has_feature, and the test sits in an #if of its own because a
// preprocessor without that macro could not parse the call on the #elif line.
#define ISPCTL_SANITIZED 1
#endif
#endif

#ifdef ISPCTL_SANITIZED
// The sanitizer runtimes' allocator interface (GCC installs no header for it).
extern "C" {
std::size_t __sanitizer_get_allocated_size(const volatile void *block);
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *,
                                                                  std::size_t),
                                              void (*free_hook)(const volatile void *));
}
#endif

namespace ispctl::support {
namespace {

// Constant initialization sets these up before any constructor runs, so allocations made during
// static initialization already count.
std::atomic<std::int64_t> g_bytes{0};
std::atomic<std::int64_t> g_blocks{0};
std::atomic<std::uint64_t> g_allocations{0};
std::atomic<AllocationObserver> g_observer{nullptr};
thread_local bool t_observing = false;

void note_alloc(void *block, std::size_t size) {
    if (block == nullptr) return;
    g_bytes.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
    g_blocks.fetch_add(1, std::memory_order_relaxed);
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    const AllocationObserver observer = g_observer.load(std::memory_order_acquire);
    // A block the observer allocates comes back through here and is counted, but the thread's flag
    // stops a second observer call, which could otherwise recurse without end. Being thread_local,
    // the flag leaves other threads' allocations observed.
    if (observer != nullptr && !t_observing) {
        t_observing = true;
        observer(block);
        t_observing = false;
    }
}

void note_free(std::size_t size) {
    g_bytes.fetch_sub(static_cast<std::int64_t>(size), std::memory_order_relaxed);
    g_blocks.fetch_sub(1, std::memory_order_relaxed);
}

#ifdef ISPCTL_SANITIZED
void malloc_hook(const volatile void *block, std::size_t size) {
    note_alloc(const_cast<void *>(block), size);
}
void free_hook(const volatile void *block) {
    if (block == nullptr) return;
    note_free(__sanitizer_get_allocated_size(block));
}
[[maybe_unused]] const int g_hooks_installed =
    __sanitizer_install_malloc_and_free_hooks(malloc_hook, free_hook);
#endif

}  // namespace

HeapUse heap_in_use() { return {g_bytes.load(), g_blocks.load(), g_allocations.load()}; }

void set_allocation_observer(AllocationObserver observer) { g_observer.store(observer); }

}  // namespace ispctl::support

#ifndef ISPCTL_SANITIZED
// The C library's own allocator entry points, to which the program's forward.
extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *block, std::size_t size);
void __libc_free(void *block);
void *__libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {
void *counted(void *block) {
    // The usable size, which may exceed the request, is counted because free gets only a pointer;
    // both sides then add and subtract the same figure for a block.
    if (block != nullptr) ispctl::support::note_alloc(block, malloc_usable_size(block));
    return block;
}
void uncount(void *block) {
    if (block != nullptr) ispctl::support::note_free(malloc_usable_size(block));
}
}  // namespace

extern "C" {
void *malloc(std::size_t size) noexcept { return counted(__libc_malloc(size)); }
void *calloc(std::size_t count, std::size_t size) noexcept {
    return counted(__libc_calloc(count, size));
}
void *realloc(void *block, std::size_t size) noexcept {
    // Read first, since the old block may be gone once the call returns.
    const std::size_t old_size = block != nullptr ? malloc_usable_size(block) : 0;
    void *moved = __libc_realloc(block, size);
    // A null result for a nonzero size means failure with the old block still live, so it stays
    // counted. Growing a block from 104 to 200 usable bytes takes off 104 and adds 200: blocks
    // stay level, bytes rise by 96 and allocations by one, even if the block did not move.
    if (block != nullptr && (moved != nullptr || size == 0)) ispctl::support::note_free(old_size);
    return counted(moved);
}
void free(void *block) noexcept {
    // The size must be read before the block goes back to the C library.
    uncount(block);
    __libc_free(block);
}
void *memalign(std::size_t alignment, std::size_t size) noexcept {
    return counted(__libc_memalign(alignment, size));
}
void *aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    return counted(__libc_memalign(alignment, size));
}
int posix_memalign(void **out, std::size_t alignment, std::size_t size) noexcept {
    // Zero fails the first test and 24 the second (24 & 23 is 16). Errors are returned as codes,
    // and out is written only on success.
    if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void *block = __libc_memalign(alignment, size);
    if (block == nullptr) return ENOMEM;
    *out = counted(block);
    return 0;
}
void *valloc(std::size_t size) noexcept { return counted(__libc_memalign(4096, size)); }
}
#endif
