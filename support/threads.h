// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The process's threads as the system sees them, for the tests, benchmarks and tools: their ids,
// how many there are, the CPU time each has used, and the process's open file descriptors.
#pragma once

#include <cstdint>
#include <set>

namespace ispctl::support {

// The calling thread's id (the system's, as /proc/self/task names it).
long this_thread_id();

// The ids of the process's threads now (entries of /proc/self/task).
std::set<long> task_ids();

// How many threads the process has now (entries of /proc/self/task); -1 if it cannot be read.
int thread_count();

// How many file descriptors the process has open (entries of /proc/self/fd, without the one that
// lists them); -1 if it cannot be read.
int open_fd_count();

// CPU time a thread of this process has used, in nanoseconds (the scheduler's own account); 0
// once the thread is gone.
std::int64_t thread_cpu_ns(long tid);

}  // namespace ispctl::support
