// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The recording build under faults in the field: a file-size limit, a recording path that is not
// a regular file, a fork, many loads and unloads, size settings out of range or badly written.
// The host must never die, hang or leak through the recorder, and a forked child never writes
// into the parent's recording.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "recording/reader/recording.h"
#include "recording/reader/segment_set.h"
#include "recording/recorder/settings.h"
#include "sim/sim.h"
#include "tests/recorder/session.h"
#include "tests/support/fixture.h"

namespace {

using ispctl::recording::Recording;
using ispctl::recording::SizeSetting;
using ispctl::support::read_file_bytes;
using ispctl::test::calls_made;
using ispctl::test::RecordingModule;
using ispctl::test::RecordingTest;
using ispctl::test::TempFile;

// A child that has not ended by then is taken as hung: its alarm ends it.
constexpr unsigned kChildSeconds = 60;

struct ChildEnd {
    int status = 0;   // as waitpid gives it
    std::string err;  // what it wrote to standard error
};

// Runs body in a child process of its own and returns how it ended. The child leaves through
// exit() with body's result, so that the libraries' unload runs there as in any process that
// ends; its standard output goes nowhere (it may have a file-size limit), its standard error to
// the parent through a pipe.
ChildEnd in_child(const std::function<int()> &body) {
    int err[2];
    if (pipe(err) != 0) return {-1, "no pipe"};
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(null);
        close(err[0]);
        close(err[1]);
        alarm(kChildSeconds);
        std::exit(body());
    }
    close(err[1]);
    ChildEnd end;
    char buffer[4096];
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        end.err.append(buffer, static_cast<std::size_t>(n));
    }
    close(err[0]);
    while (waitpid(pid, &end.status, 0) < 0 && errno == EINTR) {}
    return end;
}

::testing::AssertionResult exited_with(const ChildEnd &end, int code) {
    if (WIFEXITED(end.status) && WEXITSTATUS(end.status) == code)
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    if (WIFSIGNALED(end.status))
        failure << "the child ended by signal " << WTERMSIG(end.status) << " ("
                << strsignal(WTERMSIG(end.status)) << ")";
    else
        failure << "the child exited with " << WEXITSTATUS(end.status);
    return failure << "; its standard error:\n" << end.err;
}

// The lines of text that contain part.
std::vector<std::string> lines_with(const std::string &text, const std::string &part) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
}

// One sequence number per call: a record written twice shows as its number twice.
::testing::AssertionResult each_call_once(const Recording &recording) {
    std::set<std::uint64_t> seen;
    for (const auto &call : recording.calls)
        if (!seen.insert(call.begin).second)
            return ::testing::AssertionFailure()
                   << "sequence " << call.begin << " (" << call.fn << ") is in the file twice";
    return ::testing::AssertionSuccess();
}

using ReadRegister = int(unsigned short);

// ---- Size settings ----

struct SizeCase {
    const char *text;
    bool ring;  // ISPCTL_RECORD_RING_KB's bounds, else ISPCTL_RECORD_MAX_KB's
    std::uint64_t kib;
    SizeSetting::Kind kind;
};

TEST(RecordingSizes, DigitsAreTakenWithinTheBoundsAndAnythingElseGetsTheDefault) {
    using namespace ispctl::recording;
    const SizeCase cases[] = {
        {nullptr, true, kDefaultRingKib, SizeSetting::kUnset},
        {"", false, kDefaultMaxFileKib, SizeSetting::kUnset},
        {"2048", true, 2048, SizeSetting::kGiven},
        {"0064", true, 64, SizeSetting::kGiven},
        {"16", false, 16, SizeSetting::kGiven},
        {"1", true, kMinRingKib, SizeSetting::kRaised},
        {"1", false, kMinMaxFileKib, SizeSetting::kRaised},
        {"262144", true, 262144, SizeSetting::kGiven},
        {"262145", true, kMaxRingKib, SizeSetting::kLowered},
        {"2097151", false, 2097151, SizeSetting::kGiven},
        {"2097152", false, kMaxMaxFileKib, SizeSetting::kLowered},
        // 2^54 KiB is 2^64 bytes: once taken as a multiple of 1024, it wrapped to 0.
        {"18014398509481984", true, kMaxRingKib, SizeSetting::kLowered},
        {"18014398509481984", false, kMaxMaxFileKib, SizeSetting::kLowered},
        {"184467440737095516160000", false, kMaxMaxFileKib, SizeSetting::kLowered},
        {"0", true, kDefaultRingKib, SizeSetting::kRefused},
        {"000", false, kDefaultMaxFileKib, SizeSetting::kRefused},
        {"-1", false, kDefaultMaxFileKib, SizeSetting::kRefused},
        {"+64", true, kDefaultRingKib, SizeSetting::kRefused},
        {" 64", true, kDefaultRingKib, SizeSetting::kRefused},
        {"64 ", true, kDefaultRingKib, SizeSetting::kRefused},
        {"64k", false, kDefaultMaxFileKib, SizeSetting::kRefused},
        {"0x40", true, kDefaultRingKib, SizeSetting::kRefused},
        {"lots", false, kDefaultMaxFileKib, SizeSetting::kRefused},
    };
    for (const SizeCase &c : cases) {
        const SizeSetting got =
            c.ring ? parse_size_kib(c.text, kDefaultRingKib, kMinRingKib, kMaxRingKib)
                   : parse_size_kib(c.text, kDefaultMaxFileKib, kMinMaxFileKib, kMaxMaxFileKib);
        EXPECT_EQ(got.kib, c.kib) << (c.text ? c.text : "(unset)") << (c.ring ? " ring" : " file");
        EXPECT_EQ(got.kind, c.kind)
            << (c.text ? c.text : "(unset)") << (c.ring ? " ring" : " file");
    }
}

// A ring and a file cap far beyond any that fits saturate at their maxima: a burst that a 64 KiB
// ring or a 4 KiB file would drop is recorded whole.
TEST_F(RecordingTest, HugeSizeSettingsSaturateInsteadOfWrapping) {
    TempFile file("huge.rec");
    RecordingModule module({{"ISPCTL_RECORD", file.path()},
                            {"ISPCTL_RECORD_RING_KB", "18014398509481984"},
                            {"ISPCTL_RECORD_MAX_KB", "18014398509481984"}});
    ASSERT_TRUE(module.loaded()) << dlerror();
    IspDev dev{};
    ASSERT_EQ(module.fn<IspDev *(IspDev *)>("CreateIspDev")(&dev), &dev);
    auto *read_register = module.fn<ReadRegister>("QV_Read_Sensor_Register_Func");
    constexpr int kBurst = 20000;
    for (int i = 0; i < kBurst; ++i) read_register(0x10);
    module.unload();

    const Recording recording = ispctl::recording::read_recording_file(file.path());
    ASSERT_TRUE(recording.valid) << recording.error;
    EXPECT_EQ(recording.dropped_ring_full, 0u);
    EXPECT_EQ(recording.dropped_size_cap, 0u);
    EXPECT_EQ(recording.calls.size(), calls_made(1 + kBurst));
}

// Bad text is named, one line for each variable, and the default is used: the recording runs.
TEST_F(RecordingTest, BadSizeTextIsNamedInOneLineAndTheDefaultUsed) {
    TempFile file("bad-text.rec");
    ::testing::internal::CaptureStderr();
    RecordingModule module({{"ISPCTL_RECORD", file.path()},
                            {"ISPCTL_RECORD_RING_KB", "-1"},
                            {"ISPCTL_RECORD_MAX_KB", "64k"}});
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(module.loaded()) << dlerror();
    EXPECT_EQ(lines_with(err, "ispctl recorder: ").size(), 2u) << err;
    EXPECT_EQ(lines_with(err, "ISPCTL_RECORD_RING_KB=\"-1\" is not a size in KiB").size(), 1u)
        << err;
    EXPECT_EQ(lines_with(err, "ISPCTL_RECORD_MAX_KB=\"64k\" is not a size in KiB").size(), 1u)
        << err;
    session(module);
    module.unload();
    const Recording recording = ispctl::recording::read_recording_file(file.path());
    ASSERT_TRUE(recording.valid) << recording.error;
    EXPECT_GT(recording.calls.size(), 100u);
    EXPECT_EQ(recording.dropped_size_cap, 0u);
}

// Flight mode's bound is read as the other sizes are, in MiB: bad text is named and the default
// taken, one beyond the maximum is the maximum; the set's headers carry the bound in force.
TEST_F(RecordingTest, FlightBoundOutOfRangeIsTakenAsTheOtherSizes) {
    struct Case {
        const char *text;
        std::uint64_t mib;
        bool named;  // refused in one line
    };
    for (const Case &c : {Case{"0", ispctl::recording::kDefaultKeepMib, true},
                          Case{"4M", ispctl::recording::kDefaultKeepMib, true},
                          Case{"-2", ispctl::recording::kDefaultKeepMib, true},
                          Case{"99999999999999999999999", ispctl::recording::kMaxKeepMib, false},
                          Case{"2", 2, false}}) {
        SCOPED_TRACE(c.text);
        const std::string folder =
            ::testing::TempDir() + "flight-bound-" + std::to_string(::getpid());
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0) << std::strerror(errno);
        ::testing::internal::CaptureStderr();
        RecordingModule module(
            {{"ISPCTL_RECORD", folder + "/cam"}, {"ISPCTL_RECORD_KEEP", c.text}});
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(module.loaded()) << dlerror();
        EXPECT_EQ(lines_with(err, "ISPCTL_RECORD_KEEP=\"" + std::string(c.text) +
                                      "\" is not a size in MiB (decimal digits, above 0): 64 used")
                      .size(),
                  c.named ? 1u : 0u)
            << err;
        IspDev dev{};
        EXPECT_EQ(module.fn<IspDev *(IspDev *)>("CreateIspDev")(&dev), &dev);
        module.unload();
        ispctl::recording::SegmentSet set;
        const Recording recording = ispctl::recording::read_recording_or_set(folder, &set);
        ASSERT_TRUE(recording.valid) << recording.error;
        ASSERT_EQ(set.segments.size(), 1u);
        EXPECT_EQ(set.segments[0].keep_bytes, c.mib << 20);
        EXPECT_EQ(recording.calls.size(), 1u);
        for (const ispctl::recording::Segment &segment : set.segments)
            ::unlink(segment.path.c_str());
        ::rmdir(folder.c_str());
    }
}

// A flood of 16 host threads through a bound of 1 MiB, a ring that hands the writer megabytes at
// each pass: the set turns over many times and never holds more than the bound, sampled all along
// and as each segment's header counts it.
TEST_F(RecordingTest, AFloodOfHostThreadsNeverTakesTheSetPastItsBound) {
    const std::string folder = ::testing::TempDir() + "flight-flood-" + std::to_string(::getpid());
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0) << std::strerror(errno);
    RecordingModule module({{"ISPCTL_RECORD", folder + "/cam"},
                            {"ISPCTL_RECORD_KEEP", "1"},
                            {"ISPCTL_RECORD_RING_KB", "16384"}});
    ASSERT_TRUE(module.loaded()) << dlerror();
    auto *read = module.fn<ReadRegister>("QV_Read_Sensor_Register_Func");
    std::atomic<bool> stop{false};
    std::vector<std::thread> flood;
    for (int i = 0; i < 16; ++i)
        flood.emplace_back([&] {
            while (!stop.load(std::memory_order_relaxed)) read(0x10);
        });
    const auto folder_bytes = [&] {
        std::uint64_t bytes = 0;
        for (const auto &entry : std::filesystem::directory_iterator(folder)) {
            std::error_code error;
            const auto size = entry.file_size(error);
            if (!error) bytes += size;
        }
        return bytes;
    };
    std::uint64_t most = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    while (std::chrono::steady_clock::now() < until) most = std::max(most, folder_bytes());
    stop = true;
    for (std::thread &t : flood) t.join();
    module.unload();
    most = std::max(most, folder_bytes());
    EXPECT_LE(most, 1u << 20);
    ispctl::recording::SegmentSet set;
    const Recording recording = ispctl::recording::read_recording_or_set(folder, &set);
    ASSERT_TRUE(recording.valid) << recording.error;
    ASSERT_FALSE(set.segments.empty());
    EXPECT_GT(set.segments.back().number, 32u) << "the flood did not turn the set over";
    EXPECT_EQ(set.segments.front().number, 0u) << "the bring-up segment";
    for (const ispctl::recording::Segment &segment : set.segments) {
        EXPECT_TRUE(segment.valid && segment.error.empty())
            << segment.path << ": " << segment.error;
        EXPECT_LE(segment.in_use_bytes, 1u << 20) << segment.path;
    }
    std::filesystem::remove_all(folder);
}

// ---- The file ----

// With the process's file-size limit reached, the writer's write fails with EFBIG instead of the
// host getting SIGXFSZ: the recording stops at the limit, says so once, and the camera runs on
// through Exit and unload. A limit of 0 leaves no room even for the header.
TEST_F(RecordingTest, AFileSizeLimitEndsTheRecordingAndNeverTheHost) {
    for (const rlim_t limit : {rlim_t{64 * 1024}, rlim_t{0}}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        TempFile file("limited.rec");
        const ChildEnd end = in_child([&] {
            rlimit file_size{};
            getrlimit(RLIMIT_FSIZE, &file_size);
            file_size.rlim_cur = limit;
            if (setrlimit(RLIMIT_FSIZE, &file_size) != 0) return 2;
            RecordingModule module({{"ISPCTL_RECORD", file.path()}});
            if (!module.loaded()) return 3;
            IspDev dev{};
            if (module.fn<IspDev *(IspDev *)>("CreateIspDev")(&dev) != &dev) return 4;
            if (dev.Init() != 0) return 5;
            auto *read_register = module.fn<ReadRegister>("QV_Read_Sensor_Register_Func");
            for (int i = 0; i < 5000; ++i) read_register(0x10);  // far beyond 64 KiB of records
            if (!ispctl::test::eventually([] { return sim::call_count("API_ISP_Run") > 10; }))
                return 6;
            if (dev.Exit() != 0) return 7;
            for (int i = 0; i < 100; ++i) read_register(0x10);
            module.unload();
            return 0;
        });
        ASSERT_TRUE(exited_with(end, 0));
        EXPECT_EQ(lines_with(end.err, "ispctl recorder: ").size(), 1u) << end.err;
        EXPECT_EQ(lines_with(end.err, file.path() + ": File too large: recording stopped").size(),
                  1u)
            << end.err;
        const std::vector<std::uint8_t> bytes = read_file_bytes(file.path());
        EXPECT_LE(bytes.size(), limit);
        if (limit == 0) continue;
        const Recording recording = ispctl::recording::read_recording(bytes.data(), bytes.size());
        ASSERT_TRUE(recording.valid) << recording.error;
        EXPECT_GT(recording.calls.size(), 100u);
        EXPECT_EQ(recording.calls.front().fn, "CreateIspDev");
    }
}

// A recording path that names a FIFO (with or without a reader), a directory or a device is
// refused at load, without opening it, in one line; the module runs unrecorded, with no writer
// thread. (A blocking open of a FIFO without a reader would hold up the load for good.)
TEST_F(RecordingTest, APathThatIsNotARegularFileIsRefusedAtOnceAndTheModuleRunsUnrecorded) {
    TempFile fifo("fifo"), directory("directory");
    ASSERT_EQ(mkfifo(fifo.path().c_str(), 0600), 0) << strerror(errno);
    ASSERT_EQ(mkdir(directory.path().c_str(), 0700), 0) << strerror(errno);
    struct Case {
        const char *what;
        std::string path;
        bool reader;  // a reader holds the FIFO open
    };
    const Case cases[] = {{"a FIFO without a reader", fifo.path(), false},
                          {"a FIFO with a reader", fifo.path(), true},
                          {"a directory", directory.path(), false},
                          {"a device", "/dev/null", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int reader = c.reader ? open(c.path.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        ASSERT_EQ(reader >= 0, c.reader);
        const int threads = ispctl::test::thread_count();
        ::testing::internal::CaptureStderr();
        alarm(kChildSeconds);  // a load that hangs ends the test
        RecordingModule module({{"ISPCTL_RECORD", c.path}});
        alarm(0);
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(module.loaded()) << dlerror();
        EXPECT_EQ(lines_with(err, "ispctl recorder: ").size(), 1u) << err;
        EXPECT_EQ(lines_with(err, "not recording: " + c.path + " is not a regular file").size(), 1u)
            << err;
        EXPECT_EQ(ispctl::test::thread_count(), threads) << "a writer thread runs";
        sim::set_sensor_register(0x4C, 61);
        EXPECT_EQ(module.fn<ReadRegister>("QV_Read_Sensor_Register_Func")(0x4C), 61);
        module.unload();
        if (reader >= 0) {
            char byte = 0;
            EXPECT_LE(read(reader, &byte, 1), 0) << "the recording went into the FIFO";
            close(reader);
        }
    }
    EXPECT_EQ(rmdir(directory.path().c_str()), 0) << "the directory is no longer empty";
}

// ---- The process ----

// A forked child's recorder is off: its exit neither waits for the parent's writer, which it
// does not have, nor drains its copy of the ring into the file it shares with the parent. Forked
// once with the writer running, once after Exit has stopped it with calls waiting in the ring
// for the unload; the parent's file then holds each of its calls once, and the child's none.
TEST_F(RecordingTest, AForkedChildNeverWritesIntoTheParentsRecording) {
    TempFile file("forked.rec");
    RecordingModule module({{"ISPCTL_RECORD", file.path()}});
    ASSERT_TRUE(module.loaded()) << dlerror();
    IspDev dev{};
    ASSERT_EQ(module.fn<IspDev *(IspDev *)>("CreateIspDev")(&dev), &dev);
    auto *read_register = module.fn<ReadRegister>("QV_Read_Sensor_Register_Func");
    std::size_t host_calls = 1;
    for (int i = 0; i < 50; ++i) read_register(0x10);
    host_calls += 50;
    // Forked once the writer has written the header and waits: the start of a thread is no
    // moment to fork under a sanitizer, whose allocator the new thread may hold meanwhile.
    ASSERT_TRUE(ispctl::test::eventually([&] { return !read_file_bytes(file.path()).empty(); }));
    EXPECT_TRUE(exited_with(in_child([] { return 0; }), 0));

    ispctl::test::capture_stdout([&] { ASSERT_EQ(dev.Init(), 0); });
    ASSERT_TRUE(ispctl::test::eventually([] { return sim::call_count("API_ISP_Run") > 3; }));
    ASSERT_EQ(dev.Exit(), 0);
    for (int i = 0; i < 50; ++i) read_register(0x10);
    host_calls += 52;
    const std::size_t flushed = read_file_bytes(file.path()).size();
    EXPECT_TRUE(exited_with(in_child([] { return 0; }), 0));
    EXPECT_EQ(read_file_bytes(file.path()).size(), flushed) << "the child wrote into the file";
    module.unload();

    const Recording recording = ispctl::recording::read_recording_file(file.path());
    ASSERT_TRUE(recording.valid) << recording.error;
    EXPECT_EQ(recording.error, "");
    EXPECT_TRUE(each_call_once(recording));
    EXPECT_EQ(recording.dropped_ring_full + recording.dropped_size_cap, 0u);
    EXPECT_EQ(recording.calls.size(), calls_made(host_calls));
}

// A host call held in flight across the process's exit, through a log line of the module that
// the host's log service holds until the unload of a library loaded after the recording build
// (tests/recorder/last_unload.c), which comes after the recording build's.
std::atomic<bool> g_hold_log{false}, g_log_held{false}, g_held_call_returned{false};

void let_the_held_call_return() {
    g_hold_log.store(false);
    ispctl::test::eventually([] { return g_held_call_returned.load(); }, std::chrono::seconds(5));
}

// The unload at the process's exit gives back the ring while a host thread may still be in a
// recorded call: that call's records, made after the ring is closed, are dropped without
// touching the ring, and the process exits cleanly.
TEST_F(RecordingTest, ACallReturningAfterTheUnloadAtExitLeavesTheRingAlone) {
    TempFile file("exit.rec");
    const ChildEnd end = in_child([&] {
        RecordingModule module({{"ISPCTL_RECORD", file.path()}});
        if (!module.loaded()) return 2;
        sim::set_sysinfo_present(false);  // the configuration read logs one line and returns
        // The simulator's journal is gone by the time the held call returns (the program's own
        // objects go before the libraries are unloaded): none is kept.
        sim::set_journal(false);
        sim::set_log_sink([](const sim::LogLine &) {
            g_log_held.store(true);
            while (g_hold_log.load()) sim::sleep_unscaled_us(1000);
        });
        g_hold_log.store(true);
        void *last = dlopen(ISPCTL_LAST_UNLOAD, RTLD_NOW | RTLD_LOCAL);
        using RunLast = void(void (*)());
        auto *run_last =
            last ? reinterpret_cast<RunLast *>(dlsym(last, "ispctl_test_run_at_last_unload"))
                 : nullptr;
        if (run_last == nullptr) return 4;
        run_last(let_the_held_call_return);
        auto *get_config = module.fn<ImageConfig *(ImageConfig *)>("QV_ISP_GetConfig");
        std::thread([get_config] {
            ImageConfig config{};
            get_config(&config);
            g_held_call_returned.store(true);
        }).detach();
        if (!ispctl::test::eventually([] { return g_log_held.load(); })) return 3;
        std::exit(0);
    });
    EXPECT_TRUE(exited_with(end, 0));
    EXPECT_EQ(end.err, "");
    const Recording recording = ispctl::recording::read_recording_file(file.path());
    ASSERT_TRUE(recording.valid) << recording.error;
    EXPECT_EQ(recording.error, "");
    for (const auto &call : recording.calls)
        EXPECT_NE(call.fn, "QV_ISP_GetConfig") << "the held call was recorded before it returned";
}

// The memory mapped into the process, as the sum of its mappings (under an emulator, the
// emulated program's own).
long mapped_kib() {
    std::ifstream maps("/proc/self/maps");
    unsigned long long bytes = 0;
    for (std::string line; std::getline(maps, line);) {
        unsigned long long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx", &from, &to) == 2) bytes += to - from;
    }
    return static_cast<long>(bytes / 1024);
}

int open_descriptors() {
    int count = 0;
    for (int fd = 0; fd < 4096; ++fd) count += fcntl(fd, F_GETFD) != -1;
    return count;
}

// Each unload gives back the ring (8 MiB here) and closes the file: over 200 rounds of load, a
// call and unload, the mapped memory grows no more than over as many rounds with recording off
// (a sanitizer's runtime keeps some for every library it has seen loaded), and no descriptor is
// left open.
TEST_F(RecordingTest, LoadAndUnloadGiveBackTheRingAndTheFile) {
    TempFile file("rounds.rec");
    constexpr int kRounds = 200;
    constexpr long kRingKib = 8192;
    // The growth of the mapped memory over kRounds rounds, after a few for the loader's and the
    // first thread's own.
    const auto growth_kib = [&](const std::map<std::string, std::string> &env) -> long {
        const auto round = [&] {
            RecordingModule module(env);
            if (!module.loaded()) return false;
            sim::set_sensor_register(0x4C, 33);
            return module.fn<ReadRegister>("QV_Read_Sensor_Register_Func")(0x4C) == 33;
        };
        for (int i = 0; i < 5; ++i)
            if (!round()) return -1;
        const long before = mapped_kib();
        for (int i = 0; i < kRounds; ++i)
            if (!round()) return -1;
        return mapped_kib() - before;
    };
    const long unrecorded = growth_kib({});
    ASSERT_GE(unrecorded, 0) << dlerror();
    const int descriptors = open_descriptors();
    const long recorded = growth_kib(
        {{"ISPCTL_RECORD", file.path()}, {"ISPCTL_RECORD_RING_KB", std::to_string(kRingKib)}});
    ASSERT_GE(recorded, 0) << dlerror();
    std::printf("mapped memory over %d load/unload rounds: %+ld KiB recording, %+ld KiB not\n",
                kRounds, recorded, unrecorded);
    EXPECT_LT(recorded - unrecorded, 4 * kRingKib)
        << "mapped memory grew by " << recorded << " KiB over " << kRounds
        << " rounds with recording on, by " << unrecorded << " KiB with it off";
    EXPECT_EQ(open_descriptors(), descriptors);

    // Each load started a recording of its own: the last file holds the last round's call alone.
    const Recording last = ispctl::recording::read_recording_file(file.path());
    ASSERT_TRUE(last.valid) << last.error;
    std::vector<std::int64_t> reads;
    for (const auto &call : last.calls)
        if (call.fn == "QV_Read_Sensor_Register_Func") reads.push_back(call.result);
    EXPECT_EQ(reads, std::vector<std::int64_t>{33});
}

}  // namespace
