// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The recording build's runtime: a lock-free ring buffer that every recorded call writes into,
// a background writer thread that drains it into the recording file, and the start and stop of
// both. Module threads never allocate, lock or wait here: when the ring is full, the record is
// dropped and counted. Only the writer thread writes the file; the host's load opens it and its
// unload closes it.
#include "recording/recorder/recorder.h"

#include "ispctl/ispctl.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "host/version_line.h"
#include "recording/recorder/flight.h"
#include "recording/recorder/settings.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the recording format is little-endian");

namespace ispctl::recording {

std::atomic<bool> g_enabled{false};

namespace {

constexpr uint32_t kOutBytes = 1u << 16;
// The writer drains the ring once a second, or at once when the host's Exit or unload asks: a
// 1 MiB ring holds over a minute of the module's calls (and three seconds of the virtual
// camera's at fifty times real time), and each wake-up of a sleeping thread costs CPU.
constexpr long kWriterPeriodNs = 1'000'000'000;
// Room kept at the end of a capped file for the last drops record.
constexpr uint64_t kTailReserve = 256;

// The ring: producers reserve [head, head + size) by compare-and-swap, write the record's body,
// then publish its first word (its size) with a release store. The writer reads records in
// order from tail while their size word is non-zero, and zeroes what it has read before giving
// the space back, so an unpublished record always reads as size 0.
// Grouped by who writes them, one cache line each, so that a producer's counters and the
// writer's tail do not share a line with what every call only reads.
struct alignas(64) Fixed {  // set at start, then only read
    unsigned char *ring = nullptr;
    uint32_t mask = 0;
    uint64_t start_ns = 0;
};
struct alignas(64) Producers {
    std::atomic<uint32_t> head{0};
    std::atomic<uint64_t> sequence{0};
    std::atomic<uint64_t> dropped_full{0};
};
struct alignas(64) Consumer {
    std::atomic<uint32_t> tail{0};
};
Fixed g_fixed;
Producers g_producers;
Consumer g_consumer;

// Writer state: only the writer thread, or the host's Init/Exit/unload with the writer stopped.
int g_fd = -1;
// Flight mode (ISPCTL_RECORD_KEEP): the recording goes to a set of segments (flight.cpp), g_fd
// stays closed.
bool g_flight = false;
unsigned char *g_out = nullptr;
uint32_t g_out_used = 0;
uint64_t g_file_bytes = 0;
bool g_capped = false;  // the size cap was reached: every later record is dropped
uint64_t g_max_file_bytes = kDefaultMaxFileKib * 1024;
uint64_t g_dropped_cap = 0;
uint64_t g_reported_full = 0, g_reported_cap = 0;
bool g_write_failed = false;
// The file's name as given, for the recorder's messages.
char g_path[256];

// The ring and the writer's output buffer, one mapping from load to unload; kept past the unload
// only while a record may still be going into it (see drain_closed_ring).
size_t g_mapped_bytes = 0;
bool g_keep_mapping = false;
// Set in a forked child, whose copy of the recorder is off (see recording_off_in_child).
bool g_forked_child = false;

pthread_mutex_t g_control = PTHREAD_MUTEX_INITIALIZER;  // host side only: start and stop
pthread_t g_writer;
bool g_writer_running = false;
// The writer's timed wait, which only the host's Exit and unload interrupt; module threads never
// touch it.
pthread_mutex_t g_wake_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_wake;
bool g_wake_made = false;
bool g_stop = false;   // under g_wake_lock
bool g_final = false;  // under g_wake_lock: the stop is the unload's, the totals go last

}  // namespace

// The recorder's own messages: one line each on standard error, "ispctl recorder: " and the
// text, written whole by one write, without stdio, so that any thread may write one at any time,
// also before the host has set up its logging.
void say(const char *fmt, ...) {
    char line[512];
    constexpr char kPrefix[] = "ispctl recorder: ";
    memcpy(line, kPrefix, sizeof kPrefix - 1);
    const size_t room = sizeof line - (sizeof kPrefix - 1) - 1;  // one byte kept for the line end
    va_list args;
    va_start(args, fmt);
    const int length = vsnprintf(line + sizeof kPrefix - 1, room, fmt, args);
    va_end(args);
    size_t used = sizeof kPrefix - 1;
    if (length > 0)
        used += static_cast<size_t>(length) < room ? static_cast<size_t>(length) : room - 1;
    line[used++] = '\n';
    while (write(STDERR_FILENO, line, used) < 0 && errno == EINTR) {}
}

namespace {

// Whether a recording is open: its file, or its set of segments.
bool recording_open() { return g_fd >= 0 || g_flight; }

// The ring's record starts and a call's record buffer are 8-byte aligned.
template <class T>
T *aligned(unsigned char *p) {
    return static_cast<T *>(static_cast<void *>(p));
}

uint64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000ull +
           static_cast<uint64_t>(now.tv_nsec);
}

// The clock the module lives on, which every record's times count: the monotonic clock on a
// camera; under the simulator its clock (virtual time, or real time scaled by the time scale),
// found once at load by the name only the simulator defines (sim/ispsim.h), so that a recording
// made at the desk tells the scenario's seconds. Set before the writer starts, then only read.
using ClockFn = unsigned long long (*)();
ClockFn g_module_clock = nullptr;

uint64_t module_clock_ns() { return g_module_clock != nullptr ? g_module_clock() : monotonic_ns(); }

// A record's time: since the recording started, 0 for a moment before it (the simulator's clock
// starts again at 0 when a test resets it or turns virtual time on).
uint64_t since_start_ns() {
    const uint64_t now = module_clock_ns();
    return now > g_fixed.start_ns ? now - g_fixed.start_ns : 0;
}

// The kernel's thread id, asked for once per thread and kept in a thread-specific slot: a
// system call per record would cost more than all the rest of it, and a thread-local variable
// would need static TLS, which a library the host loads with dlopen cannot count on.
pthread_key_t g_thread_key;
bool g_thread_key_made = false;

uint32_t thread_id() {
    if (g_thread_key_made) {
        if (void *known = pthread_getspecific(g_thread_key))
            return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(known));
    }
    const auto tid = static_cast<uint32_t>(syscall(SYS_gettid));
    if (g_thread_key_made)
        pthread_setspecific(g_thread_key, reinterpret_cast<void *>(uintptr_t{tid}));
    return tid;
}

void ring_copy_in(uint32_t position, const unsigned char *data, uint32_t size) {
    const uint32_t at = position & g_fixed.mask;
    const uint32_t first = size < g_fixed.mask + 1 - at ? size : g_fixed.mask + 1 - at;
    memcpy(g_fixed.ring + at, data, first);
    memcpy(g_fixed.ring, data + first, size - first);
}

void ring_copy_out_and_clear(uint32_t position, unsigned char *data, uint32_t size) {
    const uint32_t at = position & g_fixed.mask;
    const uint32_t first = size < g_fixed.mask + 1 - at ? size : g_fixed.mask + 1 - at;
    memcpy(data, g_fixed.ring + at, first);
    memcpy(data + first, g_fixed.ring, size - first);
    memset(g_fixed.ring + at, 0, first);
    memset(g_fixed.ring, 0, size - first);
}

void push(const unsigned char *record, uint32_t size) {
    uint32_t head = g_producers.head.load(std::memory_order_relaxed);
    for (;;) {
        const uint32_t tail = g_consumer.tail.load(std::memory_order_acquire);
        if (head - tail + size > g_fixed.mask + 1) {
            g_producers.dropped_full.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        if (g_producers.head.compare_exchange_weak(head, head + size, std::memory_order_acq_rel,
                                                   std::memory_order_relaxed))
            break;
    }
    ring_copy_in(head + 4, record + 4, size - 4);
    uint32_t size_word = 0;
    memcpy(&size_word, record, 4);
    __atomic_store_n(aligned<uint32_t>(g_fixed.ring + (head & g_fixed.mask)), size_word,
                     __ATOMIC_RELEASE);
}

// ---- The file ----

// A full or broken medium, or the process's file-size limit (EFBIG: the writer has SIGXFSZ
// blocked), ends the recording, never the camera: what comes after is counted as dropped, but no
// drops record can reach the file any more.
void write_all(const unsigned char *data, uint32_t size) {
    while (size > 0 && !g_write_failed) {
        const ssize_t n = write(g_fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            g_write_failed = true;
            say("%s: %s: recording stopped, later calls are not written", g_path,
                n < 0 ? strerror(errno) : "nothing written");
            return;
        }
        data += n;
        size -= static_cast<uint32_t>(n);
    }
}

void flush_out() {
    write_all(g_out, g_out_used);
    g_out_used = 0;
}

// Appends a whole record to the file, or counts it as dropped once the size cap is reached.
void emit(const unsigned char *record, uint32_t size) {
    if (g_flight) {
        if (flight::failed())
            ++g_dropped_cap;
        else
            flight::emit(record, size);
        return;
    }
    // Once one record does not fit, none after it is written, a smaller one either: the file
    // stays the recording's first part, with no call missing inside it.
    if (g_write_failed || g_capped || g_file_bytes + size > g_max_file_bytes - kTailReserve) {
        g_capped = true;
        ++g_dropped_cap;
        return;
    }
    if (g_out_used + size > kOutBytes) flush_out();
    memcpy(g_out + g_out_used, record, size);
    g_out_used += size;
    g_file_bytes += size;
}

// Writes the drops since the last drops record. Periodic ones use the normal room; the final
// one, at unload, may use the room kept at the end of a capped file, so the totals always arrive.
void emit_drops(bool final_record) {
    const uint64_t full = g_producers.dropped_full.load(std::memory_order_relaxed);
    if (full == g_reported_full && g_dropped_cap == g_reported_cap) return;
    alignas(8) unsigned char record[sizeof(RecordHeader) + 16];
    const uint64_t limit = final_record ? g_max_file_bytes : g_max_file_bytes - kTailReserve;
    if (!g_flight && (g_write_failed || g_file_bytes + sizeof record > limit)) return;
    if (g_flight && flight::failed()) return;
    RecordHeader header{};
    header.size = sizeof record;
    header.kind = kKindDrops;
    header.arg_count = 2;
    header.begin_ns = header.end_ns = since_start_ns();
    const uint64_t counts[2] = {full - g_reported_full, g_dropped_cap - g_reported_cap};
    memcpy(record, &header, sizeof header);
    memcpy(record + sizeof header, counts, sizeof counts);
    g_reported_full = full;
    g_reported_cap = g_dropped_cap;
    if (g_flight) {
        flight::emit(record, sizeof record);
        return;
    }
    if (g_out_used + sizeof record > kOutBytes) flush_out();
    memcpy(g_out + g_out_used, record, sizeof record);
    g_out_used += sizeof record;
    g_file_bytes += sizeof record;
}

// Moves every published record from the ring to the file.
void drain() {
    alignas(8) unsigned char record[kMaxRecord];
    uint32_t tail = g_consumer.tail.load(std::memory_order_relaxed);
    for (;;) {
        const uint32_t size =
            __atomic_load_n(aligned<uint32_t>(g_fixed.ring + (tail & g_fixed.mask)),
                            __ATOMIC_ACQUIRE);
        if (size == 0) break;
        ring_copy_out_and_clear(tail, record, size);
        tail += size;
        g_consumer.tail.store(tail, std::memory_order_release);
        emit(record, size);
    }
    emit_drops(false);
    if (g_flight)
        flight::pass_end();
    else
        flush_out();
}

// Closes the ring for the unload, which unmaps it: the writer reserves all its free space for
// itself, so that a call still returning on another thread from now on finds the ring full and
// drops its record without touching the ring. Returns the end of what was reserved before.
uint32_t close_ring() {
    uint32_t head = g_producers.head.load(std::memory_order_relaxed);
    while (!g_producers.head.compare_exchange_weak(head, head + g_fixed.mask + 1,
                                                   std::memory_order_acq_rel,
                                                   std::memory_order_relaxed)) {}
    return head;
}

// Writes every record reserved before the ring was closed, waiting for those still being filled
// in (a copy of a few hundred bytes each, unless their thread was preempted) for 100 ms at most.
// A record not published by then keeps the ring mapped: its thread may yet write into it.
void drain_closed_ring(uint32_t end) {
    const uint64_t give_up = monotonic_ns() + 100'000'000;
    for (;;) {
        drain();
        if (g_consumer.tail.load(std::memory_order_relaxed) == end) return;
        if (monotonic_ns() > give_up) {
            g_keep_mapping = true;
            return;
        }
        const timespec pause{0, 1'000'000};
        nanosleep(&pause, nullptr);
    }
}

// The writer: a pass at once (the file's header, once, is the first thing it writes), then one
// a period until asked to stop; then a last pass, the last drops record after it at the unload,
// and the file flushed to the medium.
void *writer_main(void *) {
    pthread_mutex_lock(&g_wake_lock);
    while (!g_stop) {
        pthread_mutex_unlock(&g_wake_lock);
        drain();
        pthread_mutex_lock(&g_wake_lock);
        timespec until{};
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_sec += kWriterPeriodNs / 1'000'000'000;
        until.tv_nsec += kWriterPeriodNs % 1'000'000'000;
        if (until.tv_nsec >= 1'000'000'000) {
            until.tv_nsec -= 1'000'000'000;
            ++until.tv_sec;
        }
        while (!g_stop && pthread_cond_timedwait(&g_wake, &g_wake_lock, &until) != ETIMEDOUT) {}
    }
    const bool final_pass = g_final;
    pthread_mutex_unlock(&g_wake_lock);
    if (final_pass) {
        drain_closed_ring(close_ring());
        emit_drops(true);
        if (g_flight)
            flight::end();
        else
            flush_out();
    } else {
        drain();
    }
    if (!g_flight && !g_write_failed) fdatasync(g_fd);
    return nullptr;
}

// Starts the writer with SIGXFSZ blocked (it inherits the mask of the thread that creates it), so
// that a write beyond the process's file-size limit fails with EFBIG instead of raising the
// signal, whose default action would end the host.
bool start_writer() {
    pthread_mutex_lock(&g_wake_lock);
    g_stop = false;
    g_final = false;
    pthread_mutex_unlock(&g_wake_lock);
    sigset_t file_size, before;
    sigemptyset(&file_size);
    sigaddset(&file_size, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &file_size, &before);
    g_writer_running = pthread_create(&g_writer, nullptr, writer_main, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return g_writer_running;
}

// Stops the writer after its last pass; returns once the file is on the medium.
void stop_writer(bool final_pass) {
    if (!g_writer_running) return;
    pthread_mutex_lock(&g_wake_lock);
    g_stop = true;
    g_final = final_pass;
    pthread_cond_signal(&g_wake);
    pthread_mutex_unlock(&g_wake_lock);
    pthread_join(g_writer, nullptr);
    g_writer_running = false;
}

// A size setting in KiB from the environment; bad text is named in one line and the default used.
uint64_t size_setting(const char *name, uint64_t fallback, uint64_t min, uint64_t max,
                      const char *unit = "KiB") {
    const char *text = getenv(name);
    const SizeSetting setting = parse_size_kib(text, fallback, min, max);
    if (setting.kind == SizeSetting::kRefused)
        say("%s=\"%.64s\" is not a size in %s (decimal digits, above 0): %llu used", name, text,
            unit, static_cast<unsigned long long>(setting.kib));
    return setting.kib;
}

}  // namespace

unsigned char *put_names_and_version(unsigned char *start, unsigned char *at) {
    for (uint16_t i = 0; i < kFunctionCount; ++i) {
        const size_t length = strlen(kFunctionNames[i]);
        *at++ = static_cast<unsigned char>(length);
        memcpy(at, kFunctionNames[i], length);
        at += length;
    }
    char text[host::kVersionTextBytes];
    host::version_text(text, sizeof text);
    const size_t length = strlen(text) < 255 ? strlen(text) : 255;
    *at++ = static_cast<unsigned char>(length);
    memcpy(at, text, length);
    at += length;
    while ((at - start) % 8 != 0) *at++ = 0;
    return at;
}

namespace {

void write_header() {
    unsigned char *at = g_out;
    FileHeader header{};
    memcpy(header.magic, kMagic, sizeof kMagic);
    header.version = kVersion;
    header.pointer_size = sizeof(void *);
    header.name_count = kFunctionCount;
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    header.start_realtime_ns =
        static_cast<uint64_t>(wall.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(wall.tv_nsec);
    header.start_monotonic_ns = g_fixed.start_ns;
    at = put_names_and_version(g_out, at + sizeof header);
    header.header_size = static_cast<uint32_t>(at - g_out);
    memcpy(g_out, &header, sizeof header);
    g_out_used = header.header_size;
    g_file_bytes = header.header_size;
    g_capped = false;
}

// The sensor descriptor holds the addresses of driver functions; where one is wrapped, the
// descriptor gets the driver's own address back, as in the normal build.
void restore_descriptor() {
    void **words = reinterpret_cast<void **>(&g_sensor_infos);
    for (size_t word = 0; word < sizeof g_sensor_infos / sizeof(void *); ++word)
        for (int i = 0; i < kDescriptorPairCount; ++i)
            if (words[word] == kDescriptorPairs[i].from) words[word] = kDescriptorPairs[i].to;
}

// Opens the recording file: a regular file, or a path to create. Anything else (a FIFO, a device,
// a directory) is refused before it is opened, and again after a non-blocking open, should the
// path have changed meanwhile, so that the load never waits on a FIFO without a reader and never
// opens a device.
int open_recording(const char *path) {
    struct stat info {};
    if (stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
        say("not recording: %s is not a regular file", path);
        return -1;
    }
    const int fd = open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        say("not recording: %s: %s", path, strerror(errno));
        return -1;
    }
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        say("not recording: %s is not a regular file", path);
        return -1;
    }
    if (ftruncate(fd, 0) != 0 || fcntl(fd, F_SETFL, 0) != 0) {
        say("not recording: %s: %s", path, strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

// Gives back what a recording holds besides its file: the mapping, the thread slot, the writer's
// wake-up. In a forked child only the mapping: its copy of the writer's wait may show a waiter
// that does not exist there.
void release() {
    if (g_mapped_bytes != 0 && !g_keep_mapping) munmap(g_fixed.ring, g_mapped_bytes);
    g_mapped_bytes = 0;
    g_fixed.ring = nullptr;
    g_out = nullptr;
    if (g_forked_child) return;
    if (g_thread_key_made) pthread_key_delete(g_thread_key);
    g_thread_key_made = false;
    if (g_wake_made) pthread_cond_destroy(&g_wake);
    g_wake_made = false;
}

// A forked child records nothing: its copy of the ring holds the parent's calls, its descriptor
// shares the parent's file and its writer thread does not exist. Only async-signal-safe work here,
// as in any child of a threaded process before it execs.
void recording_off_in_child() {
    g_forked_child = true;
    g_enabled.store(false, std::memory_order_relaxed);
    g_writer_running = false;
    if (g_flight) flight::off_in_child();
    if (g_fd >= 0) close(g_fd);
    g_fd = -1;
}

// Opens the recording named by ISPCTL_RECORD when the library is loaded. Whatever keeps it from
// recording is said in one line, and the module runs unrecorded.
__attribute__((constructor)) void start_recording() {
    restore_descriptor();
    const char *path = getenv("ISPCTL_RECORD");
    if (path == nullptr || *path == '\0') return;
    snprintf(g_path, sizeof g_path, "%s", path);
    const uint64_t ring_kib =
        size_setting("ISPCTL_RECORD_RING_KB", kDefaultRingKib, kMinRingKib, kMaxRingKib);
    uint32_t ring_bytes = kMinRingKib * 1024;
    while (ring_bytes < ring_kib * 1024) ring_bytes <<= 1;
    g_max_file_bytes =
        size_setting("ISPCTL_RECORD_MAX_KB", kDefaultMaxFileKib, kMinMaxFileKib, kMaxMaxFileKib) *
        1024;

    void *memory = mmap(nullptr, ring_bytes + kOutBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        say("not recording: no memory for a ring of %u KiB", ring_bytes / 1024);
        return;
    }
    g_mapped_bytes = ring_bytes + kOutBytes;
    g_fixed.ring = static_cast<unsigned char *>(memory);
    g_fixed.mask = ring_bytes - 1;
    g_out = g_fixed.ring + ring_bytes;
    g_module_clock = reinterpret_cast<ClockFn>(dlsym(RTLD_DEFAULT, "ispsim_clock_ns"));
    g_fixed.start_ns = module_clock_ns();
    const char *keep = getenv("ISPCTL_RECORD_KEEP");
    if (keep != nullptr && *keep != '\0') {
        const uint64_t keep_mib =
            size_setting("ISPCTL_RECORD_KEEP", kDefaultKeepMib, kMinKeepMib, kMaxKeepMib, "MiB");
        g_flight = flight::start({path, keep_mib << 20, g_fixed.start_ns, module_clock_ns});
        if (!g_flight) {
            release();
            return;
        }
    } else {
        g_fd = open_recording(path);
        if (g_fd < 0) {
            release();
            return;
        }
    }
    pthread_condattr_t monotonic;
    pthread_condattr_init(&monotonic);
    pthread_condattr_setclock(&monotonic, CLOCK_MONOTONIC);
    g_wake_made = pthread_cond_init(&g_wake, &monotonic) == 0;
    pthread_condattr_destroy(&monotonic);
    g_thread_key_made = pthread_key_create(&g_thread_key, nullptr) == 0;
    if (!g_flight) write_header();
    // Undone by the unload, which takes out the handlers of the library it unloads.
    const bool fork_safe = pthread_atfork(nullptr, nullptr, recording_off_in_child) == 0;
    if (!g_wake_made || !fork_safe || !start_writer()) {
        say("not recording: cannot set up its writer thread");
        if (g_fd >= 0) close(g_fd);
        g_fd = -1;
        if (g_flight) flight::stop();
        g_flight = false;
        release();
        return;
    }
    g_enabled.store(true, std::memory_order_release);
}

// Stops recording when the library is unloaded: everything still in the ring goes to the file,
// by the writer (started again for that after an Exit stopped it), and the file is closed.
__attribute__((destructor)) void stop_recording() {
    if (g_forked_child) {
        release();
        return;
    }
    if (!recording_open()) return;
    pthread_mutex_lock(&g_control);
    g_enabled.store(false, std::memory_order_release);
    if (!g_writer_running && !start_writer()) {
        say("%s: the calls since the last Exit are lost: cannot start the writer", g_path);
        g_keep_mapping = true;  // the ring stays open to calls returning meanwhile
    }
    stop_writer(true);
    if (g_fd >= 0) close(g_fd);
    g_fd = -1;
    if (g_flight) flight::stop();
    g_flight = false;
    release();
    pthread_mutex_unlock(&g_control);
}

}  // namespace

// ---- Calls ----

Call::Call(uint8_t kind, uint16_t function) : used_(sizeof(RecordHeader)) {
    RecordHeader header{};
    header.kind = kind;
    header.function = function;
    header.thread = thread_id();
    header.sequence = g_producers.sequence.fetch_add(1, std::memory_order_relaxed) + 1;
    header.begin_ns = since_start_ns();
    memcpy(bytes_, &header, sizeof header);
}

void Call::arg(int64_t value) {
    RecordHeader *header = aligned<RecordHeader>(bytes_);
    if (header->arg_count >= kMaxArgs || header->buffer_count != 0) return;
    memcpy(bytes_ + used_, &value, sizeof value);
    used_ += sizeof value;
    ++header->arg_count;
}

void Call::buffer(uint8_t arg, uint8_t direction, const void *data, uint32_t size,
                  uint32_t offset) {
    RecordHeader *header = aligned<RecordHeader>(bytes_);
    if (data == nullptr || header->buffer_count >= kMaxBuffers) return;
    if (size > kMaxBufferBytes - buffer_bytes_) size = kMaxBufferBytes - buffer_bytes_;
    BufferHeader buffer{arg, direction, static_cast<uint16_t>(size), offset};
    memcpy(bytes_ + used_, &buffer, sizeof buffer);
    memcpy(bytes_ + used_ + sizeof buffer, static_cast<const unsigned char *>(data) + offset, size);
    used_ += sizeof buffer + size;
    buffer_bytes_ += size;
    ++header->buffer_count;
}

void Call::shared_buffer(uint8_t arg, uint8_t direction, const void *data, uint32_t size,
                         uint32_t offset) {
    RecordHeader *header = aligned<RecordHeader>(bytes_);
    if (data == nullptr || header->buffer_count >= kMaxBuffers) return;
    if (size > kMaxBufferBytes - buffer_bytes_) size = kMaxBufferBytes - buffer_bytes_;
    BufferHeader buffer{arg, direction, static_cast<uint16_t>(size), offset};
    memcpy(bytes_ + used_, &buffer, sizeof buffer);
    const unsigned char *from = static_cast<const unsigned char *>(data) + offset;
    for (uint32_t i = 0; i < size; ++i)
        bytes_[used_ + sizeof buffer + i] = __atomic_load_n(from + i, __ATOMIC_RELAXED);
    used_ += sizeof buffer + size;
    buffer_bytes_ += size;
    ++header->buffer_count;
}

void Call::text(const char *fmt, va_list args) {
    if (fmt == nullptr) return;
    va_list copy;
    va_copy(copy, args);
    const int length = vsnprintf(text_, sizeof text_, fmt, copy);
    va_end(copy);
    if (length < 0) return;
    text_size_ = static_cast<uint16_t>(
        static_cast<uint32_t>(length) < sizeof text_ ? length : sizeof text_ - 1);
    if (static_cast<uint32_t>(length) >= sizeof text_)
        aligned<RecordHeader>(bytes_)->flags |= kFlagTextCut;
}

void Call::finish(int64_t result) {
    RecordHeader *header = aligned<RecordHeader>(bytes_);
    header->end_ns = since_start_ns();
    header->result = result;
    header->text_size = text_size_;
    memcpy(bytes_ + used_, text_, text_size_);
    uint32_t size = used_ + text_size_;
    while (size % 8 != 0) bytes_[size++] = 0;
    header->size = size;
    push(bytes_, size);
}

// ---- Log forwarding ----

void collect_log_words(LogWords &out, const char *fmt, va_list args) {
    out.words = fmt != nullptr;
    int count = 0;
    va_list copy;
    va_copy(copy, args);
    for (const char *p = fmt; out.words && p != nullptr && *p != '\0'; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p != '\0' && strchr("-+ #0'", *p) != nullptr) ++p;
        int stars = 0;
        while (*p == '*' || (*p >= '0' && *p <= '9')) stars += *p++ == '*';
        if (*p == '.') {
            ++p;
            while (*p == '*' || (*p >= '0' && *p <= '9')) stars += *p++ == '*';
        }
        bool word_sized = true;
        if (p[0] == 'h')
            p += p[1] == 'h' ? 2 : 1;
        else if (p[0] == 'l' && p[1] == 'l')
            word_sized = sizeof(long) == 8, p += 2;
        else if (*p == 'l' || *p == 'z' || *p == 't')
            ++p;
        else if (*p == 'j' || *p == 'L' || *p == 'q')
            word_sized = false, ++p;
        if (*p == '\0' || strchr("diouxXcsp", *p) == nullptr) word_sized = false;
        const int needed = stars + 1;
        if (!word_sized || count + needed > kMaxLogWords) {
            out.words = false;
            break;
        }
        for (int i = 0; i < needed; ++i) out.word[count++] = va_arg(copy, long);
    }
    va_end(copy);
    for (int i = count; i < kMaxLogWords; ++i) out.word[i] = 0;
    if (!out.words) {
        va_copy(copy, args);
        if (fmt == nullptr || vsnprintf(out.text, sizeof out.text, fmt, copy) < 0)
            out.text[0] = '\0';
        va_end(copy);
    }
}

// ---- Hooks ----

void before_init() {
    if (g_forked_child) return;
    pthread_mutex_lock(&g_control);
    if (recording_open() && !g_writer_running) start_writer();
    pthread_mutex_unlock(&g_control);
}

void after_exit() {
    if (g_forked_child) return;
    pthread_mutex_lock(&g_control);
    if (recording_open()) stop_writer(false);
    pthread_mutex_unlock(&g_control);
}

// What reached the ring after Exit stopped the writer (the Exit's own record, made once the call
// has returned) goes out in a short pass of the writer, the only thread that writes the file.
void flush_stopped() {
    if (g_forked_child) return;
    pthread_mutex_lock(&g_control);
    if (recording_open() && !g_writer_running && start_writer()) stop_writer(false);
    pthread_mutex_unlock(&g_control);
}

void patch_table(void **slots, int count, const AddressPair *pairs, int pair_count) {
    if (slots == nullptr) return;
    for (int slot = 0; slot < count; ++slot)
        for (int i = 0; i < pair_count; ++i)
            if (slots[slot] == pairs[i].from) slots[slot] = pairs[i].to;
}

}  // namespace ispctl::recording
