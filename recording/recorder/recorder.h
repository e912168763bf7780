// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The recording build's runtime as its generated wrappers see it: whether recording is on, and
// the call record that a wrapper fills at entry and at return and hands to the ring buffer.
// Everything here is real-time safe: no allocation, no lock, no wait on a module thread.
#pragma once

#include <stdarg.h>
#include <stdint.h>

#include <atomic>

#include "recording/format.h"

namespace ispctl::recording {

extern std::atomic<bool> g_enabled;

// True while a recording is open: the one branch a wrapper takes when recording is off.
inline bool enabled() { return __builtin_expect(g_enabled.load(std::memory_order_relaxed), 0); }

// One call under construction, on the calling thread's stack.
class Call {
public:
    Call(uint8_t kind, uint16_t function);
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    void arg(int64_t value);
    void arg(const void *pointer) {
        arg(static_cast<int64_t>(reinterpret_cast<uintptr_t>(pointer)));
    }
    // The bytes of a record behind an argument (or the result); nothing for a null address.
    void buffer(uint8_t arg, uint8_t direction, const void *data, uint32_t size,
                uint32_t offset = 0);
    // The same for a record another party may change meanwhile (the host's configuration):
    // read byte by byte with atomic loads, as the module reads it.
    void shared_buffer(uint8_t arg, uint8_t direction, const void *data, uint32_t size,
                       uint32_t offset = 0);
    // The formatted text of a log call.
    void text(const char *fmt, va_list args);
    // Stamps the return and hands the record to the ring; drops it when the ring is full.
    void finish(int64_t result);
    void finish(const void *result) {
        finish(static_cast<int64_t>(reinterpret_cast<uintptr_t>(result)));
    }

private:
    alignas(8) unsigned char bytes_[kMaxRecord];
    uint32_t used_;
    uint32_t buffer_bytes_ = 0;
    char text_[kMaxText];
    uint16_t text_size_ = 0;
};

// One line of the recorder's own on standard error, "ispctl recorder: " and the text; any thread,
// at any time.
__attribute__((format(printf, 1, 2))) void say(const char *fmt, ...);

// ---- Forwarding of the host's variadic log services ----
// The module's log formats take only word-sized arguments (integers, pointers, strings). They
// are collected as words and passed on with the same format, so the host sees the very call
// the module made. A format with any other conversion is passed on as its formatted text.
inline constexpr int kMaxLogWords = 16;
struct LogWords {
    long word[kMaxLogWords];
    bool words;  // false: use text instead
    char text[1024];
};
void collect_log_words(LogWords &out, const char *fmt, va_list args);

// ---- Hooks around the lifecycle and the operations table ----
// Called under the module's lifecycle lock through the recording build's lifecycle seam
// (recording/recorder/lifecycle_hooks.cpp): by an Init before its bring-up, and by Exit's work once the
// module's threads have ended.
void before_init();  // restarts the writer if Exit stopped it
void after_exit();   // stops the writer and flushes the file
// Called by the wrappers of Init and Exit once the call has returned and its own record is in the
// ring: while the writer is stopped, writes out what has reached the ring since it stopped (that
// record), so that the file is whole when Exit returns.
void flush_stopped();
struct AddressPair {
    void *from;  // an address as the module's own code holds it
    void *to;    // the address the host and the platform get instead
};
// Points each slot of the host's table at the exported entry point of its operation
// (the pairs: each operation as the module knows it, and its recording entry point).
void patch_table(void **slots, int count, const AddressPair *pairs, int pair_count);

// Platform functions whose address the module stores in its sensor descriptor (generated).
extern const AddressPair kDescriptorPairs[];
extern const int kDescriptorPairCount;

// After a header's fixed part: the function names (a length byte and the characters each), the
// module's version line (the same form; readers that know nothing of it skip it with the
// padding) and zeros to an offset from start that is a multiple of 8; returns where it ends.
unsigned char *put_names_and_version(unsigned char *start, unsigned char *at);

// The function names, in the order of the records' function numbers (generated).
extern const char *const kFunctionNames[];
extern const uint16_t kFunctionCount;

}  // namespace ispctl::recording
