// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Replay of a recording made with the recording build: the host's side of the recording played
// against the module under test while the simulator answers every platform call from the
// recording, and the first place where each thread's calls part from the recorded ones.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>

#include "tools/ispctl-sim/replay/replay_run.h"

namespace ispctl::vcam {

inline constexpr int kExitDiverged = 3;  // the module's calls part from the recording's
// The recording ends before its session did (cut off, at its size cap, or without Exit) and
// replayed as recorded to its end.
inline constexpr int kExitReplayedToEnd = 6;

struct ReplayOptions {
    std::string recording;    // the file
    std::string module_path;  // the libispctl.so to replay it against
    std::string param_file;   // as for a scenario run (empty: the module's own, or the sample)
    std::FILE *out = stdout;
    std::FILE *err = stderr;
    std::string hex_log = {};  // as for a scenario run (empty: a file of the run's own)
    bool verbose = false;      // every replayed platform call as a `call` line, and every log line
    double speed = 0;          // recorded seconds per real second; 0: as fast as the machine goes
    std::string frames_dir = {};  // the replayed session's frames as PNG files here (empty: none)
    double frame_every = 5;       // recorded seconds between them
    const std::atomic<bool> *interrupt = nullptr;  // raised: end the replay (status 130)
    double duration = 0;         // recorded seconds to replay (0: all); the module is stopped there
    ReplayOutputs outputs = {};  // the files written from the replayed run
};

// 0: every recorded call replayed as recorded; kExitReplayedToEnd: the same for a recording that
// ends before its session did (every thread to its last whole record, then the module stopped
// with Exit, its calls past the end compared with nothing); kExitDiverged: a thread's calls diverged (each
// thread's first divergence is reported with its context), or the replay could not end (a host
// call that does not return long after the recording's last call, or a clock held by a thread
// blocked outside the simulator: the process then ends with the report); kExitUsage (2): the
// recording cannot be read, holds no whole record, or holds a call the replay cannot make (the
// watcher's thread entry); kExitBadModule (3): the module cannot be used; kExitOutputFailed (5):
// the replay's lines (or one of its output files) could not be written.
int run_replay(const ReplayOptions &options);

}  // namespace ispctl::vcam
