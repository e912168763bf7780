// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Replay of a recording made on a camera with the recording build: the host's side of the
// recording played against the module under test while the simulator answers every platform call
// from the recording, and the first place where each thread's calls part from the recorded ones.
#pragma once

#include <cstdio>
#include <string>

namespace ispctl::vcam {

inline constexpr int kExitDiverged = 3;  // the module's calls part from the recording's

struct ReplayOptions {
    std::string recording;    // the file
    std::string module_path;  // the libispctl.so to replay it against
    std::string param_file;   // as for a scenario run (empty: the module's own, or the sample)
    std::FILE *out = stdout;
    std::FILE *err = stderr;
    std::string hex_log = {}; // as for a scenario run (empty: the module's own, or the run's own
                              // file in place of one in /tmp)
};

// 0: every recorded call replayed as recorded; kExitDiverged: a thread's calls diverged (each
// thread's first divergence is reported); kExitUsage (2): the recording cannot be read, holds no
// whole record, or holds a call the replay cannot make (the watcher's thread entry);
// kExitBadModule (3): the module cannot be used.
int run_replay(const ReplayOptions &options);

}  // namespace ispctl::vcam
