// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The shared helpers: a temporary folder is the process's own and goes with all it holds, a file
// is read whole, and the process's threads are seen as the system counts them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "support/files.h"
#include "support/threads.h"
#include "support/watch.h"

namespace ispctl::support {
namespace {

bool exists(const std::string &path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Polls pred for up to five seconds.
template <typename Pred>
bool within_deadline(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(TempDir, IsFreshAndPrivateAndGoesWithAllItHolds) {
    std::string path;
    {
        const TempDir a("support-test"), b("support-test");
        path = a.path();
        ASSERT_FALSE(path.empty());
        EXPECT_NE(a.path(), b.path());
        EXPECT_EQ(a.file("x"), path + "/x");
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u) << "other users could place files in it";
        // A file, a pipe and a folder with a file of its own, as the tests leave them.
        std::ofstream(a.file("file")) << "bytes";
        ASSERT_EQ(::mkfifo(a.file("pipe").c_str(), 0600), 0);
        ASSERT_EQ(::mkdir(a.file("sub").c_str(), 0700), 0);
        std::ofstream(a.file("sub") + "/inner") << "more";
    }
    EXPECT_FALSE(exists(path));
}

TEST(TempDir, IsMadeWhereTmpdirSays) {
    const TempDir outer("support-test");
    ASSERT_FALSE(outer.path().empty());
    const char *saved = std::getenv("TMPDIR");
    const std::string before = saved != nullptr ? saved : "";
    ::setenv("TMPDIR", outer.path().c_str(), 1);
    const std::string made = make_temp_dir("inner");
    saved != nullptr ? ::setenv("TMPDIR", before.c_str(), 1) : ::unsetenv("TMPDIR");
    EXPECT_EQ(made.rfind(outer.path() + "/inner-", 0), 0u) << made;
    ::setenv("TMPDIR", (outer.path() + "/missing").c_str(), 1);
    EXPECT_EQ(make_temp_dir("inner"), "") << "a folder that cannot be made is no folder";
    saved != nullptr ? ::setenv("TMPDIR", before.c_str(), 1) : ::unsetenv("TMPDIR");
}

TEST(ReadFile, ReadsTheWholeFileNulBytesAndAll) {
    const TempDir dir("support-test");
    const std::string bytes("a\0b\nc\xff", 6);
    std::ofstream(dir.file("f"), std::ios::binary) << bytes;
    EXPECT_EQ(read_file(dir.file("f")), bytes);
    EXPECT_EQ(read_file_bytes(dir.file("f")),
              std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_EQ(read_file(dir.file("missing")), "");
    EXPECT_TRUE(read_file_bytes(dir.file("missing")).empty());
}

TEST(Threads, ANewThreadIsSeenAndItsCpuTimeCounted) {
    // A sanitizer's runtime may start a thread of its own along with the first thread the
    // program makes: one made, joined and gone first keeps it out of the count.
    std::atomic<long> first{0};
    std::thread([&] { first.store(this_thread_id()); }).join();
    ASSERT_TRUE(within_deadline([&] { return task_ids().count(first.load()) == 0; }));
    const int before = thread_count();
    ASSERT_GT(before, 0);
    EXPECT_EQ(task_ids().count(this_thread_id()), 1u);
    EXPECT_GT(open_fd_count(), 2) << "standard input, output and error";

    // The thread spins until its own CPU clock says 50 ms, says how much that was, then waits.
    std::atomic<long> id{0};
    std::atomic<std::int64_t> spun_ns{0};
    std::atomic<bool> stop{false};
    std::thread spinner([&] {
        id.store(this_thread_id());
        const auto own_cpu_ns = [] {
            timespec t{};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
        };
        std::int64_t now = own_cpu_ns();
        while (now < 50000000) now = own_cpu_ns();
        spun_ns.store(now);
        while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_TRUE(within_deadline([&] { return id.load() != 0; }));
    EXPECT_NE(id.load(), this_thread_id());
    EXPECT_EQ(task_ids().count(id.load()), 1u);
    EXPECT_EQ(thread_count(), before + 1);
    ASSERT_TRUE(within_deadline([&] { return spun_ns.load() != 0; }));
    // What the thread used: the spin, and a little for its waits since.
    const std::int64_t counted = thread_cpu_ns(id.load());
    EXPECT_GE(counted, spun_ns.load() - 1000000);
    EXPECT_LE(counted, spun_ns.load() + 20000000);
    stop.store(true);
    spinner.join();
    EXPECT_TRUE(within_deadline([&] { return task_ids().count(id.load()) == 0; }));
    EXPECT_EQ(thread_cpu_ns(id.load()), 0) << "a thread that is gone";
}

// The watch looks again and again, sees a change made through locked() whole, and looks no more
// once it is gone.
TEST(WatchThread, LooksEveryPeriodUntilItGoes) {
    std::atomic<int> looks{0};
    int a = 0, b = 0;  // changed together under the watch's lock
    std::atomic<bool> torn{false};
    std::optional<WatchThread> watch;
    watch.emplace(std::chrono::milliseconds(1), [&] {
        if (a != b) torn.store(true);
        looks.fetch_add(1);
    });
    for (int i = 0; i < 200; ++i) watch->locked([&] { ++a, ++b; });
    ASSERT_TRUE(within_deadline([&] { return looks.load() >= 3; }));
    watch.reset();
    const int seen = looks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(looks.load(), seen);
    EXPECT_FALSE(torn.load());
}

}  // namespace
}  // namespace ispctl::support
