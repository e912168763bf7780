// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// A decoded recording as a run record, the same the virtual camera builds from its simulator: the
// platform calls with the threads named by role, the host's calls as the run's "camera" events,
// the loads and resets the calls show, and one sample per ISP step of what the recorded calls
// tell about the camera's state. What a recording cannot tell (the scene's light and colour) is
// left out of the samples.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/call_facts.h"
#include "recording/reader/recording.h"

namespace ispctl::recording {

// The arguments of platform calls as the simulator's journal gives them: scalars as they are,
// the words handed behind a command's pointer (AE and AWB commands), the video-input state word
// got back, the sensor count handed to the sensor's bring-up and whether the sensor registered is
// the one that bring-up gave; bare addresses and whole records left out. Feed the calls of one
// recording in the order of their sequence numbers.
class JournalArgs {
public:
    explicit JournalArgs(int pointer_size) : word_(pointer_size == 4 ? 4 : 8) {}
    std::vector<long long> of(const base::Call &call);

private:
    std::size_t word_;
    std::optional<std::uint64_t> sensor_;  // what the sensor's bring-up gave to register
};

// The bytes of one argument's record in one direction, or null.
const base::Bytes *record_bytes(const base::Call &call, base::Direction direction, int arg);

// The thread of the host's calls: that of the first one, or 0 when the recording has none.
std::uint32_t host_thread(const Recording &recording);

// The samples that calls with their records tell (fed in the order they began, each with the
// records it handed in and got back): one per samples_every ISP steps (1: every step), at the
// step's return.
std::vector<base::StepSample> samples_of_calls(const std::vector<const base::Call *> &calls,
                                               std::uint64_t samples_every);

// The run: samples_every keeps one sample per that many ISP steps (1: every step).
base::Run run_of_recording(const Recording &recording, std::uint64_t samples_every = 50);

}  // namespace ispctl::recording
