// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Flight mode of the recording build under the virtual camera: hours of virtual time within a
// bound of 4 MiB, watched on the medium while they are written; the bring-up segment and the
// windows around the newest moments that matter kept; the set read back as one recording with
// its gaps named; a host killed at any moment and a segment cut at a random byte leave a
// readable set; a restart adds a session without touching the former one's segments.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "recording/reader/segment_set.h"
#include "tests/tools/child_process.h"
#include "tools/ispctl-sim/camera/camera.h"
#include "tools/ispctl-sim/replay/replay.h"

namespace ispctl::vcam {
namespace {

namespace fs = std::filesystem;
using recording::Gap;
using recording::Recording;
using recording::Segment;
using recording::SegmentSet;
using test::Finished;
using test::TempScenario;

constexpr std::uint64_t kBound = 4u << 20;

// Under the emulator the same story in half the hours.
const bool kEmulated = std::string(ISPCTL_EMULATOR).size() > 0;

class Folder {
public:
    Folder()
        : path_(::testing::TempDir() + "flight-" + std::to_string(::getpid()) + "-" +
                std::to_string(next_++)) {
        fs::remove_all(path_);
        fs::create_directory(path_);
    }
    ~Folder() {
        fs::remove_all(path_);
        fs::remove(::testing::TempDir() + "flight-hex-log-" + std::to_string(::getpid()));
    }
    const std::string &path() const { return path_; }
    std::string set() const { return path_ + "/cam.rec"; }

private:
    static inline int next_ = 0;
    std::string path_;
};

// The bytes the folder holds now (the sizes of its files).
std::uint64_t bytes_in(const std::string &folder) {
    std::uint64_t bytes = 0;
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, error)) {
        std::error_code size_error;
        const std::uintmax_t size = entry.file_size(size_error);
        if (!size_error) bytes += size;
    }
    return bytes;
}

// The module's parameter-set switches append to a log of the test's own (the build's is shared
// with tests that watch it).
std::vector<std::string> flight_command(const std::string &scenario) {
    const std::string hex_log =
        ::testing::TempDir() + "flight-hex-log-" + std::to_string(::getpid());
    return test::sim_command(
        {scenario, "--speed", "max", "--module", RECORDING_MODULE, "--hex-log", hex_log});
}

// The environment of a flight recording into `set`; a ring that holds a second of virtual time at
// the machine's speed, so that nothing is dropped.
class FlightEnvironment {
public:
    explicit FlightEnvironment(const std::string &set, const char *keep_mib = "4") {
        ::setenv("ISPCTL_RECORD", set.c_str(), 1);
        ::setenv("ISPCTL_RECORD_KEEP", keep_mib, 1);
        ::setenv("ISPCTL_RECORD_RING_KB", "65536", 1);
    }
    ~FlightEnvironment() {
        for (const char *name : {"ISPCTL_RECORD", "ISPCTL_RECORD_KEEP", "ISPCTL_RECORD_RING_KB"})
            ::unsetenv(name);
    }
};

// A run of the scenario with its folder watched until it ends: the most the folder held at once.
struct Watched {
    int status = -1;
    std::uint64_t most_bytes = 0;
    std::string out;
};
Watched run_watched(const std::string &scenario, const std::string &folder) {
    Watched w;
    const test::Child child = test::spawn(flight_command(scenario));
    ::fcntl(child.out, F_SETFL, O_NONBLOCK);
    for (;;) {
        w.most_bytes = std::max(w.most_bytes, bytes_in(folder));
        char buffer[4096];
        for (ssize_t n; (n = ::read(child.out, buffer, sizeof buffer)) > 0;)
            w.out.append(buffer, static_cast<std::size_t>(n));
        int status = 0;
        if (::waitpid(child.pid, &status, WNOHANG) == child.pid) {
            w.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            break;
        }
    }
    ::close(child.out);
    w.most_bytes = std::max(w.most_bytes, bytes_in(folder));
    return w;
}

// The segment of the set that holds a call at time us.
const Segment *segment_at(const SegmentSet &set, double us) {
    for (const Segment &s : set.segments)
        if (s.valid && s.calls > 0 && s.first_us <= us && us <= s.last_us) return &s;
    return nullptr;
}

bool has_segment(const SegmentSet &set, std::uint32_t number) {
    return std::any_of(set.segments.begin(), set.segments.end(),
                       [&](const Segment &s) { return s.number == number && s.valid; });
}

// The first call of fn at or after `from` s (and within 20 s), with a result other than 0 when
// `failed`; -1 when there is none.
double first_call(const Recording &r, const std::string &fn, double from, bool failed) {
    for (const base::Call &c : r.calls)
        if (c.fn == fn && c.begin_us >= from * 1e6 && c.begin_us < (from + 20) * 1e6 &&
            (!failed || c.result != 0))
            return c.begin_us;
    return -1;
}

// Hours of a camera with ISP resets and failed parameter-set loads in turn, every twelfth of
// the run: the bound holds all along, the newest windows and the bring-up are kept, the oldest
// window is gone, and every call of the run is either in the set or counted in a named gap.
// A gap is named by its wall-clock times of day; one across midnight, as a set kept for days
// has, with its dates, so that its end never reads as before its start.
TEST(FlightRecording, AGapIsNamedByItsTimesAndAcrossMidnightByItsDates) {
    const auto gap = [](std::uint64_t first_s, std::uint64_t last_s, std::uint64_t calls) {
        Gap g;
        g.named = g.calls_known = true;
        g.calls = calls;
        g.first_number = 1;
        g.last_number = 9;
        g.first_realtime_ns = first_s * 1'000'000'000ull;
        g.last_realtime_ns = last_s * 1'000'000'000ull;
        return g;
    };
    EXPECT_EQ(recording::describe_gap(gap(1799150650, 1799153493, 1'200'000)),
              "12:04:10 to 12:51:33 not kept: 1.2 M calls (segments 1 to 9)");
    EXPECT_EQ(
        recording::describe_gap(gap(1799152374, 1799238692, 10'300'000)),
        "2027-01-05 12:32:54 to 2027-01-06 12:31:32 not kept: 10.3 M calls (segments 1 to 9)");
}

TEST(FlightRecording, HoursWithinTheBoundKeepTheBringUpAndTheNewestWindows) {
    Folder folder;
    const int duration = kEmulated ? 3600 : 7200;
    const int step = duration / 12;
    std::ostringstream scenario;
    scenario << "name: \"flight\"\nduration: " << duration << "\ntimeline:\n";
    std::vector<std::pair<int, bool>> moments;  // time, a reset (else a failed load)
    for (int k = 1; k <= 5; ++k) {
        const int at = step * (2 * k - 1);
        if (k % 2 == 1) {
            scenario << "  - at: " << at << "\n    isp_failures: {steps: 8, bad_picture: true}\n";
        } else {
            scenario << "  - at: " << at
                     << "\n    loader_failure: {loader: QV_ISP_LoadDayHighTMPCfg, times: 1}\n"
                     << "    scene: {sensor_temperature: 85}\n"
                     << "  - at: " << at + 60 << "\n    scene: {sensor_temperature: 45}\n";
        }
        moments.emplace_back(at, k % 2 == 1);
    }
    const TempScenario file(scenario.str());
    const FlightEnvironment env(folder.set());
    const Watched run = run_watched(file.path(), folder.path());
    ASSERT_EQ(run.status, kExitOk) << run.out;
    EXPECT_LE(run.most_bytes, kBound);

    SegmentSet set;
    const Recording r = recording::read_recording_or_set(folder.set(), &set);
    ASSERT_TRUE(r.valid) << r.error;
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.dropped_ring_full + r.dropped_size_cap, 0u);
    ASSERT_FALSE(set.segments.empty());
    EXPECT_GT(set.segments.back().number, 100u) << "the run wrote too little to turn the set over";
    std::uint64_t on_medium = 0;
    for (const Segment &s : set.segments) {
        EXPECT_TRUE(s.valid) << s.path << ": " << s.error;
        EXPECT_EQ(s.keep_bytes, kBound);
        EXPECT_LE(s.in_use_bytes, kBound) << "segment " << s.number;
        on_medium += fs::file_size(s.path);
    }
    EXPECT_LE(on_medium, kBound);
    EXPECT_EQ(set.segments.front().number, 0u);
    EXPECT_EQ(set.segments.front().session_segment, 0u) << "the bring-up segment";
    EXPECT_GE(first_call(r, "QV_ISP_Init", 0, false), 0);

    // The two newest moments each keep the segment before and after theirs; the oldest is gone.
    for (auto it = moments.end() - 2; it != moments.end(); ++it) {
        const double us = it->second ? first_call(r, "FH_VPSS_Reset", it->first, false)
                                     : first_call(r, "QV_ISP_LoadDayHighTMPCfg", it->first, true);
        ASSERT_GE(us, 0) << "the moment at " << it->first << " s is not in the set";
        const Segment *s = segment_at(set, us);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(has_segment(set, s->number - 1) && has_segment(set, s->number + 1))
            << "the window around " << it->first << " s, segment " << s->number;
    }
    EXPECT_LT(first_call(r, "FH_VPSS_Reset", moments.front().first, false), 0)
        << "the oldest window outlived the newer ones";

    // Every gap named, its calls counted: with the calls kept they are all the run's calls (every
    // call and wake-up took a sequence number).
    ASSERT_FALSE(set.gaps.empty());
    std::uint64_t calls = r.calls.size(), last_sequence = 0;
    const std::regex named(
        R"(^(\d{4}-\d\d-\d\d )?\d\d:\d\d:\d\d to (\d{4}-\d\d-\d\d )?\d\d:\d\d:\d\d not kept: [0-9.]+ (k |M )?calls \(segments \d+( to \d+)?\)$)");
    for (const Gap &gap : set.gaps) {
        EXPECT_TRUE(std::regex_match(recording::describe_gap(gap), named))
            << recording::describe_gap(gap);
        calls += gap.calls;
    }
    for (const base::Call &c : r.calls) last_sequence = std::max(last_sequence, c.begin);
    for (const recording::WakeRecord &w : r.wakes)
        last_sequence = std::max(last_sequence, w.sequence);
    EXPECT_EQ(calls + r.wakes.size(), last_sequence);

    // ispctl-rec reads the set, by its name and by its folder, and names each gap.
    for (const std::string &given : {folder.set(), folder.path()}) {
        const Finished summary = test::run_to_end(test::tool_command(ISPCTL_REC, {given}));
        EXPECT_EQ(summary.status, 0) << summary.out;
        std::size_t gap_lines = 0;
        for (std::size_t at = 0; (at = summary.out.find("  gap: ", at)) != std::string::npos; ++at)
            ++gap_lines;
        EXPECT_EQ(gap_lines, set.gaps.size()) << summary.out;
    }
}

// A host killed while it records, and its open segment cut at a random byte: the set reads, every
// closed segment whole; the next host appends a session after it.
TEST(FlightRecording, AKilledHostAndACutSegmentLeaveAReadableSetThatANewSessionContinues) {
    Folder folder;
    const TempScenario long_run("name: \"long\"\nduration: 36000\n");
    const TempScenario short_run("name: \"short\"\nduration: 30\n");
    const FlightEnvironment env(folder.set());
    const test::Child child = test::spawn(flight_command(long_run.path()));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()) < 6 &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::kill(child.pid, SIGKILL);
    EXPECT_EQ(test::wait_status(child.pid), -SIGKILL);
    ::close(child.out);

    SegmentSet before;
    recording::read_recording_or_set(folder.set(), &before);
    ASSERT_GE(before.segments.size(), 6u);
    const std::string open_segment = before.segments.back().path;
    std::random_device seed;
    const std::uintmax_t size = fs::file_size(open_segment);
    const std::uintmax_t cut = std::uniform_int_distribution<std::uintmax_t>(0, size)(seed);
    fs::resize_file(open_segment, cut);
    SCOPED_TRACE("the open segment cut to " + std::to_string(cut) + " of " + std::to_string(size) +
                 " bytes");

    SegmentSet cut_set;
    const Recording r = recording::read_recording_or_set(folder.set(), &cut_set);
    ASSERT_TRUE(r.valid) << r.error;
    EXPECT_GT(r.calls.size(), 1000u);
    for (const Segment &s : cut_set.segments)
        if (s.path != open_segment) {
            EXPECT_TRUE(s.valid && s.error.empty()) << s.path << ": " << s.error;
        }

    std::map<std::string, std::string> kept;  // the closed segments' bytes, to see them untouched
    for (const Segment &s : cut_set.segments) {
        std::ifstream in(s.path, std::ios::binary);
        kept[s.path] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    const Finished next = test::run_to_end(flight_command(short_run.path()));
    ASSERT_EQ(next.status, kExitOk) << next.out;
    SegmentSet after;
    const Recording both = recording::read_recording_or_set(folder.set(), &after);
    ASSERT_TRUE(both.valid) << both.error;
    EXPECT_EQ(after.sessions, 2u);
    ASSERT_GT(after.segments.size(), cut_set.segments.size());
    const auto bring_up = std::find_if(after.segments.begin(), after.segments.end(),
                                       [](const Segment &s) { return s.session == 2; });
    ASSERT_NE(bring_up, after.segments.end());
    EXPECT_EQ(bring_up->session_segment, 0u);
    EXPECT_GT(bring_up->number, cut_set.segments.back().number);
    for (const auto &[path, bytes] : kept) {
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes) << path << " changed";
    }
    const auto newest_host_call =
        std::find_if(both.calls.rbegin(), both.calls.rend(),
                     [](const base::Call &c) { return c.fn == "QV_ISP_Exit"; });
    ASSERT_NE(newest_host_call, both.calls.rend());
    EXPECT_GT(newest_host_call->begin_us, r.calls.back().end_us)
        << "the new session follows the old one";
}

// The replay of a set plays it from the bring-up to its first gap and ends there early (6), the
// gap and the calls left out said; a set without gaps replays whole; a module that differs
// before the gap still diverges. ispctl-rec tells the gap in the story, in time order, and draws
// it in the chart, the curves broken there.
TEST(FlightRecording, ASetReplaysToItsFirstGapAndIsToldAndDrawnAcrossIt) {
    Folder folder, whole;
    const TempScenario ten_minutes("name: \"ten minutes\"\nduration: 600\n");
    const TempScenario half_minute("name: \"half a minute\"\nduration: 30\n");
    {
        const FlightEnvironment env(folder.set(), "1");
        const Finished run = test::run_to_end(flight_command(ten_minutes.path()));
        ASSERT_EQ(run.status, kExitOk) << run.out;
    }
    {
        const FlightEnvironment env(whole.set(), "1");
        const Finished run = test::run_to_end(flight_command(half_minute.path()));
        ASSERT_EQ(run.status, kExitOk) << run.out;
    }
    SegmentSet set;
    const Recording r = recording::read_recording_or_set(folder.set(), &set);
    ASSERT_TRUE(r.valid) << r.error;
    ASSERT_FALSE(set.gaps.empty()) << "ten minutes within 1 MiB leave a gap";
    ASSERT_EQ(set.gaps.front().first_number, 1u);
    const std::string gap = recording::describe_gap(set.gaps.front());
    const std::size_t kept = set.segments.front().calls;

    for (const std::string &given : {folder.set(), folder.path()}) {
        const Finished replayed = test::run_to_end(test::sim_command({"--replay", given}));
        EXPECT_EQ(replayed.status, kExitReplayedToEnd) << replayed.out;
        EXPECT_THAT(replayed.out, ::testing::HasSubstr("the recording ends at "));
        EXPECT_THAT(replayed.out,
                    ::testing::HasSubstr(" at the set's first gap, " + gap +
                                         ": replayed to there, every call as recorded\n"));
        EXPECT_THAT(replayed.out, ::testing::HasSubstr("replay  not replayed: " +
                                                       std::to_string(r.calls.size() - kept) +
                                                       " calls of the set from "));
        EXPECT_THAT(replayed.out, ::testing::Not(::testing::HasSubstr("diverge")));
    }
    // A segment alone replays only when it is a bring-up segment.
    const Finished later =
        test::run_to_end(test::sim_command({"--replay", set.segments.back().path}), {true, {}});
    EXPECT_EQ(later.status, kExitUsage) << later.out;
    EXPECT_THAT(later.err, ::testing::HasSubstr("not its bring-up segment (0)"));
    const Finished bring_up =
        test::run_to_end(test::sim_command({"--replay", set.segments.front().path}));
    EXPECT_EQ(bring_up.status, kExitReplayedToEnd) << bring_up.out;
    EXPECT_THAT(bring_up.out,
                ::testing::HasSubstr(" without Exit: replayed to there, every call as recorded\n"));

    const Finished changed =
        test::run_to_end(test::sim_command({"--replay", folder.set(), "--module", CHANGED_MODULE}));
    EXPECT_EQ(changed.status, kExitDiverged) << changed.out;

    const Finished story =
        test::run_to_end(test::tool_command(ISPCTL_REC, {folder.set(), "--story"}));
    ASSERT_EQ(story.status, 0) << story.out;
    const std::size_t gap_line = story.out.find("] gap     " + gap + "\n");
    ASSERT_NE(gap_line, std::string::npos) << story.out;
    EXPECT_LT(story.out.find("camera  QV_ISP_Start = 0"), gap_line);
    EXPECT_GT(story.out.find("camera  QV_ISP_Exit = 0"), gap_line);
    const std::string chart = folder.path() + "/chart.svg";
    const Finished drawn =
        test::run_to_end(test::tool_command(ISPCTL_REC, {folder.set(), "--report", chart}));
    ASSERT_EQ(drawn.status, 0) << drawn.out;
    std::ifstream in(chart);
    const std::string svg(std::istreambuf_iterator<char>(in), {});
    std::size_t bands = 0, curves = 0;
    for (std::size_t at = 0; (at = svg.find("<rect class=\"gap\"", at)) != std::string::npos; ++at)
        ++bands;
    for (std::size_t at = 0; (at = svg.find("<polyline", at)) != std::string::npos; ++at) ++curves;
    EXPECT_EQ(bands, set.gaps.size());
    EXPECT_EQ(curves, 4 * (set.gaps.size() + 1)) << "each of the four curves broken at each gap";

    const Finished all = test::run_to_end(test::sim_command({"--replay", whole.set()}));
    EXPECT_EQ(all.status, kExitOk) << all.out;
    EXPECT_THAT(all.out,
                ::testing::HasSubstr("The whole recording replayed: every call as recorded\n"));
}

}  // namespace
}  // namespace ispctl::vcam
