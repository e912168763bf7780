// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Running the virtual camera's program (or its wrapper script) in a child process for the tests:
// its output and exit status, and scenario files to give it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/files.h"

namespace ispctl::test {

struct Child {
    pid_t pid = -1;
    int out = -1;  // its standard output, with standard error unless that has its own pipe
    int err = -1;  // its standard error, when separate
};

struct SpawnOptions {
    bool separate_stderr = false;
    std::string cwd;  // where it runs (empty: here)
};

Child spawn(const std::vector<std::string> &args, const SpawnOptions &options = {});

// The ispctl-sim program with args; under the build's emulator when it is built for another
// processor (an ARM build run under qemu-user).
std::vector<std::string> sim_command(const std::vector<std::string> &args);
// Any program of the build with args, alike.
std::vector<std::string> tool_command(const std::string &program,
                                      const std::vector<std::string> &args);

// Reads the child's output until `until` appears (or, with an empty `until`, to its end), within
// the deadline.
bool read_until(int fd, std::string &text, const std::string &until,
                std::chrono::seconds deadline = std::chrono::seconds(120));

// Its exit status, or minus the signal that ended it.
int wait_status(pid_t pid);

// Runs a child to its end (within the deadline) and returns its status and output.
struct Finished {
    int status = -1;
    std::string out, err;
};
Finished run_to_end(const std::vector<std::string> &args, const SpawnOptions &options = {});

// A scenario file for the length of a test.
class TempScenario {
public:
    explicit TempScenario(const std::string &text);
    TempScenario(const TempScenario &) = delete;
    TempScenario &operator=(const TempScenario &) = delete;
    const std::string &path() const { return path_; }

private:
    support::TempDir dir_{"vcam_test"};
    std::string path_;
};

}  // namespace ispctl::test
