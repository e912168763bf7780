// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// A run of the virtual camera with the recording build in a child process, for the benchmarks
// that need a recording of it (the recording build reads its file's name when it is loaded).
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace ispctl::bench {

// Runs `sim` with the recording build `module`, recording into `path`, with args (its story to
// /dev/null, its parameter-set log to a file of its own, removed); returns the real seconds it took.
inline double record_virtual_camera(const std::string &sim, const std::string &module,
                                    const std::string &path, const std::vector<std::string> &args) {
    const std::string log = path + ".log";
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        setenv("ISPCTL_RECORD", path.c_str(), 1);
        std::vector<std::string> words{sim, "--module", module, "--hex-log", log};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::remove(log.c_str());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace ispctl::bench
