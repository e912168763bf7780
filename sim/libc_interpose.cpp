// C library functions the simulator interposes for the module's files: the opening of the
// module's parameter file can be redirected and is tracked (its waits are in clock.cpp).
// libispsim.so comes before the C library in the process's lookup order, so these definitions
// take the module's calls; the real functions are found with dlsym(RTLD_NEXT).
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "sim/internal.h"

namespace {

// The redirection target and the parameter files now open.
std::mutex g_files_mutex;
char g_redirect[4096];
constexpr int kMaxTracked = 16;
std::FILE *g_open_param_files[kMaxTracked];

using FopenFn = std::FILE *(*)(const char *, const char *);
using FcloseFn = int (*)(std::FILE *);

template <class Fn>
Fn real(const char *name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

std::FILE *open_tracked(const char *name, const char *path, const char *mode) {
    static const FopenFn real_open = real<FopenFn>(name);
    const bool is_param_file = path != nullptr && std::strcmp(path, ISPCTL_PARAM_FILE) == 0;
    if (!is_param_file) return real_open(path, mode);
    std::lock_guard<std::mutex> lock(g_files_mutex);
    std::FILE *file = real_open(g_redirect[0] != '\0' ? g_redirect : path, mode);
    if (file != nullptr) {
        for (std::FILE *&slot : g_open_param_files)
            if (slot == nullptr) {
                slot = file;
                break;
            }
    }
    return file;
}

}  // namespace

namespace sim {

void sleep_unscaled_us(std::uint64_t microseconds) { detail::real_sleep_us(microseconds); }

const char *module_param_file() { return ISPCTL_PARAM_FILE; }

void set_param_file(std::string path) {
    std::lock_guard<std::mutex> lock(g_files_mutex);
    std::memset(g_redirect, 0, sizeof g_redirect);
    std::strncpy(g_redirect, path.c_str(), sizeof g_redirect - 1);
}

int open_param_files() {
    std::lock_guard<std::mutex> lock(g_files_mutex);
    int count = 0;
    for (std::FILE *file : g_open_param_files) count += file != nullptr;
    return count;
}

}  // namespace sim

SIM_API std::FILE *fopen(const char *path, const char *mode) {
    return open_tracked("fopen", path, mode);
}

SIM_API std::FILE *fopen64(const char *path, const char *mode) {
    return open_tracked("fopen64", path, mode);
}

SIM_API int fclose(std::FILE *file) {
    static const FcloseFn real_close = real<FcloseFn>("fclose");
    {
        std::lock_guard<std::mutex> lock(g_files_mutex);
        for (std::FILE *&slot : g_open_param_files)
            if (slot == file) slot = nullptr;
    }
    return real_close(file);
}
