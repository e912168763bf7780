// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Flight mode of the recording build (ISPCTL_RECORD_KEEP): the recording written as numbered
// segments PATH.0000, PATH.0001, ... within a bound on the medium, the oldest removed first,
// the bring-up segment and the segments around each moment that matters kept. Everything here
// but start and stop runs on the recorder's writer thread alone.
#pragma once

#include <stdint.h>

namespace ispctl::recording::flight {

struct Config {
    const char *path;           // the set's name: its segments are PATH.NNNN
    uint64_t keep_bytes;        // the bound on the medium
    uint64_t session_start_ns;  // the recording clock at the load: records count from it
    uint64_t (*clock_ns)();     // the recording clock
};

// At load: reads the set already on the medium (a former session's segments), makes it fit the
// bound and maps the output buffer. Nothing is written yet. False, said in one line, when the
// set cannot be recorded (its folder cannot be read, no memory).
bool start(const Config &config);
// Appends one record: opens the next segment when the open one is full (removing the oldest
// segments first to make room for it), notes the moments that matter, writes in whole blocks.
void emit(const unsigned char *record, uint32_t size);
// The end of a writer pass: the open segment is synced now and then; after the host's Exit the
// segment is closed (written, synced).
void pass_end();
// The last pass, at unload: the open segment closed.
void end();
// At unload, with the writer stopped: the output buffer given back.
void stop();
// In a forked child: the open segment's descriptor closed, nothing else touched.
void off_in_child();
// True once a write has failed: later records are dropped.
bool failed();

}  // namespace ispctl::recording::flight
