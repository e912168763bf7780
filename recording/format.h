// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The recording file's layout, shared by the recording build that writes it and by the reader.
// Every integer is little-endian. The file is a header, then one record per call, each a
// self-contained block whose first word is its own size, so a reader stops cleanly at the last
// whole record of a truncated file. docs/recording-format.md describes the layout in prose.
#pragma once

#include <stdint.h>

namespace ispctl::recording {

// "ISPCREC" and a zero byte.
inline constexpr char kMagic[8] = {'I', 'S', 'P', 'C', 'R', 'E', 'C', 0};
inline constexpr uint16_t kVersion = 1;
// A segment of a flight recording: a version-1 file whose header also holds a SegmentHeader.
inline constexpr uint16_t kVersionSegment = 2;

// File header; followed by name_count names, each one length byte and that many characters,
// then zero bytes up to header_size.
struct FileHeader {
    char magic[8];
    uint16_t version;
    uint16_t pointer_size;        // 4 on the 32-bit ARM camera, 8 on x86-64
    uint32_t header_size;         // bytes from the file's start to the first record
    uint64_t start_realtime_ns;   // wall clock when recording started
    uint64_t start_monotonic_ns;  // the monotonic clock at that moment; records count from it
    uint32_t name_count;          // functions, numbered from 0 in the order of the names
    uint32_t reserved;            // version 2: where in the header its SegmentHeader starts
};
static_assert(sizeof(FileHeader) == 40, "FileHeader must be 40 bytes");

// A flight recording's segment (version 2): where it stands in its set, and what the set has lost.
// Followed by gap_count SegmentGaps. The FileHeader's two start times are the segment's own; its
// records' times count from the session's start (session_start_ns), as in a single file.
struct SegmentHeader {
    uint32_t number;            // its number in the set, the one its file name ends in
    uint32_t session;           // the host's sessions in the set, counted from 1
    uint32_t session_segment;   // 0: the session's bring-up segment, kept for as long as it runs
    uint32_t flags;             // kSegmentPinned
    uint64_t session_start_ns;  // the recording clock at the session's start
    uint64_t session_start_realtime_ns;  // the wall clock then
    uint64_t keep_bytes;                 // the bound of the set on the medium
    uint64_t in_use_bytes;  // the set's bytes on the medium, this segment's whole room included
    uint32_t gap_count;
    uint32_t reserved;
};
static_assert(sizeof(SegmentHeader) == 56, "SegmentHeader must be 56 bytes");

// Opened as the segment after a moment that matters (and so kept with the one before it).
inline constexpr uint32_t kSegmentPinned = 1;

// Segments the recorder removed from the set, first_number..last_number, with their calls.
struct SegmentGap {
    uint32_t first_number;
    uint32_t last_number;
    uint64_t calls;              // call records they held; kCallsUnknown for a former session's
    uint64_t first_realtime_ns;  // the wall clock of their first record
    uint64_t last_realtime_ns;   // and of their last
};
static_assert(sizeof(SegmentGap) == 32, "SegmentGap must be 32 bytes");

inline constexpr uint64_t kCallsUnknown = ~uint64_t{0};
// The gaps a segment names at most: the newest ones.
inline constexpr uint32_t kMaxGaps = 32;

// Record kinds.
enum : uint8_t {
    kKindImport = 1,  // the module called its platform
    kKindExport = 2,  // the host called the module
    kKindDrops =
        3,  // records lost since the last drops record (args[0]: ring full, args[1]: size cap)
    kKindWake = 4,  // a module thread woke the waits on a stop flag (result: the waits woken)
};

// Record header; followed by arg_count 64-bit arguments, then buffer_count buffers (each a
// BufferHeader and its bytes), then text_size bytes of text (no terminator), then zero bytes
// to a multiple of 8.
struct RecordHeader {
    uint32_t size;  // the whole record in bytes, a multiple of 8
    uint8_t kind;
    uint8_t arg_count;
    uint8_t buffer_count;
    uint8_t flags;      // kFlagTextCut: the text was longer than recorded
    uint16_t function;  // index into the header's names
    uint16_t text_size;
    uint32_t thread;    // the kernel's thread id
    uint64_t sequence;  // global entry order: the n-th call entered, from 1
    uint64_t begin_ns;  // monotonic clock at entry, since start_monotonic_ns
    uint64_t end_ns;    // at return
    int64_t result;     // the returned value (a pointer as its address), 0 for void
};
static_assert(sizeof(RecordHeader) == 48, "RecordHeader must be 48 bytes");

inline constexpr uint8_t kFlagTextCut = 1;

// Which argument a buffer belongs to and whether it was taken at entry or at return.
enum : uint8_t {
    kBufferIn = 1,      // the record the module passed in, at entry
    kBufferOut = 2,     // the record as the callee left it, at return
    kBufferResult = 3,  // bytes behind the returned pointer
};

struct BufferHeader {
    uint8_t arg;        // argument index (0-based); 255 for the result
    uint8_t direction;  // kBufferIn, kBufferOut or kBufferResult
    uint16_t size;      // bytes that follow
    uint32_t offset;    // where in the record they start
};
static_assert(sizeof(BufferHeader) == 8, "BufferHeader must be 8 bytes");

inline constexpr uint8_t kResultArg = 255;

// Bounds per call: record bytes in all buffers, and the formatted text of a log call.
inline constexpr uint32_t kMaxBufferBytes = 4096;
inline constexpr uint32_t kMaxText = 512;
inline constexpr uint32_t kMaxArgs = 8;
inline constexpr uint32_t kMaxBuffers = 4;
inline constexpr uint32_t kMaxRecord = sizeof(RecordHeader) + kMaxArgs * 8 +
                                       kMaxBuffers * sizeof(BufferHeader) + kMaxBufferBytes +
                                       kMaxText + 8;

}  // namespace ispctl::recording
