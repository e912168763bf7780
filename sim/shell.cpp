// The shell the module runs its command lines with: execl() is interposed so that a test can
// rewrite a path in "/bin/sh -c line" (the module's parameter-set log goes to the test's own file)
// or run another program in place of /bin/sh. The interposer runs in a child made by vfork, which
// shares the parent's memory: it takes no lock, allocates nothing and only reads settings that the
// test published before, then calls execve.
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "sim/internal.h"
#include "sim/sensor.h"

namespace {

constexpr std::size_t kPathMax = 1024;
constexpr int kMaxArgs = 64;

// Written by the test API under the mutex while `published` is false; read by the interposer
// only while it is true.
std::mutex g_settings_mutex;
char g_from[kPathMax], g_to[kPathMax], g_shell[kPathMax];
std::atomic<bool> g_published{false};

void store(char (&field)[kPathMax], const std::string &value) {
    std::lock_guard<std::mutex> lock(g_settings_mutex);
    g_published.store(false);
    std::memset(field, 0, sizeof field);
    std::strncpy(field, value.c_str(), sizeof field - 1);
    g_published.store(g_from[0] != '\0' || g_shell[0] != '\0');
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
});

}  // namespace

namespace sim {

void redirect_shell_path(std::string from, std::string to) {
    store(g_to, to);
    store(g_from, from);
}

void set_shell(std::string path) { store(g_shell, path); }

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

    char line[8192];
    const bool published = g_published.load();
    const bool is_shell = std::strcmp(path, "/bin/sh") == 0;
    if (published && is_shell) {
        if (g_from[0] != '\0' && count == 3 && std::strcmp(argv[1], "-c") == 0 &&
            rewrite(argv[2], g_from, g_to, line, sizeof line))
            argv[2] = line;
        if (g_shell[0] != '\0') path = g_shell;
    }
    return execve(path, const_cast<char *const *>(argv), environ);
}
