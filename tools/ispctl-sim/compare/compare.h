// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Comparing two runs: two metadata files (--metadata) or two recordings of the recording build.
// The first step or call where they part, and a short table of what differs after it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace ispctl::vcam {

inline constexpr int kCompareSame = 0;
inline constexpr int kCompareDiffer = 1;
inline constexpr int kCompareBadFile = 2;  // unreadable, neither kind, or one of each kind

// Writes the comparison of files a and b to standard output. Returns kCompareSame,
// kCompareDiffer, kCompareBadFile (the reason on err) or kExitOutputFailed (5) when standard
// output cannot be written.
// Events whose times differ by more than time_tolerance seconds differ.
// For two recordings, a non-empty metadata path receives both runs' metadata (one sample per
// metadata_every ISP steps), A's lines then B's, each line's first member "run":"A" or "B";
// "-" writes it to standard output and the comparison to err. Two metadata files are refused
// with it (kCompareBadFile): they are the metadata already.
int compare_runs(const std::string &a, const std::string &b, std::FILE *err = stderr,
                 double time_tolerance = 0, const std::string &metadata = {},
                 std::uint64_t metadata_every = 50);

}  // namespace ispctl::vcam
