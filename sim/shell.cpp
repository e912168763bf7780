// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The shell the module runs its command lines with: execl() is interposed so that a test can
// rewrite a path in "/bin/sh -c line" (the module's parameter-set log goes to the test's own file),
// retarget the line's append ("... >> PATH") whatever PATH it names, or run another program in
// place of /bin/sh; and it notes the file the first append went to. The interposer runs in a child
// made by vfork, which shares the parent's memory: it takes no lock, allocates nothing and only
// reads settings that the test published before, then calls execve. Where vfork is a fork (under
// a sanitizer, under qemu-user), the child's memory is its own: the note goes to a page that is
// shared with every child. waitpid() is interposed too, so that the simulator knows which thread
// waits for which child: a run can say what holds its clock, and end the child on an interrupt.
#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
// Appends to a file directly in g_under_dir go to g_under_log instead (when g_log is empty).
char g_under_dir[kPathMax], g_under_log[kPathMax], g_under_log_quoted[4 * kPathMax + 2];
std::atomic<bool> g_published{false};

// The shell's quoted form of path: '...' with each ' written '\''.
void quote(const char *path, char *out) {
    std::size_t used = 0;
    out[used++] = '\'';
    for (const char *c = path; *c != '\0'; ++c) {
        if (*c == '\'') {
            std::memcpy(out + used, "'\\''", 4);
            used += 4;
        } else {
            out[used++] = *c;
        }
    }
    out[used++] = '\'';
    out[used] = '\0';
}

void store(char (&field)[kPathMax], const std::string &value) {
    std::lock_guard<std::mutex> lock(g_settings_mutex);
    g_published.store(false);
    std::memset(field, 0, sizeof field);
    std::strncpy(field, value.c_str(), sizeof field - 1);
    quote(g_log, g_log_quoted);
    quote(g_under_log, g_under_log_quoted);
    g_published.store(g_from[0] != '\0' || g_shell[0] != '\0' || g_log[0] != '\0' ||
                      (g_under_dir[0] != '\0' && g_under_log[0] != '\0'));
}

// The first append's file and its size before it, in a page shared with the shell children.
// `sequence` is odd while a child writes the note; 0 until the first append.
struct AppendNote {
    std::atomic<unsigned> sequence;
    long long size_before;
    char path[kPathMax];
    char named[kPathMax];  // the path the line named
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
    for (const char *p = std::strstr(line, ">>"); p != nullptr; p = std::strstr(p + 2, ">>"))
        last = p;
    if (last == nullptr) return false;
    std::size_t i = static_cast<std::size_t>(last - line) + 2;
    while (line[i] == ' ' || line[i] == '\t') ++i;
    std::size_t j = i;
    while (line[j] != '\0' && line[j] != ' ' && line[j] != '\t' && line[j] != '\n' &&
           line[j] != ';' && line[j] != '&' && line[j] != '|' && line[j] != '\'' && line[j] != '"')
        ++j;
    if (j == i) return false;
    *begin = i;
    *end = j;
    return true;
}

// Notes the first append since reset(), to path, of a line that named [named, named + length);
// runs in the child, before execve.
void note_append(const char *path, const char *named, std::size_t length) {
    AppendNote *note = g_note;
    if (note == nullptr || note->sequence.load() != 0 || length >= kPathMax) return;
    note->sequence.store(1);
    std::memcpy(note->named, named, length);
    note->named[length] = '\0';
    std::strncpy(note->path, path != nullptr ? path : note->named, kPathMax - 1);
    note->path[kPathMax - 1] = '\0';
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

// The children being waited for, by the waiting thread's kernel id; a fixed table, no allocation.
struct Waited {
    long tid;
    pid_t pid;
};
constexpr int kMaxWaited = 16;
std::mutex g_waited_mutex;
Waited g_waited[kMaxWaited];

using WaitpidFn = pid_t (*)(pid_t, int *, int);

// reset() ends every redirection.
sim::detail::Family g_defaults([](sim::State &) {
    store(g_from, "");
    store(g_to, "");
    store(g_shell, "");
    store(g_log, "");
    store(g_under_dir, "");
    store(g_under_log, "");
    if (g_note != nullptr) {
        g_note->sequence.store(0);
        g_note->path[0] = '\0';
        g_note->named[0] = '\0';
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

void redirect_shell_log_under(std::string dir, std::string path) {
    store(g_under_log, path);
    store(g_under_dir, dir);
}

ShellLog shell_log() {
    ShellLog log;
    if (g_note == nullptr) return log;
    for (;;) {  // a consistent copy, should a child be writing the note just now
        const unsigned before = g_note->sequence.load();
        if (before == 0) return log;
        if (before % 2 == 0) {
            log.path = g_note->path;
            log.named = g_note->named;
            log.size_before = g_note->size_before;
            if (g_note->sequence.load() == before) return log;
        }
        detail::real_sleep_us(100);
    }
}

std::size_t end_waited_children() {
    std::lock_guard<std::mutex> lock(g_waited_mutex);
    std::size_t ended = 0;
    for (const Waited &w : g_waited)
        if (w.pid > 0 && ::kill(w.pid, SIGKILL) == 0) ++ended;
    return ended;
}

namespace detail {

int waited_child(long tid) {
    std::lock_guard<std::mutex> lock(g_waited_mutex);
    for (const Waited &w : g_waited)
        if (w.tid == tid) return static_cast<int>(w.pid);
    return 0;
}

}  // namespace detail
}  // namespace sim

// The wait is noted for its length (one child per thread at a time: the module waits for the one
// it has just made), then made by the C library.
SIM_API pid_t waitpid(pid_t pid, int *status, int options) {
    static const auto real_waitpid = reinterpret_cast<WaitpidFn>(dlsym(RTLD_NEXT, "waitpid"));
    const bool blocking = pid > 0 && (options & WNOHANG) == 0;
    const long tid = static_cast<long>(::gettid());
    Waited *slot = nullptr;
    if (blocking) {
        std::lock_guard<std::mutex> lock(g_waited_mutex);
        for (Waited &w : g_waited)
            if (w.pid == 0) {
                w = {tid, pid};
                slot = &w;
                break;
            }
    }
    const pid_t result = real_waitpid(pid, status, options);
    if (slot != nullptr) {
        const int error = errno;
        std::lock_guard<std::mutex> lock(g_waited_mutex);
        *slot = {0, 0};
        errno = error;
    }
    return result;
}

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
        const std::size_t under = std::strlen(g_under_dir);
        // A file directly in the folder: a build tree or a scratch folder below it is the user's.
        const bool under_dir =
            published && g_log[0] == '\0' && under != 0 && g_under_log[0] != '\0' &&
            end > begin + under && std::strncmp(argv[2] + begin, g_under_dir, under) == 0 &&
            std::memchr(argv[2] + begin + under, '/', end - begin - under) == nullptr;
        if (published && g_log[0] != '\0' &&
            splice(argv[2], begin, end, g_log_quoted, retargeted, sizeof retargeted)) {
            note_append(g_log, argv[2] + begin, end - begin);
            argv[2] = retargeted;
        } else if (under_dir &&
                   splice(argv[2], begin, end, g_under_log_quoted, retargeted, sizeof retargeted)) {
            note_append(g_under_log, argv[2] + begin, end - begin);
            argv[2] = retargeted;
        } else {
            note_append(nullptr, argv[2] + begin, end - begin);
        }
    }
    if (published && is_shell && g_shell[0] != '\0') path = g_shell;
    return execve(path, const_cast<char *const *>(argv), environ);
}
