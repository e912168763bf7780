// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// C library functions the simulator interposes for the module's files: the opening of the
// module's parameter file can be redirected and is tracked (its waits are in
// clock_interpose.cpp). The parameter file is the path the module was built with, or whatever
// file the module opens for "rb" during bring-up, so that a module built with other paths is
// served as well.
// libispsim.so comes before the C library in the process's lookup order, so these definitions
// take the module's calls; the real functions are found with dlsym(RTLD_NEXT).
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "sim/internal.h"
#include "sim/module_files.h"

namespace {

// The redirection target, the fallback, the last open at bring-up and the parameter files now open.
std::mutex g_files_mutex;
char g_redirect[4096];
char g_fallback[4096];
char g_asked[4096], g_opened[4096];
constexpr int kMaxTracked = 16;
std::FILE *g_open_param_files[kMaxTracked];

void copy_path(char (&field)[4096], const char *path) {
    const std::size_t length = path != nullptr ? strnlen(path, sizeof field - 1) : 0;
    if (field != path) std::memmove(field, path != nullptr ? path : "", length);
    field[length] = '\0';
}

// The sample parameter file of a test build, or none (the packaged simulator).
constexpr char kSampleParamFile[] = ISPSIM_SAMPLE_PARAM_FILE;

// reset() makes the build's sample file the fallback and forgets the last open (set_param_file("")
// ends the redirection).
sim::detail::Family g_defaults([](sim::State &) {
    std::lock_guard<std::mutex> lock(g_files_mutex);
    copy_path(g_fallback, kSampleParamFile);
    copy_path(g_asked, "");
    copy_path(g_opened, "");
});

// Bring-up is between API_ISP_Init and the loading of the parameter block: the module opens its
// parameter file there, and no other file is opened for reading then (the host's thread is inside
// Init, and the module has started no thread yet).
bool in_bring_up(const char *mode) {
    if (mode == nullptr || std::strcmp(mode, "rb") != 0) return false;
    if (!sim::with_state([](sim::State &s) { return s.isp_running; })) return false;
    return sim::call_count("API_ISP_Init") > sim::call_count("API_ISP_LoadIspParam");
}

using FopenFn = std::FILE *(*)(const char *, const char *);
using FcloseFn = int (*)(std::FILE *);

template <class Fn>
Fn real(const char *name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

std::FILE *open_tracked(const char *name, const char *path, const char *mode) {
    static const FopenFn real_open = real<FopenFn>(name);
    const bool is_param_file =
        path != nullptr && (std::strcmp(path, ISPCTL_PARAM_FILE) == 0 || in_bring_up(mode));
    if (!is_param_file) return real_open(path, mode);
    std::lock_guard<std::mutex> lock(g_files_mutex);
    const char *opened = g_redirect[0] != '\0' ? g_redirect : path;
    std::FILE *file = real_open(opened, mode);
    if (file == nullptr && g_redirect[0] == '\0' && g_fallback[0] != '\0') {
        opened = g_fallback;
        file = real_open(opened, mode);
    }
    copy_path(g_asked, path);
    copy_path(g_opened, file != nullptr ? opened : "");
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

void set_param_file_fallback(std::string path) {
    std::lock_guard<std::mutex> lock(g_files_mutex);
    copy_path(g_fallback, path.c_str());
}

ParamFileOpen last_param_file_open() {
    std::lock_guard<std::mutex> lock(g_files_mutex);
    return {g_asked, g_opened};
}

int open_param_files() {
    std::lock_guard<std::mutex> lock(g_files_mutex);
    int count = 0;
    for (std::FILE *file : g_open_param_files) count += file != nullptr;
    return count;
}

}  // namespace sim

// Built with 64-bit file offsets on a 32-bit ABI, fopen is fopen64 by its name in the binary.
#if !(defined(_FILE_OFFSET_BITS) && _FILE_OFFSET_BITS == 64 && __SIZEOF_POINTER__ == 4)
SIM_API std::FILE *fopen(const char *path, const char *mode) {
    return open_tracked("fopen", path, mode);
}
#endif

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
