// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The shell the module runs its command lines with: execl() is interposed so that a test can
// rewrite a path in "/bin/sh -c line" (the module's parameter-set log goes to the test's own file),
// retarget the line's append ("... >> PATH") whatever PATH it names, or run another program in
// place of /bin/sh; and it notes the file the first append went to. The interposer runs in a child
// made by vfork, which shares the parent's memory: it takes no lock, allocates nothing and only
// reads settings that the test published before, then calls execve. Where vfork is a fork (under
// a sanitizer, under qemu-user), the child's memory is its own: the note goes to a page that is
// shared with every child.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <new>

#include "sim/internal.h"
#include "sim/module_files.h"
#include "sim/sensor.h"

namespace {

constexpr std::size_t kPathMax = 1024;
constexpr int kMaxArgs = 64;

// Written by the test API under the mutex while `published` is false; read by the interposer
// only while it is true.
std::mutex g_settings_mutex;
char g_from[kPathMax], g_to[kPathMax], g_shell[kPathMax];
char g_log[kPathMax], g_log_quoted[4 * kPathMax + 2];  // the append target, plain and quoted
std::atomic<bool> g_published{false};

void store(char (&field)[kPathMax], const std::string &value) {
    std::lock_guard<std::mutex> lock(g_settings_mutex);
    g_published.store(false);
    std::memset(field, 0, sizeof field);
    std::strncpy(field, value.c_str(), sizeof field - 1);
    // The quoted form of the append target: '...' with each ' written '\''.
    std::size_t used = 0;
    g_log_quoted[used++] = '\'';
    for (const char *c = g_log; *c != '\0'; ++c) {
        if (*c == '\'') {
            std::memcpy(g_log_quoted + used, "'\\''", 4);
            used += 4;
        } else {
            g_log_quoted[used++] = *c;
        }
    }
    g_log_quoted[used++] = '\'';
    g_log_quoted[used] = '\0';
    g_published.store(g_from[0] != '\0' || g_shell[0] != '\0' || g_log[0] != '\0');
}

// The first append's file and its size before it, in a page shared with the shell children.
// `sequence` is odd while a child writes the note; 0 until the first append.
struct AppendNote {
    std::atomic<unsigned> sequence;
    long long size_before;
    char path[kPathMax];
};

AppendNote *shared_note() {
    static AppendNote *note = [] {
        void *page = ::mmap(nullptr, sizeof(AppendNote), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        return page == MAP_FAILED ? nullptr : new (page) AppendNote{};
    }();
    return note;
}
AppendNote *const g_note = shared_note();  // made before any child can run

// The target of the line's last append ">> PATH": [begin, end) of the plain word after it.
bool find_append(const char *line, std::size_t *begin, std::size_t *end) {
    const char *last = nullptr;
    for (const char *p = std::strstr(line, ">>"); p != nullptr; p = std::strstr(p + 2, ">>")) last = p;
    if (last == nullptr) return false;
    std::size_t i = static_cast<std::size_t>(last - line) + 2;
    while (line[i] == ' ' || line[i] == '\t') ++i;
    std::size_t j = i;
    while (line[j] != '\0' && line[j] != ' ' && line[j] != '\t' && line[j] != '\n' && line[j] != ';' &&
           line[j] != '&' && line[j] != '|' && line[j] != '\'' && line[j] != '"')
        ++j;
    if (j == i) return false;
    *begin = i;
    *end = j;
    return true;
}

// Notes the first append since reset(); runs in the child, before execve.
void note_append(const char *path, std::size_t length) {
    AppendNote *note = g_note;
    if (note == nullptr || note->sequence.load() != 0 || length >= kPathMax) return;
    note->sequence.store(1);
    std::memcpy(note->path, path, length);
    note->path[length] = '\0';
    struct stat info {};
    note->size_before = ::stat(note->path, &info) == 0 ? static_cast<long long>(info.st_size) : 0;
    note->sequence.store(2);
}

// Copies line into out with [begin, end) replaced by with; false when out is too small.
bool splice(const char *line, std::size_t begin, std::size_t end, const char *with, char *out,
            std::size_t size) {
    const std::size_t rest = std::strlen(line + end), with_length = std::strlen(with);
    if (begin + with_length + rest >= size) return false;
    std::memmove(out, line, begin);
    std::memcpy(out + begin, with, with_length);
    std::memcpy(out + begin + with_length, line + end, rest + 1);
    return true;
}

// Copies line into out with every occurrence of from replaced by to; false when out is too small.
bool rewrite(const char *line, const char *from, const char *to, char *out, std::size_t size) {
    const std::size_t from_length = std::strlen(from), to_length = std::strlen(to);
    std::size_t used = 0;
    while (*line != '\0') {
        const bool match = std::strncmp(line, from, from_length) == 0;
        const std::size_t length = match ? to_length : 1;
        if (used + length >= size) return false;
        std::memcpy(out + used, match ? to : line, length);
        used += length;
        line += match ? from_length : 1;
    }
    out[used] = '\0';
    return true;
}

// reset() ends every redirection.
sim::detail::Family g_defaults([](sim::State &) {
    store(g_from, "");
    store(g_to, "");
    store(g_shell, "");
    store(g_log, "");
    if (g_note != nullptr) {
        g_note->sequence.store(0);
        g_note->path[0] = '\0';
    }
});

}  // namespace

namespace sim {

void redirect_shell_path(std::string from, std::string to) {
    store(g_to, to);
    store(g_from, from);
}

void set_shell(std::string path) { store(g_shell, path); }

void redirect_shell_log(std::string path) { store(g_log, path); }

ShellLog shell_log() {
    ShellLog log;
    if (g_note == nullptr) return log;
    for (;;) {  // a consistent copy, should a child be writing the note just now
        const unsigned before = g_note->sequence.load();
        if (before == 0) return log;
        if (before % 2 == 0) {
            log.path = g_note->path;
            log.size_before = g_note->size_before;
            if (g_note->sequence.load() == before) return log;
        }
        detail::real_sleep_us(100);
    }
}

}  // namespace sim

SIM_API int execl(const char *path, const char *arg, ...) noexcept {
    const char *argv[kMaxArgs + 1];
    int count = 0;
    argv[count++] = arg;
    va_list args;
    va_start(args, arg);
    while (count < kMaxArgs && (argv[count] = va_arg(args, const char *)) != nullptr) ++count;
    va_end(args);
    argv[count] = nullptr;

    char line[8192], retargeted[8192];
    const bool published = g_published.load();
    const bool is_shell = std::strcmp(path, "/bin/sh") == 0;
    const bool command_line = is_shell && count == 3 && std::strcmp(argv[1], "-c") == 0;
    if (published && command_line && g_from[0] != '\0' &&
        rewrite(argv[2], g_from, g_to, line, sizeof line))
        argv[2] = line;
    std::size_t begin = 0, end = 0;
    if (command_line && find_append(argv[2], &begin, &end)) {
        if (published && g_log[0] != '\0' &&
            splice(argv[2], begin, end, g_log_quoted, retargeted, sizeof retargeted)) {
            argv[2] = retargeted;
            note_append(g_log, std::strlen(g_log));
        } else {
            note_append(argv[2] + begin, end - begin);
        }
    }
    if (published && is_shell && g_shell[0] != '\0') path = g_shell;
    return execve(path, const_cast<char *const *>(argv), environ);
}
