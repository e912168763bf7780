// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Reading a recording of the recording build (format in recording/format.h): the calls decoded
// into a plain list, whatever the file holds. Truncated, corrupted and hostile files are read up
// to the last whole, sound record; nothing in a file can make the reader fail otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "base/record.h"

namespace ispctl::recording {

// A module thread woke the waits on one of its stop flags (Exit stopping a thread).
struct WakeRecord {
    std::uint32_t thread = 0;
    std::uint64_t sequence = 0;
    double begin_us = 0, end_us = 0;
};

struct Recording {
    bool valid = false;  // the header was readable
    std::string error;   // why not, or why reading stopped early
    int version = 0;
    int pointer_size = 0;
    std::uint64_t start_realtime_ns = 0;
    std::vector<std::string> functions;
    std::string module_version;           // the module's version line, when the header holds it
    std::vector<base::Call> calls;        // in file order
    std::vector<WakeRecord> wakes;        // in file order
    std::uint64_t dropped_ring_full = 0;  // records the writer could not keep up with
    std::uint64_t dropped_size_cap = 0;   // records past the file's size cap
    std::size_t bytes_used = 0;           // up to the end of the last whole record
    std::size_t bytes_left = 0;           // after it: a torn or unreadable tail
};

// The largest recording file read: four times the recording build's default size cap. A larger
// file is refused (read_recording_file's error says so) rather than read into memory.
inline constexpr std::size_t kMaxRecordingBytes = std::size_t{256} << 20;

Recording read_recording(const std::uint8_t *data, std::size_t size);
// The file at path, which must be a regular file of at most kMaxRecordingBytes; a directory, a
// pipe or a device is refused unopened (blocking) and unread.
Recording read_recording_file(const std::string &path);

// The summary ispctl-rec prints: calls per function, threads, drops, time span.
void print_summary(const Recording &recording, std::ostream &out);

}  // namespace ispctl::recording
