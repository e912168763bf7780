// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The shell command runner: one child process per command line, waited for; and the shell words
// of a command line.
#include "adaptive/shell.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/log.h"

namespace ispctl::adaptive {

namespace {

// Creates the child with vfork, which shares this thread's memory and stack until the child
// replaces its image. The child therefore only execs, or ends at once when the shell cannot be
// started, without returning into its caller's frame.
pid_t spawn_shell(const char *line) {
    const pid_t pid = vfork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", line, static_cast<char *>(nullptr));
        _exit(127);
    }
    return pid;
}

}  // namespace

int Command_System(const char *line) {
    if (line == nullptr) return -1;
    const pid_t pid = spawn_shell(line);
    if (pid < 0) {
        ISPCTL_TRACE("%s %d:execute cmd [%s] failed! ret = %d\n", line, 1);
        return -1;
    }
    // The child's exit status is not examined: a command that fails still counts as run.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return 0;
}

bool put_shell_word(char *buffer, std::size_t size, std::size_t &used, const char *word) {
    const bool quoted = shell_word_length(word) != std::strlen(word);
    const auto put = [&](const char *text) {
        for (; *text != '\0'; ++text) {
            if (used + 1 >= size) return false;
            buffer[used++] = *text;
        }
        return true;
    };
    if (quoted && !put("'")) return false;
    for (const char *c = word; *c != '\0'; ++c) {
        const char one[2] = {*c, '\0'};
        if (!put(quoted && *c == '\'' ? "'\\''" : one)) return false;
    }
    return !quoted || put("'");
}

}  // namespace ispctl::adaptive
