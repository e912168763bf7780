// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// ispctl-sim --compare: two runs of one scenario that differ in one setting differ where that
// setting is applied, in their metadata and in their recordings alike; two runs of the same
// scenario are the same; a file that is neither kind, or one of each kind, is refused with
// status 2; standard output that cannot be written is status 5.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "tests/support/fixture.h"
#include "tests/tools/child_process.h"
#include "tools/ispctl-sim/camera/camera.h"
#include "tools/ispctl-sim/compare/compare.h"

namespace ispctl::vcam {
namespace {

using test::Finished;
using test::run_to_end;
using test::sim_command;
using test::TempFile;
using test::TempScenario;
using ::testing::HasSubstr;

// The two runs: brightness 150 or 160 from 2 s on, as the installer sets it.
std::string scenario(int brightness) {
    return "name: \"one setting\"\nduration: 6\ntimeline:\n  - at: 2\n    set: {brightness: " +
           std::to_string(brightness) + "}\n";
}

// Plays the scenario text at full speed with the recording build, recording into path.
void record_scenario(const std::string &text, const std::string &path) {
    const TempScenario file(text);
    ::setenv("ISPCTL_RECORD", path.c_str(), 1);
    const Finished r =
        run_to_end(sim_command({file.path(), "--speed", "max", "--module", RECORDING_MODULE}));
    ::unsetenv("ISPCTL_RECORD");
    ASSERT_EQ(r.status, kExitOk) << r.out;
}

class CompareRuns : public ::testing::Test {
protected:
    // Runs the scenario with brightness b, writing its metadata and its recording.
    void run(int b, const std::string &metadata, const std::string &recording) {
        const TempScenario file(scenario(b));
        ::setenv("ISPCTL_RECORD", recording.c_str(), 1);
        const Finished r = run_to_end(sim_command(
            {file.path(), "--speed", "max", "--metadata", metadata, "--module", RECORDING_MODULE}));
        ::unsetenv("ISPCTL_RECORD");
        ASSERT_EQ(r.status, kExitOk) << r.out;
    }
    void SetUp() override {
        run(150, a_meta_.path(), a_rec_.path());
        run(160, b_meta_.path(), b_rec_.path());
        run(150, again_meta_.path(), again_rec_.path());
    }
    static Finished compare(const std::string &a, const std::string &b) {
        return run_to_end(sim_command({"--compare", a, b}));
    }

    TempFile a_meta_{"a.jsonl"}, b_meta_{"b.jsonl"}, again_meta_{"again.jsonl"};
    TempFile a_rec_{"a.rec"}, b_rec_{"b.rec"}, again_rec_{"again.rec"};
};

TEST_F(CompareRuns, MetadataDifferWhereTheSettingComesAndNowhereElse) {
    const Finished r = compare(a_meta_.path(), b_meta_.path());
    EXPECT_EQ(r.status, kCompareDiffer) << r.out;
    EXPECT_THAT(r.out, HasSubstr("metadata: they differ\nfirst difference: event 1\n"
                                 "  A  at 2.000 s  user: brightness 128 -> 150\n"
                                 "  B  at 2.000 s  user: brightness 128 -> 160\n"));
    // The luma target the brightness sets, in every step sampled after 2 s (steps 150 to 300).
    EXPECT_THAT(r.out,
                HasSubstr(
                    "  luma_target             4 of 6        150        70              76\n"));
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr("  wb_gains")));

    const Finished same = compare(a_meta_.path(), again_meta_.path());
    EXPECT_EQ(same.status, kCompareSame) << same.out;
    EXPECT_THAT(same.out, HasSubstr("metadata: the same: 6 steps, 1 events\n"));
}

TEST_F(CompareRuns, RecordingsDifferAtTheCallThatAppliesTheSetting) {
    const Finished r = compare(a_rec_.path(), b_rec_.path());
    EXPECT_EQ(r.status, kCompareDiffer) << r.out;
    EXPECT_TRUE(
        r.out.find(
            "recordings: they differ\nfirst difference: host (camera application), its call ") !=
        std::string::npos)
        << r.out;
    EXPECT_THAT(
        r.out,
        HasSubstr(
            " at 2.000000 s\n  A  API_ISP_AESendCmd(4, 70) = 0\n  B  API_ISP_AESendCmd(4, 76) = 0\n"));
    EXPECT_THAT(r.out,
                HasSubstr("  run loop (isp_proc)                         601       601       -\n"));
    EXPECT_THAT(r.out,
                HasSubstr(
                    "  luma_target             4 of 6        150        70              76\n"));

    const Finished same = compare(a_rec_.path(), again_rec_.path());
    EXPECT_EQ(same.status, kCompareSame) << same.out;
    EXPECT_THAT(same.out, HasSubstr("recordings: the same: "));
}

// Of two recordings, --metadata writes both runs' metadata, each line marked with its side; two
// metadata files are refused with it.
TEST_F(CompareRuns, RecordingsWriteBothRunsMetadata) {
    const TempFile both("both.jsonl");
    const Finished r = run_to_end(
        sim_command({"--compare", a_rec_.path(), b_rec_.path(), "--metadata", both.path()}));
    EXPECT_EQ(r.status, kCompareDiffer) << r.out;
    EXPECT_THAT(r.out, HasSubstr("recordings: they differ\n"));
    std::ifstream in(both.path());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    std::size_t a_lines = 0, b_lines = 0, a_target = 0, b_target = 0;
    for (const std::string &line : lines) {
        const bool a = line.rfind("{\"run\":\"A\",", 0) == 0,
                   b = line.rfind("{\"run\":\"B\",", 0) == 0;
        ASSERT_TRUE(a || b) << line;
        EXPECT_EQ(b_lines != 0 && a, false) << "A's lines come first: " << line;
        (a ? a_lines : b_lines)++;
        (a ? a_target : b_target) +=
            line.find("\"luma_target\":") != std::string::npos &&
            line.find(a ? "\"luma_target\":70" : "\"luma_target\":76") != std::string::npos;
    }
    EXPECT_EQ(a_lines, b_lines);
    EXPECT_GT(a_target, 0u);
    EXPECT_EQ(a_target, b_target);

    const Finished metadata = run_to_end(sim_command({"--compare", a_meta_.path(), b_meta_.path(),
                                                      "--metadata", both.path()}),
                                         {true, {}});
    EXPECT_EQ(metadata.status, kCompareBadFile);
    EXPECT_THAT(metadata.err, HasSubstr("are metadata already"));
}

// Two sessions that differ only in a record the module hands the SDK: the contrast table, named
// by its field; and what a file holds past its last whole record is said.
TEST(CompareRecordings, NameTheRecordFieldThatDiffersAndTheBytesNotRead) {
    TempFile a("contrast200.rec"), b("contrast160.rec");
    for (const auto &[contrast, file] : {std::pair{200, &a}, std::pair{160, &b}})
        ASSERT_NO_FATAL_FAILURE(record_scenario(
            "name: \"contrast\"\nduration: 4\ntimeline:\n  - at: 2\n    set: {contrast: " +
                std::to_string(contrast) + "}\n",
            file->path()));
    const Finished r = run_to_end(sim_command({"--compare", a.path(), b.path()}));
    EXPECT_EQ(r.status, kCompareDiffer) << r.out;
    EXPECT_THAT(
        r.out,
        HasSubstr(
            " at 2.000000 s\n  A  API_ISP_SetContrastCfg() = 0\n  B  API_ISP_SetContrastCfg() = 0\n"
            "  its record differs  API_ISP_SetContrastCfg: u08Table[0] 161 \u2192 94 (and 11 more)\n"));

    {
        std::ifstream in(a.path(), std::ios::binary);
        std::ofstream out(b.path(), std::ios::binary);
        out << in.rdbuf() << std::string(100000, '\0');
    }
    const Finished padded = run_to_end(sim_command({"--compare", a.path(), b.path()}));
    EXPECT_EQ(padded.status, kCompareSame) << padded.out;
    EXPECT_THAT(padded.out,
                HasSubstr("\n  " + b.path() + ": 100000 bytes after its last whole record (byte "));
    EXPECT_THAT(padded.out, HasSubstr(") not read: an unsound record at byte "));

    const Finished refused =
        run_to_end(sim_command({"--compare", a.path(), b.path(), "--trace", "x.json"}), {true, {}});
    EXPECT_EQ(refused.status, kExitUsage);
    EXPECT_THAT(refused.err, HasSubstr("--compare: writes no --trace"));
}

// The same calls made a second later: the host's calls, events of the run, differ in their time,
// the earliest difference; within --time-tolerance they are the same.
TEST(CompareRecordings, TellEventsApartByTheirTimes) {
    TempFile a("at2.rec"), b("at3.rec");
    for (const auto &[at, file] : {std::pair{2, &a}, std::pair{3, &b}})
        ASSERT_NO_FATAL_FAILURE(record_scenario("name: \"when\"\nduration: 5\ntimeline:\n  - at: " +
                                                    std::to_string(at) +
                                                    "\n    set: {brightness: 150}\n",
                                                file->path()));
    const Finished r = run_to_end(sim_command({"--compare", a.path(), b.path()}));
    EXPECT_EQ(r.status, kCompareDiffer) << r.out;
    EXPECT_THAT(
        r.out,
        HasSubstr(
            "recordings: they differ\nfirst difference: event 5 at 2.000000 s\n"
            "  A  at 2.000000 s  camera: get_config = 0\n  B  at 3.000000 s  camera: get_config = 0\n"));
    const Finished within =
        run_to_end(sim_command({"--compare", a.path(), b.path(), "--time-tolerance", "1.5"}));
    EXPECT_EQ(within.status, kCompareSame) << within.out;
    const Finished alone = run_to_end(sim_command({"--time-tolerance", "1"}), {true, {}});
    EXPECT_EQ(alone.status, kExitUsage);
    EXPECT_THAT(alone.err, HasSubstr("--time-tolerance: only with --compare"));
}

// With --report the two runs' charts are drawn one above the other on the time axis of the longer
// run, a tick in the same place in both; the comparison and its status are as without it.
TEST_F(CompareRuns, ChartsBothRunsAlignedOnOneTimeAxis) {
    const TempScenario longer("duration: 12\n");
    const TempFile long_meta("long.jsonl"), chart("ab.svg"), png("ab.png");
    ASSERT_EQ(run_to_end(
                  sim_command({longer.path(), "--speed", "max", "--metadata", long_meta.path()}))
                  .status,
              kExitOk);
    const Finished r = run_to_end(
        sim_command({"--compare", a_meta_.path(), long_meta.path(), "--report", chart.path()}));
    EXPECT_EQ(r.status, kCompareDiffer) << r.out;
    EXPECT_THAT(r.out, HasSubstr("metadata: they differ"));
    EXPECT_THAT(r.out, HasSubstr("Timeline charts: " + chart.path()));
    const std::string svg = support::read_file(chart.path());
    EXPECT_THAT(svg, HasSubstr(">A: " + a_meta_.path() + "</text>"));
    EXPECT_THAT(svg, HasSubstr(">B: " + long_meta.path() + "</text>"));
    EXPECT_THAT(svg, HasSubstr(">user changes</text>"));  // A's brightness change
    // Where each chart puts the tick of 11 s, which only the longer run reaches.
    std::vector<std::string> ticks;
    for (std::size_t at = 0;
         (at = svg.find("text-anchor=\"middle\">11</text>", at)) != std::string::npos; ++at) {
        const std::size_t x = svg.rfind("<text x=\"", at) + 9;
        ticks.push_back(svg.substr(x, svg.find('"', x) - x));
    }
    ASSERT_EQ(ticks.size(), 2u) << svg;
    EXPECT_EQ(ticks[0], ticks[1]);
    EXPECT_EQ(std::system(("rsvg-convert -o '" + png.path() + "' '" + chart.path() + "'").c_str()),
              0);

    const Finished recordings = run_to_end(
        sim_command({"--compare", a_rec_.path(), b_rec_.path(), "--report", chart.path()}));
    EXPECT_EQ(recordings.status, kCompareDiffer) << recordings.out;
    EXPECT_THAT(support::read_file(chart.path()), HasSubstr(">B: " + b_rec_.path() + "</text>"));

    const Finished mixed = run_to_end(sim_command({"--compare", a_rec_.path(), b_meta_.path(),
                                                   "--report", chart.path()}),
                                      {true, {}});
    EXPECT_EQ(mixed.status, kCompareBadFile);
    const Finished on_stdout =
        run_to_end(sim_command({"--compare", a_meta_.path(), b_meta_.path(), "--report", "-"}),
                   {true, {}});
    EXPECT_EQ(on_stdout.status, kExitUsage) << on_stdout.err;
    EXPECT_THAT(on_stdout.err, HasSubstr("--report - would mix the charts into the comparison"));
}

TEST_F(CompareRuns, RefusesWhatIsNeitherKindOrOneOfEach) {
    const TempScenario text("not: metadata\n");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/tmp", "cannot be read: is a directory, not a regular file"},
        {text.path(), "is neither a recording nor metadata: line 1 is no metadata line"},
        {a_rec_.path(),
         "is a recording, " + a_meta_.path() + " is metadata: compare two of a kind"}};
    for (const auto &[file, why] : cases) {
        const Finished r = run_to_end(sim_command({"--compare", file, a_meta_.path()}), {true, {}});
        EXPECT_EQ(r.status, kCompareBadFile) << file << r.out << r.err;
        EXPECT_THAT(r.err, HasSubstr(why)) << file;
    }
}

TEST_F(CompareRuns, StandardOutputThatCannotBeWrittenIsAnOutputFailure) {
    std::string command;
    for (const std::string &word : sim_command({"--compare", a_rec_.path(), b_rec_.path()}))
        command += word + " ";
    const Finished r = run_to_end({"sh", "-c", command + "> /dev/full"}, {true, {}});
    EXPECT_EQ(r.status, kExitOutputFailed) << r.err;
    EXPECT_THAT(r.err,
                HasSubstr("ispctl-sim: cannot write standard output: No space left on device"));
}

}  // namespace
}  // namespace ispctl::vcam
