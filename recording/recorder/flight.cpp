// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Flight mode: the recording as a set of numbered segments within a bound on the medium.
//
// The set is PATH.0000, PATH.0001, ... (at least four digits), each segment a whole recording of
// its own (header, names, records). The recorder counts the set's bytes as the medium holds
// them: each closed segment at its size in whole 4 KiB blocks, the open one at its full room,
// taken before its first byte is written. A segment is opened only once that room fits the
// bound, the oldest removable segments removed first, so the set never holds more than the bound.
// Kept always: the session's bring-up segment (its first). Kept around each moment that matters
// (an ISP reset, a burst of failed ISP steps, a failed parameter-set load, a failed sensor read,
// the host's Exit, a host restart): the segment before it, its own and the one after, as long
// as the pinned segments take at most half the bound (the oldest moments give way first). The
// segments removed are named, with their calls and their wall-clock span, in the header of each
// segment opened after them. Writes go out in 64 KiB blocks or at a segment's end; an open
// segment is synced at most every five seconds, a closed one at its close.
// 64-bit file offsets and inode numbers on the 32-bit camera too: a folder on a large file system
// may hand out directory entries that the 32-bit readdir refuses (EOVERFLOW).
#define _FILE_OFFSET_BITS 64

#include "recording/recorder/flight.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "recording/format.h"
#include "recording/recorder/recorder.h"
#include "recording/recorder/settings.h"

namespace ispctl::recording::flight {
namespace {

constexpr uint32_t kBlock = 64 * 1024;   // the size of a write
constexpr uint64_t kMediumBlock = 4096;  // what a file takes on the medium, at least
constexpr uint64_t kTailReserve = 256;   // room at a segment's end for a drops record
constexpr uint64_t kSyncPeriodNs = 5'000'000'000;
constexpr int kMaxSegments = 1024;
constexpr int kBurst = 3;  // failed ISP steps in a row that make a burst

// What a record of each function may tell.
enum Moment : uint8_t { kNoMoment, kReset, kStep, kLoad, kSensorRead, kExit };

struct Segment {
    uint32_t number;
    uint32_t session;  // 0: a file without a readable segment header
    uint64_t bytes;    // as counted on the medium; the whole room while open
    uint64_t calls;    // kCallsUnknown for a former session's
    uint64_t first_wall_ns, last_wall_ns;
    uint64_t pin;  // the newest moment that keeps it, 0 none
    bool open;
};

Config g_config;
char g_dir[256];
char g_base[256];
uint64_t g_segment_bytes = 0;
uint64_t g_session_wall_ns = 0;
uint32_t g_session = 1;
uint32_t g_session_segments = 0;
uint32_t g_next_number = 0;
uint32_t g_bring_up = ~0u;  // the number of this session's bring-up segment once opened

// The set, by number.
Segment g_set[kMaxSegments];
int g_count = 0;
SegmentGap g_gaps[kMaxGaps];
uint32_t g_gap_count = 0;

uint8_t *g_moments = nullptr;  // per function number
uint64_t g_last_moment = 0;
uint64_t g_pin_next = 0;  // the moment that keeps the next segment
int g_failed_steps = 0;
bool g_close_after_pass = false;

// The open segment.
int g_fd = -1;
uint64_t g_used = 0;  // its bytes, those in the buffer included
unsigned char *g_buffer = nullptr;
uint32_t g_buffered = 0;
size_t g_buffer_bytes = 0;
bool g_unsynced = false;
uint64_t g_last_sync_ns = 0;
bool g_failed = false;
bool g_started = false;

uint64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000ull +
           static_cast<uint64_t>(now.tv_nsec);
}

uint64_t realtime_ns() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000ull +
           static_cast<uint64_t>(now.tv_nsec);
}

uint64_t on_medium(uint64_t bytes) {
    return (bytes + kMediumBlock - 1) / kMediumBlock * kMediumBlock;
}

void segment_name(char *out, size_t size, uint32_t number) {
    snprintf(out, size, "%s/%s.%04u", g_dir, g_base, number);
}

bool kept_always(const Segment &s) { return s.open || s.number == g_bring_up; }

uint64_t in_use() {
    uint64_t bytes = 0;
    for (int i = 0; i < g_count; ++i) bytes += g_set[i].bytes;
    return bytes;
}

void fail(const char *what) {
    g_failed = true;
    say("%s.NNNN: %s: %s: recording stopped, later calls are not written", g_config.path, what,
        strerror(errno));
}

// ---- What was removed ----

// Names a removed segment among the gaps: joined to the gap it continues (and to the next one
// when it closes the space between them), else a gap of its own; the oldest gap leaves the list
// when it is full.
void add_gap(const Segment &removed) {
    // A segment without calls (or whose header was cut) spans the one moment it is known by.
    Segment s = removed;
    if (s.first_wall_ns == 0) s.first_wall_ns = s.last_wall_ns;
    if (s.last_wall_ns == 0) s.last_wall_ns = s.first_wall_ns;
    uint32_t i = 0;
    while (i < g_gap_count && g_gaps[i].last_number + 1 < s.number) ++i;
    const auto merge_calls = [](uint64_t a, uint64_t b) {
        return a == kCallsUnknown || b == kCallsUnknown ? kCallsUnknown : a + b;
    };
    if (i < g_gap_count && g_gaps[i].last_number + 1 == s.number) {
        SegmentGap &gap = g_gaps[i];
        gap.last_number = s.number;
        gap.calls = merge_calls(gap.calls, s.calls);
        if (s.last_wall_ns > gap.last_realtime_ns) gap.last_realtime_ns = s.last_wall_ns;
        if (i + 1 < g_gap_count && g_gaps[i + 1].first_number == s.number + 1) {
            const SegmentGap &next = g_gaps[i + 1];
            gap.last_number = next.last_number;
            gap.calls = merge_calls(gap.calls, next.calls);
            if (next.last_realtime_ns > gap.last_realtime_ns)
                gap.last_realtime_ns = next.last_realtime_ns;
            memmove(&g_gaps[i + 1], &g_gaps[i + 2], (g_gap_count - i - 2) * sizeof(SegmentGap));
            --g_gap_count;
        }
        return;
    }
    if (i < g_gap_count && g_gaps[i].first_number == s.number + 1) {
        SegmentGap &gap = g_gaps[i];
        gap.first_number = s.number;
        gap.calls = merge_calls(gap.calls, s.calls);
        gap.first_realtime_ns = s.first_wall_ns;
        return;
    }
    if (g_gap_count == kMaxGaps) {
        memmove(&g_gaps[0], &g_gaps[1], (kMaxGaps - 1) * sizeof(SegmentGap));
        --g_gap_count;
        if (i > 0) --i;
    }
    memmove(&g_gaps[i + 1], &g_gaps[i], (g_gap_count - i) * sizeof(SegmentGap));
    g_gaps[i] = {s.number, s.number, s.calls, s.first_wall_ns, s.last_wall_ns};
    ++g_gap_count;
}

void remove_at(int i) {
    char name[600];
    segment_name(name, sizeof name, g_set[i].number);
    if (unlink(name) != 0 && errno != ENOENT) {
        // Left on the medium: it still counts, and the set cannot shrink below it.
        say("%s: %s: not removed", name, strerror(errno));
        return;
    }
    add_gap(g_set[i]);
    memmove(&g_set[i], &g_set[i + 1], (g_count - i - 1) * sizeof(Segment));
    --g_count;
}

// ---- What is kept ----

// The pinned segments take at most half the bound: the oldest moments give way until they fit.
void keep_pins_within_share() {
    for (;;) {
        uint64_t pinned = 0, oldest = 0;
        for (int i = 0; i < g_count; ++i) {
            const Segment &s = g_set[i];
            if (s.pin == 0 || s.number == g_bring_up) continue;
            pinned += s.bytes;
            if (oldest == 0 || s.pin < oldest) oldest = s.pin;
        }
        if (pinned <= g_config.keep_bytes / 2) return;
        for (int i = 0; i < g_count; ++i)
            if (g_set[i].pin == oldest) g_set[i].pin = 0;
    }
}

// Removes the oldest segments until `room` more bytes fit the bound: unpinned ones first, then,
// should pins alone hold too much (a bound lowered since a former session), pinned ones.
bool make_room(uint64_t room) {
    for (bool pinned_too : {false, true}) {
        int i = 0;
        while ((in_use() + room > g_config.keep_bytes || g_count == kMaxSegments) && i < g_count) {
            const Segment &s = g_set[i];
            if (kept_always(s) || (s.pin != 0 && !pinned_too)) {
                ++i;
                continue;
            }
            const int before = g_count;
            remove_at(i);
            if (g_count == before) ++i;
        }
    }
    return in_use() + room <= g_config.keep_bytes && g_count < kMaxSegments;
}

void pin_moment() {
    const uint64_t moment = ++g_last_moment;
    // The open segment and the one before it (the newest closed one), and the next to open.
    for (int i = g_count - 1, kept = 0; i >= 0 && kept < 2; --i, ++kept) g_set[i].pin = moment;
    g_pin_next = moment;
    keep_pins_within_share();
}

// ---- Writing ----

bool write_all(const unsigned char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(g_fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            fail("cannot write");
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void write_buffer() {
    if (g_buffered == 0 || g_failed) return;
    if (write_all(g_buffer, g_buffered)) g_unsynced = true;
    g_buffered = 0;
}

Segment *open_entry() {
    return g_count > 0 && g_set[g_count - 1].open ? &g_set[g_count - 1] : nullptr;
}

void close_segment() {
    Segment *s = open_entry();
    if (s == nullptr) return;
    write_buffer();
    if (!g_failed && fdatasync(g_fd) != 0) fail("cannot sync");
    close(g_fd);
    g_fd = -1;
    g_unsynced = false;
    s->open = false;
    s->bytes = on_medium(g_used);
    g_used = 0;
}

// The segment's header, names and gaps, into the empty buffer.
void put_header(uint32_t number, uint64_t in_use_bytes, bool pinned) {
    unsigned char *at = g_buffer;
    FileHeader header{};
    memcpy(header.magic, kMagic, sizeof kMagic);
    header.version = kVersionSegment;
    header.pointer_size = sizeof(void *);
    header.name_count = kFunctionCount;
    header.start_realtime_ns = realtime_ns();
    header.start_monotonic_ns = g_config.clock_ns();
    at = put_names_and_version(g_buffer, at + sizeof header);
    header.reserved = static_cast<uint32_t>(at - g_buffer);
    SegmentHeader segment{};
    segment.number = number;
    segment.session = g_session;
    segment.session_segment = g_session_segments;
    segment.flags = pinned ? kSegmentPinned : 0;
    segment.session_start_ns = g_config.session_start_ns;
    segment.session_start_realtime_ns = g_session_wall_ns;
    segment.keep_bytes = g_config.keep_bytes;
    segment.in_use_bytes = in_use_bytes;
    segment.gap_count = g_gap_count;
    memcpy(at, &segment, sizeof segment);
    at += sizeof segment;
    memcpy(at, g_gaps, g_gap_count * sizeof(SegmentGap));
    at += g_gap_count * sizeof(SegmentGap);
    header.header_size = static_cast<uint32_t>(at - g_buffer);
    memcpy(g_buffer, &header, sizeof header);
    g_buffered = header.header_size;
    g_used = header.header_size;
}

bool open_segment() {
    if (!make_room(g_segment_bytes)) {
        errno = ENOSPC;
        fail("the kept segments fill the bound");
        return false;
    }
    char name[600];
    for (int attempt = 0;; ++attempt) {
        segment_name(name, sizeof name, g_next_number);
        g_fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0644);
        if (g_fd >= 0) break;
        // A number taken meanwhile (another process's segment) is passed over, never overwritten.
        if (errno != EEXIST || attempt == 64) {
            fail(name);
            return false;
        }
        ++g_next_number;
    }
    const bool pinned = g_pin_next != 0;
    Segment &s = g_set[g_count++];
    s = {g_next_number, g_session, g_segment_bytes, 0, 0, 0, g_pin_next, true};
    if (g_session_segments == 0) g_bring_up = g_next_number;
    put_header(g_next_number, in_use(), pinned);
    ++g_next_number;
    ++g_session_segments;
    g_pin_next = 0;
    keep_pins_within_share();
    return true;
}

template <class T>
T field(const unsigned char *record, size_t offset) {
    T value;
    memcpy(&value, record + offset, sizeof value);
    return value;
}

// Whether a record is a moment that matters.
bool matters(const unsigned char *record) {
    const auto kind = record[4];
    if (kind != kKindImport && kind != kKindExport) return false;
    const auto function = field<uint16_t>(record, 8);
    const auto result = field<int64_t>(record, 40);
    switch (function < kFunctionCount ? g_moments[function] : uint8_t{kNoMoment}) {
    case kReset:
        return true;
    case kStep:
        if (result == 0)
            g_failed_steps = 0;
        else if (++g_failed_steps == kBurst)
            return true;
        return false;
    case kLoad:
        return result != 0;
    case kSensorRead:
        return result < 0;
    case kExit:
        g_close_after_pass = kind == kKindExport;
        return kind == kKindExport;
    default:
        return false;
    }
}

void classify_functions() {
    for (uint16_t i = 0; i < kFunctionCount; ++i) {
        const char *name = kFunctionNames[i];
        uint8_t moment = kNoMoment;
        if (strcmp(name, "FH_VPSS_Reset") == 0)
            moment = kReset;
        else if (strcmp(name, "API_ISP_Run") == 0)
            moment = kStep;
        else if (strcmp(name, "API_ISP_LoadIspParam") == 0 ||
                 ((strncmp(name, "QV_ISP_Load", 11) == 0 ||
                   strncmp(name, "QV_Isp_Load", 11) == 0) &&
                  strstr(name, "Cfg") != nullptr))
            moment = kLoad;
        else if (strcmp(name, "Sensor_Read") == 0)
            moment = kSensorRead;
        else if (strcmp(name, "QV_ISP_Exit") == 0)
            moment = kExit;
        g_moments[i] = moment;
    }
}

// ---- A former session's set ----

// The number a name of the set ends in, or -1 for any other name.
long number_of(const char *name) {
    const size_t base = strlen(g_base);
    if (strncmp(name, g_base, base) != 0 || name[base] != '.') return -1;
    const char *digits = name + base + 1;
    const size_t length = strlen(digits);
    if (length < 4 || length > 9) return -1;
    for (size_t i = 0; i < length; ++i)
        if (digits[i] < '0' || digits[i] > '9') return -1;
    return strtol(digits, nullptr, 10);
}

void insert(const Segment &s) {
    if (g_count == kMaxSegments) {
        // More files than the recorder keeps track of: the oldest goes.
        if (s.number < g_set[0].number) {
            char name[600];
            segment_name(name, sizeof name, s.number);
            unlink(name);
            return;
        }
        remove_at(0);
        if (g_count == kMaxSegments) return;
    }
    int i = g_count;
    while (i > 0 && g_set[i - 1].number > s.number) {
        g_set[i] = g_set[i - 1];
        --i;
    }
    g_set[i] = s;
    ++g_count;
}

// One segment found on the medium: its size, and what its header tells. The newest one's gaps
// are the set's so far.
void take_found(int dir_fd, const char *name, uint32_t number, uint32_t &newest_with_gaps) {
    const int fd = openat(dir_fd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return;
    }
    Segment s{number,
              0,
              on_medium(static_cast<uint64_t>(info.st_size)),
              kCallsUnknown,
              0,
              static_cast<uint64_t>(info.st_mtim.tv_sec) * 1'000'000'000ull +
                  static_cast<uint64_t>(info.st_mtim.tv_nsec),
              0,
              false};
    FileHeader header{};
    SegmentHeader segment{};
    if (pread(fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
        memcmp(header.magic, kMagic, sizeof kMagic) == 0 && header.version == kVersionSegment &&
        pread(fd, &segment, sizeof segment, header.reserved) ==
            static_cast<ssize_t>(sizeof segment)) {
        s.session = segment.session;
        s.first_wall_ns = header.start_realtime_ns;
        const uint32_t gaps = segment.gap_count < kMaxGaps ? segment.gap_count : kMaxGaps;
        if (newest_with_gaps == ~0u || number > newest_with_gaps) {
            const auto bytes = static_cast<ssize_t>(gaps * sizeof(SegmentGap));
            if (pread(fd, g_gaps, static_cast<size_t>(bytes), header.reserved + sizeof segment) ==
                bytes) {
                g_gap_count = gaps;
                newest_with_gaps = number;
            }
        }
    }
    close(fd);
    insert(s);
}

bool read_former_set() {
    DIR *dir = opendir(g_dir);
    if (dir == nullptr) {
        say("not recording: %s: %s", g_dir, strerror(errno));
        return false;
    }
    uint32_t newest_with_gaps = ~0u;
    uint32_t last_session = 0;
    while (const dirent *entry = readdir(dir)) {
        const long number = number_of(entry->d_name);
        if (number < 0) continue;
        take_found(dirfd(dir), entry->d_name, static_cast<uint32_t>(number), newest_with_gaps);
    }
    closedir(dir);
    for (int i = 0; i < g_count; ++i)
        if (g_set[i].session > last_session) last_session = g_set[i].session;
    g_session = last_session + 1;
    if (g_count > 0) {
        g_next_number = g_set[g_count - 1].number + 1;
        // The host restarted: the former session's last segment is kept with the new bring-up.
        g_set[g_count - 1].pin = ++g_last_moment;
    }
    return true;
}

}  // namespace

bool start(const Config &config) {
    g_config = config;
    g_segment_bytes = segment_bytes(config.keep_bytes);
    const char *slash = strrchr(config.path, '/');
    if (slash == nullptr) {
        snprintf(g_dir, sizeof g_dir, ".");
        snprintf(g_base, sizeof g_base, "%s", config.path);
    } else {
        snprintf(g_dir, sizeof g_dir, "%.*s",
                 static_cast<int>(slash == config.path ? 1 : slash - config.path), config.path);
        snprintf(g_base, sizeof g_base, "%s", slash + 1);
    }
    if (g_base[0] == '\0') {
        say("not recording: %s names a folder, not a recording", config.path);
        return false;
    }
    g_count = 0;
    g_gap_count = 0;
    g_last_moment = g_pin_next = 0;
    g_failed_steps = 0;
    g_session_segments = 0;
    g_next_number = 0;
    g_bring_up = ~0u;
    g_failed = g_close_after_pass = false;
    g_fd = -1;
    if (!read_former_set()) return false;
    size_t names = 0;
    for (uint16_t i = 0; i < kFunctionCount; ++i) names += 1 + strlen(kFunctionNames[i]);
    g_buffer_bytes = (kBlock + kMaxRecord + kFunctionCount + names + 8 + sizeof(SegmentHeader) +
                      sizeof g_gaps + 4095) /
                     4096 * 4096;
    void *memory =
        mmap(nullptr, g_buffer_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        say("not recording: no memory for its segments' buffer");
        return false;
    }
    g_buffer = static_cast<unsigned char *>(memory);
    g_moments = g_buffer + g_buffer_bytes - kFunctionCount;  // the buffer's last bytes
    classify_functions();
    g_session_wall_ns = realtime_ns();
    g_last_sync_ns = monotonic_ns();
    g_started = true;
    return true;
}

void emit(const unsigned char *record, uint32_t size) {
    if (g_failed) return;
    if (open_entry() == nullptr && !open_segment()) return;
    if (g_used + size > g_segment_bytes - kTailReserve) {
        close_segment();
        if (g_failed || !open_segment()) return;
    }
    const bool moment = matters(record);
    memcpy(g_buffer + g_buffered, record, size);
    g_buffered += size;
    g_used += size;
    if (record[4] == kKindImport || record[4] == kKindExport) {
        Segment &s = g_set[g_count - 1];
        const uint64_t wall = g_session_wall_ns + field<uint64_t>(record, 24);
        if (s.calls++ == 0) s.first_wall_ns = wall;
        const uint64_t end = g_session_wall_ns + field<uint64_t>(record, 32);
        if (end > s.last_wall_ns) s.last_wall_ns = end;
    }
    if (moment) pin_moment();
    if (g_buffered >= kBlock) write_buffer();
}

void pass_end() {
    if (g_close_after_pass) {
        g_close_after_pass = false;
        close_segment();
        return;
    }
    if (g_fd < 0 || !g_unsynced || g_failed) return;
    const uint64_t now = monotonic_ns();
    if (now - g_last_sync_ns < kSyncPeriodNs) return;
    if (fdatasync(g_fd) != 0) fail("cannot sync");
    g_unsynced = false;
    g_last_sync_ns = now;
}

void end() { close_segment(); }

void stop() {
    if (g_buffer != nullptr) munmap(g_buffer, g_buffer_bytes);
    g_buffer = nullptr;
    g_moments = nullptr;
    g_started = false;
}

void off_in_child() {
    if (g_fd >= 0) close(g_fd);
    g_fd = -1;
    g_failed = true;
}

bool failed() { return g_failed; }

}  // namespace ispctl::recording::flight
