// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Reading a flight recording: the segments PATH.0000, PATH.0001, ... that the recording build
// writes with ISPCTL_RECORD_KEEP, read as one recording with the gaps the recorder left named.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "recording/reader/recording.h"

namespace ispctl::recording {

// One segment of the set as its header has it.
struct Segment {
    std::string path;
    bool valid = false;        // its header was readable
    std::string error;         // why not, or where its reading stopped
    std::uint32_t number = 0;  // from its file name
    std::uint32_t session = 0;
    std::uint32_t session_segment = 0;  // 0: the session's bring-up segment
    bool pinned = false;                // opened as the one after a moment that matters
    std::uint64_t start_realtime_ns = 0;
    std::uint64_t keep_bytes = 0;    // the bound, as the recorder had it
    std::uint64_t in_use_bytes = 0;  // the set's bytes on the medium once it was opened
    std::size_t calls = 0;
    double first_us = 0, last_us = 0;  // its calls, on the set's timeline
};

// Segments missing from the set: removed by the recorder to keep within its bound.
struct Gap {
    std::uint32_t first_number = 0, last_number = 0;
    bool named = false;       // a segment's header names it (else only the numbers tell)
    std::uint64_t calls = 0;  // when named and known
    bool calls_known = false;
    std::uint64_t first_realtime_ns = 0, last_realtime_ns = 0;  // the wall clock it spans
    double after_us = 0;  // where it lies on the set's timeline: after this time
};

struct SegmentSet {
    std::string name;               // PATH, whose segments are PATH.NNNN
    std::vector<Segment> segments;  // by number
    std::vector<Gap> gaps;          // by number
    std::uint32_t sessions = 0;
};

// Reads PATH as a recording: a recording file (a single one, or one segment alone); else the
// set PATH.NNNN; or, for a folder, the one set in it. `set` (when not null) receives the set's
// segments and gaps, empty for a single file. A set's calls come in segment order, each session's
// times moved on to follow the one before, its sequence numbers after the former session's.
Recording read_recording_or_set(const std::string &path, SegmentSet *set);

// For a file read alone: false when it is a flight recording's segment other than its session's
// bring-up one (its session number and its number in the session into *session and *index); true
// for any other file.
bool begins_session(const std::string &path, std::uint32_t *session, std::uint32_t *index);

// The summary of what was read: for a set, its segments and gaps first, then print_summary's.
void print_set_summary(const Recording &recording, const SegmentSet &set, std::ostream &out);

// The set's gaps as events of the run made from its recording ("gap" events, where each lies,
// lasting to the first call after it), so that its trace, metadata, story and chart show where
// calls are missing.
void add_gap_events(const SegmentSet &set, base::Run &run);

// "12:04:10 to 12:51:33 not kept: 1.2 M calls".
std::string describe_gap(const Gap &gap);

}  // namespace ispctl::recording
