// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Child processes for the virtual camera's program tests.
#include "tests/tools/child_process.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ispctl::test {

// Starts programs with their output on pipes and collects that output and the exit status. spawn
// does the fork and exec; run_to_end builds on it, draining the pipes and then waiting for the
// child. The command functions only build argument lists, with the emulator's words in front. A
// caller that uses spawn directly reads with read_until, owns the returned descriptors and must
// reap the child with wait_status.
Child spawn(const std::vector<std::string> &args, const SpawnOptions &options) {
    // The -1 marks 'no separate pipe' for the closing loops and for the caller.
    int out[2], err[2] = {-1, -1};
    if (::pipe(out) != 0) return {};
    if (options.separate_stderr && ::pipe(err) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(options.separate_stderr ? err[1] : out[1], STDERR_FILENO);
        // The child keeps only the duplicates; a write end left open in it would outlast its
        // standard output.
        for (int fd : {out[0], out[1], err[0], err[1]})
            if (fd >= 0) ::close(fd);
        // 126 means the directory could not be entered, 127 that the program could not be run.
        // _exit leaves the parent's copied stdio buffers unflushed.
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent must drop its write ends, or its reads would never see the end of the output.
    if (err[1] >= 0) ::close(err[1]);
    return {pid, out[0], err[0]};
}

std::vector<std::string> tool_command(const std::string &program,
                                      const std::vector<std::string> &args) {
    std::vector<std::string> command;
    // Splits at white space, so an emulator may come with options; with no words the program
    // itself comes first.
    std::istringstream emulator(ISPCTL_EMULATOR);
    for (std::string word; emulator >> word;) command.push_back(word);
    command.push_back(program);
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

std::vector<std::string> sim_command(const std::vector<std::string> &args) {
    return tool_command(ISPCTL_SIM, args);
}

bool read_until(int fd, std::string &text, const std::string &until,
                std::chrono::seconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < end) {
        // Looked for before reading, so text left from an earlier call counts too.
        if (!until.empty() && text.find(until) != std::string::npos) return true;
        pollfd p{fd, POLLIN, 0};
        // Wakes every 100 ms so that a silent child can't hold up the deadline.
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // The end of the output is success only when no text was being waited for.
        if (n <= 0) return until.empty();
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return false;
}

int wait_status(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit with 3 gives 3, an end by signal 9 gives -9.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

Finished run_to_end(const std::vector<std::string> &args, const SpawnOptions &options) {
    Finished result;
    Child child = spawn(args, options);
    if (child.pid <= 0) return result;
    // Both pipes are read as data comes, so that neither fills and stops the child.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    bool out_open = true, err_open = child.err >= 0;
    char buffer[4096];
    while ((out_open || err_open) && std::chrono::steady_clock::now() < end) {
        // poll skips a negative descriptor and sets its revents to 0, so a finished pipe drops
        // out.
        pollfd p[2] = {{out_open ? child.out : -1, POLLIN, 0},
                       {err_open ? child.err : -1, POLLIN, 0}};
        if (::poll(p, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (p[i].revents == 0) continue;
            const ssize_t n = ::read(p[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            } else {
                (i == 0 ? out_open : err_open) = false;
            }
        }
    }
    ::close(child.out);
    // With the read ends closed, a child still writing gets an error instead of blocking on a full
    // pipe.
    if (child.err >= 0) ::close(child.err);
    result.status = wait_status(child.pid);
    return result;
}

TempScenario::TempScenario(const std::string &text) : path_(dir_.file("scenario.yaml")) {
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // child opens it.
    std::ofstream(path_, std::ios::binary) << text;
}

}  // namespace ispctl::test
