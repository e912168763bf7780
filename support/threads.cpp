// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The process's threads and descriptors, read from /proc/self.
#include "support/threads.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace ispctl::support {
namespace {

// Calls each(name) for every entry of the folder but "." and ".."; false if it cannot be read.
template <typename Each>
bool for_each_entry(const char *dir_path, Each each) {
    DIR *dir = ::opendir(dir_path);
    if (dir == nullptr) return false;
    while (const dirent *entry = ::readdir(dir))
        if (entry->d_name[0] != '.') each(entry->d_name);
    ::closedir(dir);
    return true;
}

int count_entries(const char *dir_path, int minus) {
    int count = 0;
    if (!for_each_entry(dir_path, [&](const char *) { ++count; })) return -1;
    return count - minus;
}

}  // namespace

long this_thread_id() { return static_cast<long>(::gettid()); }

std::set<long> task_ids() {
    std::set<long> ids;
    for_each_entry("/proc/self/task", [&](const char *name) { ids.insert(std::atol(name)); });
    return ids;
}

int thread_count() { return count_entries("/proc/self/task", 0); }
int open_fd_count() { return count_entries("/proc/self/fd", 1); }

std::int64_t thread_cpu_ns(long tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    std::int64_t ns = 0;
    stat >> ns;
    return ns;
}

}  // namespace ispctl::support
