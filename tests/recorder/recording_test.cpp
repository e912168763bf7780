// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The recording build of libispctl.so, loaded as the camera application loads it, against the
// simulator: what it records must be what the simulator saw (same calls, same order per thread)
// and what the host did; recording must stay within its size cap, count what it drops, leave
// the module's records as the normal build has them, and stay off without its variable.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ispctl/records.h"
#include "recording/reader/recording.h"
#include "sim/sim.h"
#include "support/threads.h"
#include "tests/recorder/session.h"
#include "tests/support/fixture.h"

namespace {

using ispctl::base::Call;
using ispctl::base::Direction;
using ispctl::base::Side;
using ispctl::recording::Recording;
using ispctl::support::read_file_bytes;
using ispctl::test::calls_made;
using ispctl::test::RecordingModule;
using ispctl::test::RecordingTest;
using ::testing::ElementsAreArray;

// Recorded calls carry their thread's id, so this is only useful when called on the thread that
// drives the module, here the test's own.
unsigned host_thread() { return static_cast<unsigned>(ispctl::support::this_thread_id()); }

// What identifies a platform call on both sides: its name, its text, and its result where the
// function returns an int.
std::string key(const std::string &fn, const std::string &text, long long result) {
    // A returned address is left out of the key, so for these two functions the key ends in a bare
    // "|", while a call of API_ISP_MemInit with result 0 ends in "|0". The result of a function
    // not named here takes part in the comparison, so another one that returns a pointer has to be
    // added.
    const bool returns_pointer = fn == "GetSysInfo" || fn == "GetSensorAwbGain";
    return fn + "|" + text + "|" + (returns_pointer ? "" : std::to_string(result));
}

// Each thread's platform calls in order, the threads sorted by their sequences.
std::vector<std::vector<std::string>> recorded_threads(const Recording &recording) {
    // The lists hold pointers into recording.calls, which stay good because the recording is const
    // and outlives this function. Host calls are skipped, since the simulator's journal has no
    // counterpart for them.
    std::map<std::uint32_t, std::vector<const Call *>> by_thread;
    for (const Call &call : recording.calls)
        if (call.side == Side::Platform) by_thread[call.thread].push_back(&call);
    std::vector<std::vector<std::string>> threads;
    for (auto &[id, calls] : by_thread) {
        // Within a thread, begin gives the order in which calls started, whatever place they have
        // in recording.calls.
        std::sort(calls.begin(), calls.end(),
                  [](const Call *a, const Call *b) { return a->begin < b->begin; });
        std::vector<std::string> keys;
        for (const Call *call : calls) keys.push_back(key(call->fn, call->text, call->result));
        threads.push_back(std::move(keys));
    }
    // The ids are dropped and the sequences sorted, so both sides line up without matching thread
    // ids. Two threads with the same sequence become equal entries, and both are still counted.
    std::sort(threads.begin(), threads.end());
    return threads;
}

// The simulator's side of the comparison, in the same shape as recorded_threads and built with the
// same key. Nothing is sorted within a thread here, so this relies on the journal listing each
// thread's calls in the order they were made.
std::vector<std::vector<std::string>> journal_threads() {
    std::map<unsigned, std::vector<std::string>> by_thread;
    for (const sim::Call &call : sim::journal())
        by_thread[call.thread].push_back(key(call.fn, call.text, call.result));
    std::vector<std::vector<std::string>> threads;
    for (auto &[id, keys] : by_thread) threads.push_back(std::move(keys));
    std::sort(threads.begin(), threads.end());
    return threads;
}

// Last means last by position in recording.calls, not by highest begin. The result points into the
// recording and is null when the function was not recorded, so callers assert on it before use.
const Call *last_call(const Recording &recording, const std::string &fn) {
    const Call *found = nullptr;
    for (const Call &call : recording.calls)
        if (call.fn == fn) found = &call;
    return found;
}

// Returns the first match only, or null if there is none. Arguments count from 0; the bytes behind
// a returned address are looked up with Direction::Result and arg -1. The pointer lives as long as
// the call it came from.
const ispctl::base::Bytes *bytes_of(const Call &call, Direction direction, int arg) {
    for (const auto &bytes : call.records)
        if (bytes.direction == direction && bytes.arg == arg) return &bytes;
    return nullptr;
}

// The session's host calls come back as a list of names, and the simulator keeps its own journal
// meanwhile; after the unload the file is read and held against both. The journal belongs to the
// simulator, so it can still be read once the module is gone.
TEST_F(RecordingTest, RecordsWhatTheSimulatorSawAndWhatTheHostDid) {
    ispctl::test::TempFile file("session.rec");
    RecordingModule module({{"ISPCTL_RECORD", file.path()}});
    ASSERT_TRUE(module.loaded()) << dlerror();
    const std::vector<std::string> host_calls = session(module);
    module.unload();

    const Recording recording = ispctl::recording::read_recording_file(file.path());
    ASSERT_TRUE(recording.valid) << recording.error;
    // A valid recording can still be a partial one, as the truncation test shows, so an empty
    // error is asked for separately.
    EXPECT_EQ(recording.error, "");
    // The exact comparisons below make sense only if nothing was dropped: one lost call would
    // shift a thread's whole sequence.
    EXPECT_EQ(recording.dropped_ring_full + recording.dropped_size_cap, 0u);
    EXPECT_EQ(recording.pointer_size, static_cast<int>(sizeof(void *)));

    // Every platform call, in the order each thread made it.
    const auto recorded = recorded_threads(recording);
    // The two nested lists are compared inside EXPECT_TRUE, so a mismatch prints the one message
    // instead of every key on both sides.
    const auto journal = journal_threads();
    EXPECT_EQ(recorded.size(), journal.size());
    EXPECT_TRUE(recorded == journal) << "the recorded platform calls differ from the journal";
    std::size_t platform_calls = 0;
    for (const auto &thread : recorded) platform_calls += thread.size();
    EXPECT_EQ(platform_calls, sim::journal().size());

    // The host's calls, on its thread, in its order, through the table or by name alike.
    std::vector<std::string> host;
    // Host calls are taken in file order, without sorting by begin. All must carry this thread's
    // id, and their names must match the session's list one for one, repeats included.
    for (const Call &call : recording.calls)
        if (call.side == Side::Host) {
            EXPECT_EQ(call.thread, host_thread()) << call.fn;
            host.push_back(call.fn);
        }
    EXPECT_THAT(host, ElementsAreArray(host_calls));

    // Each host call encloses the platform calls its thread made meanwhile.
    const Call *init = last_call(recording, "QV_ISP_Init");
    // The later checks dereference this pointer, so a missing call has to end the test here.
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(init->result, 0);
    const Call *mem_init = last_call(recording, "API_ISP_MemInit");
    ASSERT_NE(mem_init, nullptr);
    EXPECT_EQ(mem_init->thread, init->thread);
    // Sequence numbers are compared strictly, since the inner call must start after the outer one.
    // The times allow equality, because two events close together can read the same clock value.
    EXPECT_GT(mem_init->begin, init->begin);
    EXPECT_GE(mem_init->begin_us, init->begin_us);
    EXPECT_LE(mem_init->end_us, init->end_us);

    // Exit's wake-ups of the threads it stops, on the host's thread inside the Exit.
    const Call *exit = last_call(recording, "QV_ISP_Exit");
    ASSERT_NE(exit, nullptr);
    // Wake-ups are kept apart from recording.calls, but their sequence is comparable with a call's
    // begin, which is how they are placed inside the Exit.
    EXPECT_EQ(recording.wakes.size(), ispctl::test::kExitWakes);
    for (const ispctl::recording::WakeRecord &wake : recording.wakes) {
        EXPECT_EQ(wake.thread, exit->thread);
        EXPECT_GT(wake.sequence, exit->begin);
        EXPECT_GE(wake.begin_us, exit->begin_us);
        EXPECT_LE(wake.end_us, exit->end_us);
    }
    // With exactly one such call in the journal, seen[0] must be the call that mem_init points to,
    // so their arguments can be compared directly.
    const std::vector<sim::Call> seen = sim::journal("API_ISP_MemInit");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_THAT(mem_init->args, ElementsAreArray(seen[0].args));
}

// Follows data across the boundary in each direction: In for what a caller passes, Out for what a
// function fills in through an argument, and Result for what lies behind a returned address.
TEST_F(RecordingTest, RecordsArgumentsAndTheBytesOfRecordsBothWays) {
    ispctl::test::TempFile file("bytes.rec");
    RecordingModule module({{"ISPCTL_RECORD", file.path()}});
    ASSERT_TRUE(module.loaded()) << dlerror();
    session(module);
    module.unload();
    const Recording recording = ispctl::recording::read_recording_file(file.path());
    ASSERT_TRUE(recording.valid) << recording.error;

    // A record passed in: the last contrast configuration is what the SDK holds now.
    const Call *contrast = last_call(recording, "API_ISP_SetContrastCfg");
    ASSERT_NE(contrast, nullptr);
    const auto *in = bytes_of(*contrast, Direction::In, 0);
    ASSERT_NE(in, nullptr);
    // The simulator's state still holds the last configuration after the unload, so it must equal
    // the last recorded one. The size is asserted first because memcmp reads sizeof held bytes
    // from the recorded buffer.
    const ContrastCfg held = sim::state().contrast;
    ASSERT_EQ(in->bytes.size(), sizeof held);
    EXPECT_EQ(std::memcmp(in->bytes.data(), &held, sizeof held), 0);

    // Records got back: the register the host read, through the driver and to the host.
    const Call *asked = last_call(recording, "QV_Read_Sensor_Register_Func");
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->result, 77);
    // Looks for the driver read that this host call caused: same thread, started after it, and the
    // earliest of those. If the host call began at 50 and reads on its thread at 40, 53 and 60,
    // the one at 53 is chosen. Reads on other threads are ignored.
    const Call *read = nullptr;
    for (const Call &call : recording.calls)
        if (call.fn == "Sensor_Read" && call.thread == asked->thread && call.begin > asked->begin &&
            (read == nullptr || call.begin < read->begin))
            read = &call;
    ASSERT_NE(read, nullptr);
    // The driver was asked for register 0x4C, and its 77 is also what the host call returned, so
    // both ends of the same read are in the file.
    EXPECT_THAT(read->args, ElementsAreArray({0x4C}));
    EXPECT_EQ(read->result, 77);
    const Call *gain = last_call(recording, "QV_ISP_GetCurSensorGain");
    ASSERT_NE(gain, nullptr);
    const auto *x = bytes_of(*gain, Direction::Out, 0);
    ASSERT_NE(x, nullptr);
    // The size must be exact before the copy below, which takes eight bytes on platforms with an
    // eight-byte double. memcpy is used because the byte buffer is not an object of type double.
    ASSERT_EQ(x->bytes.size(), sizeof(double));
    double x_gain = 0;
    std::memcpy(&x_gain, x->bytes.data(), sizeof x_gain);
    EXPECT_GT(x_gain, 0.9);

    // The host's configuration as the module read it: the raised contrast at offset 1301.
    const Call *sysinfo = last_call(recording, "GetSysInfo");
    ASSERT_NE(sysinfo, nullptr);
    const auto *settings = bytes_of(*sysinfo, Direction::Result, -1);
    ASSERT_NE(settings, nullptr);
    // The recorded piece does not start at the beginning of the configuration but at offset 1300,
    // so bytes[1] is offset 1300 + 1 = 1301. At least two bytes must be there before it is
    // indexed.
    EXPECT_EQ(settings->offset, 1300u);
    ASSERT_GE(settings->bytes.size(), 2u);
    EXPECT_EQ(settings->bytes[1], 255);

    // The white-balance preset behind the driver's returned address, and the command that sent it.
    const Call *preset = last_call(recording, "GetSensorAwbGain");
    ASSERT_NE(preset, nullptr);
    const auto *gains = bytes_of(*preset, Direction::Result, -1);
    ASSERT_NE(gains, nullptr);
    EXPECT_EQ(gains->bytes.size(), 12u);
    // The command's number is its first argument and the gains are behind its second, hence
    // args[0] and arg 1. Equal bytes show that the preset the driver returned went to the SDK
    // unchanged.
    const Call *sent = last_call(recording, "API_ISP_AWBSendCmd");
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->args[0], 7);
    const auto *sent_gains = bytes_of(*sent, Direction::In, 1);
    ASSERT_NE(sent_gains, nullptr);
    EXPECT_EQ(sent_gains->bytes, gains->bytes);

    // The log services: the formatted text, as the host got it.
    const std::vector<std::string> lines = sim::trace_lines();
    std::vector<std::string> recorded;
    for (const Call &call : recording.calls)
        if (call.fn == "LogTrace") recorded.push_back(call.text);
    EXPECT_FALSE(recorded.empty());
    EXPECT_EQ(recorded, lines);
}

// Exit flushes: the file holds the whole session once Exit returns, before any unload; a second
// bring-up records on into the same file.
TEST_F(RecordingTest, ExitFlushesTheFileAndASecondBringUpRecordsOn) {
    ispctl::test::TempFile file("restart.rec");
    RecordingModule module({{"ISPCTL_RECORD", file.path()}});
    ASSERT_TRUE(module.loaded()) << dlerror();
    IspDev dev{};
    // CreateIspDev fills the caller's table and returns that same address; Init and Exit below are
    // called through it.
    ASSERT_EQ(module.fn<IspDev *(IspDev *)>("CreateIspDev")(&dev), &dev);
    // One full cycle. Waiting for API_ISP_Run to be counted more than three times lets the
    // module's own threads do some work before Exit stops them.
    const auto up_and_down = [&] {
        ispctl::test::capture_stdout([&] { ASSERT_EQ(dev.Init(), 0); });
        ASSERT_TRUE(ispctl::test::eventually([] { return sim::call_count("API_ISP_Run") > 3; }));
        ASSERT_EQ(dev.Exit(), 0);
    };
    up_and_down();
    // Taken between the two cycles, so it counts the platform calls of the first one only.
    const std::size_t first_session = sim::journal().size();
    {
        // The module is still loaded here, so whatever is in the file got there without the help
        // of an unload.
        const std::vector<std::uint8_t> bytes = read_file_bytes(file.path());
        const Recording flushed = ispctl::recording::read_recording(bytes.data(), bytes.size());
        ASSERT_TRUE(flushed.valid) << flushed.error;
        ASSERT_FALSE(flushed.calls.empty());
        // Exit must be the last entry although the work done inside it starts later, so its place
        // in the file follows from when it ends.
        EXPECT_EQ(flushed.calls.back().fn, "QV_ISP_Exit");
        EXPECT_EQ(flushed.calls.size(), first_session + 3);  // CreateIspDev, Init, Exit
    }
    up_and_down();
    module.unload();

    const Recording recording = ispctl::recording::read_recording_file(file.path());
    ASSERT_TRUE(recording.valid) << recording.error;
    std::vector<std::string> host;
    for (const Call &call : recording.calls)
        if (call.side == Side::Host) host.push_back(call.fn);
    // One CreateIspDev serves both cycles, and the first cycle's calls must still be there: the
    // second Init may neither truncate the file nor start a new one.
    EXPECT_THAT(host, ElementsAreArray({"CreateIspDev", "QV_ISP_Init", "QV_ISP_Exit", "QV_ISP_Init",
                                        "QV_ISP_Exit"}));
    // Covers both cycles at once. If the system gives a thread id of the first cycle to a thread
    // of the second, their calls merge into one sequence on both sides alike.
    EXPECT_TRUE(recorded_threads(recording) == journal_threads());
}

// Init beside Exit: the writer starts and stops with the lifecycle calls, under their lock, in
// the order they run, so that it runs whenever the module is up and every Exit flushes. After
// each race one more Exit leaves the file whole before any unload: every Init and every Exit made
// so far, the last Exit last.
TEST_F(RecordingTest, InitRacingExitLeavesEveryExitInTheFile) {
    ispctl::test::TempFile file("race.rec");
    RecordingModule module({{"ISPCTL_RECORD", file.path()}});
    ASSERT_TRUE(module.loaded()) << dlerror();
    auto *init = module.fn<int()>("QV_ISP_Init");
    auto *exit_module = module.fn<int()>("QV_ISP_Exit");
    ASSERT_TRUE(init != nullptr && exit_module != nullptr);
    constexpr std::size_t kTrials = 30;
    // The module stays loaded through all trials, so the file and the counts in it grow: after
    // trial 3 it must hold 3 Inits and 6 Exits.
    for (std::size_t trial = 1; trial <= kTrials; ++trial) {
        // Starts at a value other than 0, so the check below cannot pass unless the final Exit ran
        // and returned 0.
        int last_exit = -2;
        ispctl::test::capture_stdout([&] {
            ispctl::test::at_once({[&] { init(); }, [&] { exit_module(); }});
            // Either call may win the race. If Init ran first, the module is already down and this
            // Exit finds nothing to stop; if Exit ran first, this one stops the running module. It
            // must return 0 in both cases.
            last_exit = exit_module();
        });
        ASSERT_EQ(last_exit, 0);
        const std::vector<std::uint8_t> bytes = read_file_bytes(file.path());
        const Recording flushed = ispctl::recording::read_recording(bytes.data(), bytes.size());
        ASSERT_TRUE(flushed.valid) << flushed.error;
        std::size_t inits = 0, exits = 0;
        std::string host_calls;
        for (const Call &call : flushed.calls) {
            if (call.side != Side::Host) continue;
            // Adding the comparison adds 1 on a match and 0 otherwise.
            inits += call.fn == "QV_ISP_Init";
            exits += call.fn == "QV_ISP_Exit";
            host_calls += call.fn + " ";
        }
        ASSERT_EQ(exits, 2 * trial) << "trial " << trial << ": " << host_calls;
        ASSERT_EQ(inits, trial) << "trial " << trial << ": " << host_calls;
        ASSERT_EQ(flushed.calls.back().fn, "QV_ISP_Exit") << "trial " << trial;
    }
}

// A host may compare or look up these addresses, so recording must not show in them: a slot or a
// descriptor entry that pointed to a separate recording wrapper would fail here.
TEST_F(RecordingTest, LeavesTheTableAndTheSensorDescriptorAsTheNormalBuildHasThem) {
    ispctl::test::TempFile file("abi.rec");
    RecordingModule module({{"ISPCTL_RECORD", file.path()}});
    ASSERT_TRUE(module.loaded()) << dlerror();
    IspDev dev{};
    ASSERT_EQ(module.fn<IspDev *(IspDev *)>("CreateIspDev")(&dev), &dev);
    // Each table slot is paired with the exported name it must resolve to. The lookup matches
    // exactly, so spellings and capitals such as set_flcker and set_Contrast have to stay as
    // exported.
    const std::pair<IspOperation, const char *> slots[] = {{dev.Init, "QV_ISP_Init"},
                                                           {dev.Exit, "QV_ISP_Exit"},
                                                           {dev.SetVideoInversion,
                                                            "QV_SetVideoInversion"},
                                                           {dev.Start, "QV_ISP_Start"},
                                                           {dev.set_exposure, "set_exposure"},
                                                           {dev.set_awb, "set_awb"},
                                                           {dev.set_wdr, "set_wdr"},
                                                           {dev.set_blc, "set_blc"},
                                                           {dev.set_flcker, "set_flcker"},
                                                           {dev.set_dnr, "set_dnr"},
                                                           {dev.set_iris, "set_iris"},
                                                           {dev.set_defog, "set_defog"},
                                                           {dev.set_sharpness, "set_sharpness"},
                                                           {dev.set_brightness, "set_brightness"},
                                                           {dev.set_Contrast, "set_Contrast"},
                                                           {dev.set_Saturation, "set_Saturation"},
                                                           {dev.get_config, "get_config"}};
    for (const auto &[slot, name] : slots)
        EXPECT_EQ(reinterpret_cast<void *>(slot), module.symbol(name)) << name;

    // The driver entries the SDK finds in the descriptor are the driver's own.
    const auto *infos = static_cast<const SensorInfo *>(module.symbol("g_sensor_infos"));
    ASSERT_NE(infos, nullptr);
    // RTLD_DEFAULT searches the process's global scope, which is where the driver's own functions
    // have to be visible for this comparison.
    EXPECT_EQ(reinterpret_cast<void *>(infos->GetSensorAwbGain),
              dlsym(RTLD_DEFAULT, "GetSensorAwbGain"));
    EXPECT_EQ(reinterpret_cast<void *>(infos->Sensor_Create), dlsym(RTLD_DEFAULT, "Sensor_Create"));
}

TEST_F(RecordingTest, RecordsNothingWithoutItsVariable) {
    ispctl::test::TempFile file("off.rec");
    RecordingModule module({});
    ASSERT_TRUE(module.loaded()) << dlerror();
    const std::vector<std::string> host_calls = session(module);
    module.unload();
    // Shows that the session really ran; otherwise a module that did nothing would also leave no
    // file and pass.
    EXPECT_GT(sim::call_count("API_ISP_Run"), 10u);
    EXPECT_GT(sim::trace_lines().size(), 0u);
    struct stat info {};
    // A failing stat is the expected outcome. This depends on TempFile only naming a path and not
    // creating the file itself.
    EXPECT_NE(stat(file.path().c_str(), &info), 0) << "a recording was written";
}

TEST_F(RecordingTest, CountsWhatItDropsWhenTheWriterFallsBehind) {
    ispctl::test::TempFile file("drops.rec");
    RecordingModule module({{"ISPCTL_RECORD", file.path()}, {"ISPCTL_RECORD_RING_KB", "64"}});
    ASSERT_TRUE(module.loaded()) << dlerror();
    std::vector<std::string> host = session(module);
    // A burst far beyond what a 64 KiB ring holds between two of the writer's passes.
    auto *read_register = module.fn<int(unsigned short)>("QV_Read_Sensor_Register_Func");
    // A ring of 65536 bytes shared among 20000 calls leaves about 3 bytes for each, so the burst
    // cannot fit at once and the writer has to fall behind for the test to see drops.
    constexpr int kBurst = 20000;
    for (int i = 0; i < kBurst; ++i) read_register(0x10);
    module.unload();

    const Recording recording = ispctl::recording::read_recording_file(file.path());
    ASSERT_TRUE(recording.valid) << recording.error;
    EXPECT_GT(recording.dropped_ring_full, 0u);
    EXPECT_EQ(recording.dropped_size_cap, 0u);
    // Every call is either in the file or counted as dropped. calls_made takes the number of host
    // calls, burst included, and has to return the total for both sides, since recording.calls
    // holds both. Wake-ups are left out, so the sum balances as long as none of them is dropped.
    EXPECT_EQ(recording.calls.size() + recording.dropped_ring_full,
              calls_made(host.size() + kBurst));
}

TEST_F(RecordingTest, StopsAtItsSizeCapAndCountsTheRest) {
    ispctl::test::TempFile file("capped.rec");
    RecordingModule module({{"ISPCTL_RECORD", file.path()}, {"ISPCTL_RECORD_MAX_KB", "16"}});
    ASSERT_TRUE(module.loaded()) << dlerror();
    std::vector<std::string> host = session(module);
    module.unload();

    // The cap covers the whole file, not just its calls: 16 KiB is 16384 bytes, and reaching
    // exactly that is allowed.
    EXPECT_LE(read_file_bytes(file.path()).size(), 16u * 1024u);
    const Recording recording = ispctl::recording::read_recording_file(file.path());
    ASSERT_TRUE(recording.valid) << recording.error;
    // A capped file must still read without an error, so the recorder has to stop between records
    // and not in the middle of one.
    EXPECT_EQ(recording.error, "");
    EXPECT_GT(recording.dropped_size_cap, 0u);
    // Wake-ups are counted on both sides here because the cap can drop them too, and the drop
    // counters do not tell a wake-up from a call.
    EXPECT_EQ(recording.calls.size() + recording.wakes.size() + recording.dropped_size_cap +
                  recording.dropped_ring_full,
              calls_made(host.size()) + ispctl::test::kExitWakes);
}

// A power cut leaves a file cut anywhere: it reads as the calls of its whole records.
TEST_F(RecordingTest, ATruncatedRecordingReadsUpToItsLastWholeRecord) {
    ispctl::test::TempFile file("cut.rec");
    RecordingModule module({{"ISPCTL_RECORD", file.path()}});
    ASSERT_TRUE(module.loaded()) << dlerror();
    session(module);
    module.unload();
    const std::vector<std::uint8_t> bytes = read_file_bytes(file.path());
    const Recording whole = ispctl::recording::read_recording(bytes.data(), bytes.size());
    ASSERT_TRUE(whole.valid) << whole.error;
    // Enough calls that the cuts below fall among many records.
    ASSERT_GT(whole.calls.size(), 100u);

    std::size_t previous = 0;
    std::vector<std::size_t> cuts;
    // Tries every length up to 4096, then every 97th: 4095, 4096, 4193, 4290 and so on. The start
    // of the file is covered byte by byte, while the rest stays quick to run.
    for (std::size_t cut = 0; cut < bytes.size(); cut += cut < 4096 ? 1 : 97) cuts.push_back(cut);
    // The loop stops short of the full length, which the final check needs as its last cut.
    cuts.push_back(bytes.size());
    for (std::size_t cut : cuts) {
        const Recording part = ispctl::recording::read_recording(bytes.data(), cut);
        // A cut too early to be read as a recording must yield no calls at all. It leaves previous
        // untouched.
        if (!part.valid) {
            EXPECT_TRUE(part.calls.empty());
            continue;
        }
        // A longer piece may never yield fewer calls than a shorter one, nor more than the whole
        // file; the upper bound also keeps the index into whole.calls below in range.
        ASSERT_GE(part.calls.size(), previous) << cut;
        ASSERT_LE(part.calls.size(), whole.calls.size());
        // Every byte of the piece is accounted for, either read as part of the recording or left
        // over at the cut.
        EXPECT_EQ(part.bytes_used + part.bytes_left, cut);
        if (!part.calls.empty()) {
            const Call &last = part.calls.back();
            // With n calls in the piece, its last one must be entry n - 1 of the whole file. The
            // check for emptiness keeps that subtraction from wrapping around at 0.
            const Call &same = whole.calls[part.calls.size() - 1];
            ASSERT_EQ(last.begin, same.begin) << cut;
            ASSERT_EQ(last.fn, same.fn) << cut;
        }
        previous = part.calls.size();
    }
    EXPECT_EQ(previous, whole.calls.size());
}

// The expected numbers come from the simulator for API_ISP_Run and from the recording itself for
// the total, and each is searched for as exact text in the printed summary.
TEST_F(RecordingTest, TheSummaryCountsCallsThreadsAndDrops) {
    ispctl::test::TempFile file("summary.rec");
    RecordingModule module({{"ISPCTL_RECORD", file.path()}});
    ASSERT_TRUE(module.loaded()) << dlerror();
    session(module);
    module.unload();
    const Recording recording = ispctl::recording::read_recording_file(file.path());
    std::ostringstream out;
    ispctl::recording::print_summary(recording, out);
    const std::string text = out.str();
    // The two leading spaces pin the start of the number: with 12 runs, a line showing 112 does
    // not match. The newline pins the end, so a platform call must carry no suffix, unlike the
    // "(host)" line checked below.
    const std::string runs =
        "  " + std::to_string(sim::call_count("API_ISP_Run")) + "  API_ISP_Run\n";
    EXPECT_NE(text.find(runs), std::string::npos) << text;
    EXPECT_NE(text.find("dropped: 0 (ring full 0, size cap 0)"), std::string::npos) << text;
    EXPECT_NE(text.find("calls: " + std::to_string(recording.calls.size())), std::string::npos)
        << text;
    EXPECT_NE(text.find("QV_ISP_Init  (host)"), std::string::npos) << text;
}

}  // namespace
