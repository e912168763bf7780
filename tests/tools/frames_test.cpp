// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// ispctl-sim --frames: the run's frames as PNG files named by scenario time, the timed ones and
// those of the moments, the same bytes at every speed and the story untouched; usage errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/picture/png.h"
#include "support/files.h"
#include "tests/tools/child_process.h"
#include "tools/ispctl-sim/camera/camera.h"
#include "tools/ispctl-sim/outputs/frames.h"

namespace ispctl::vcam {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

test::Finished run_sim(const std::vector<std::string> &args) {
    test::SpawnOptions options;
    options.separate_stderr = true;
    return test::run_to_end(test::sim_command(args), options);
}

std::vector<std::string> files_in(const std::string &dir) {
    std::vector<std::string> names;
    // readdir64: the 32-bit readdir fails on a file system with 64-bit inode numbers.
    if (DIR *d = ::opendir(dir.c_str())) {
        while (const dirent64 *e = ::readdir64(d))
            if (e->d_name[0] != '.') names.emplace_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The built-in scenario's first 12 s: the frames at 0, 5 and 10 s, and the user change at 4 s.
TEST(Frames, OfTheBuiltInScenarioByTimeAndMomentAtAnySpeed) {
    if (!frames_supported()) GTEST_SKIP() << "this build has no PNG library";
    const support::TempDir fast("frames_max"), slow("frames_20"), none("frames_none");
    const test::Finished max =
        run_sim({"--duration", "12", "--speed", "max", "--frames", fast.path()});
    ASSERT_EQ(max.status, kExitOk) << max.err;
    EXPECT_THAT(max.out, HasSubstr("4 frames written to " + fast.path()));
    const std::vector<std::string> names = files_in(fast.path());
    ASSERT_THAT(names, ElementsAre(MatchesRegex("00000\\.0[0-9][0-9]\\.png"), "00004.000-user.png",
                                   "00005.000.png", "00010.000.png"));

    const test::Finished paced = run_sim(
        {"--duration", "12", "--speed", "20", "--frames", slow.path(), "--frame-every", "5000ms"});
    ASSERT_EQ(paced.status, kExitOk) << paced.err;
    ASSERT_EQ(files_in(slow.path()), names);
    for (const std::string &n : names)
        EXPECT_EQ(support::read_file(fast.path() + "/" + n),
                  support::read_file(slow.path() + "/" + n))
            << n;

    // The story is the run's without frames, but for the line that counts them.
    const test::Finished plain = run_sim({"--duration", "12", "--speed", "max"});
    std::string story = max.out;
    story.erase(story.find("[   12.00] camera  4 frames"), std::string::npos);
    EXPECT_THAT(plain.out, StartsWith(story));
}

// The lines of a metadata file of one type.
std::vector<nlohmann::json> metadata_lines(const std::string &text, const std::string &type) {
    std::vector<nlohmann::json> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const nlohmann::json j = nlohmann::json::parse(line);
        if (j["type"] == type) out.push_back(j);
    }
    return out;
}

// The frames' statistics in the metadata (one frame line for each file, by its time and moment)
// and the chart's filmstrip of PNG thumbnails; without --frames the same frames, only not
// written.
TEST(Frames, MeasuredInTheMetadataAndShownInTheChartsFilmstrip) {
    if (!frames_supported()) GTEST_SKIP() << "this build has no PNG library";
    const support::TempDir dir("frames_stats");
    const std::string metadata = dir.file("run.jsonl"), chart = dir.file("run.svg"),
                      frames = dir.file("frames");
    ASSERT_EQ(::mkdir(frames.c_str(), 0700), 0);
    const test::Finished run = run_sim({"--duration", "12", "--speed", "max", "--frames", frames,
                                        "--metadata", metadata, "--report", chart});
    ASSERT_EQ(run.status, kExitOk) << run.err;
    const std::vector<nlohmann::json> lines = metadata_lines(support::read_file(metadata), "frame");
    const std::vector<std::string> names = files_in(frames);
    ASSERT_EQ(lines.size(), names.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        char name[64];
        const std::string why = lines[i].value("why", "");
        std::snprintf(name, sizeof name, "%09.3f%s.png", lines[i]["t"].get<double>(),
                      why.empty() ? "" : ("-" + why).c_str());
        EXPECT_EQ(names[i], name);
        const nlohmann::json &f = lines[i]["frame"];
        EXPECT_GT(f["mean_luma"].get<double>(), 40) << names[i];
        EXPECT_GT(f["chroma"].get<double>(), 1) << names[i];  // a day in colour
        EXPECT_EQ(f["grey"].size(), 6u);
        EXPECT_FALSE(f["mirrored"].get<bool>());
    }
    EXPECT_EQ(lines[1].value("why", ""), "user");

    // The filmstrip: one picture per frame (four fit easily), each a PNG file's bytes.
    const std::string svg = support::read_file(chart);
    std::size_t images = 0;
    for (std::size_t at = svg.find("<image "); at != std::string::npos;
         at = svg.find("<image ", at + 1)) {
        ++images;
        EXPECT_EQ(svg.compare(svg.find("href=\"", at) + 6, 33, "data:image/png;base64,iVBORw0KGgo"),
                  0);
    }
    EXPECT_EQ(images, names.size());

    const std::string metadata_only = dir.file("only.jsonl");
    const test::Finished plain =
        run_sim({"--duration", "12", "--speed", "max", "--metadata", metadata_only});
    ASSERT_EQ(plain.status, kExitOk) << plain.err;
    EXPECT_EQ(metadata_lines(support::read_file(metadata_only), "frame"), lines);
}

// A scenario's own scene image, beside the scenario file: the frames are of it (no chart in
// them to find), and the same picture in another colour gives other frames. A missing image is
// the scenario's error, with its line.
TEST(Frames, OfAScenariosOwnSceneImage) {
    if (!frames_supported()) GTEST_SKIP() << "this build has no PNG library";
    const support::TempDir dir("frames_image");
    const auto picture = [&](const std::string &name, std::uint8_t r, std::uint8_t g,
                             std::uint8_t b) {
        sim::picture::Frame f;
        f.width = 64;
        f.height = 36;
        for (unsigned i = 0; i < f.width * f.height; ++i) f.rgb.insert(f.rgb.end(), {r, g, b});
        std::string error;
        ASSERT_TRUE(sim::picture::write_png(dir.file(name), f, error)) << error;
    };
    picture("grey.png", 128, 128, 128);
    picture("red.png", 200, 40, 40);
    const auto scenario = [&](const std::string &name, const std::string &image) {
        std::ofstream(dir.file(name)) << "duration: 6\nscene_image: " << image
                                      << "\nexpect:\n  - frame: {at: 5, mirrored: false}\n";
        return dir.file(name);
    };
    const auto frame_lines = [&](const std::string &file) {
        const test::Finished run =
            run_sim({file, "--speed", "max", "--metadata", dir.file("m.jsonl")});
        EXPECT_EQ(run.status, kExitExpectationFailed) << run.err;
        EXPECT_THAT(run.out, HasSubstr("found: no chart to tell mirrored by"));
        return metadata_lines(support::read_file(dir.file("m.jsonl")), "frame");
    };
    const std::vector<nlohmann::json> grey = frame_lines(scenario("grey.yaml", "grey.png"));
    const std::vector<nlohmann::json> red = frame_lines(scenario("red.yaml", "red.png"));
    ASSERT_EQ(grey.size(), 2u);  // at 0 and 5 s
    ASSERT_EQ(red.size(), 2u);
    EXPECT_FALSE(grey[1]["frame"].contains("grey"));
    EXPECT_LT(grey[1]["frame"]["chroma"].get<double>(), 5);
    EXPECT_GT(red[1]["frame"]["chroma"].get<double>(), 40);

    const test::Finished missing = run_sim({scenario("missing.yaml", "none.png"), "--check"});
    EXPECT_EQ(missing.status, kExitBadScenario);
    EXPECT_THAT(missing.out + missing.err, HasSubstr("missing.yaml:2: scene_image " +
                                                     dir.file("none.png") + ": cannot be read: "));
}

// A replay's frames: the timed ones of the recorded session, the same bytes each time.
TEST(Frames, OfAReplayedSession) {
    if (!frames_supported()) GTEST_SKIP() << "this build has no PNG library";
    const support::TempDir dir("frames_replay"), first("frames_replay_1"),
        second("frames_replay_2");
    const std::string recording = dir.file("run.rec");
    ::setenv("ISPCTL_RECORD", recording.c_str(), 1);
    const test::Finished recorded =
        run_sim({"--module", RECORDING_MODULE, "--speed", "max", "--duration", "12"});
    ::unsetenv("ISPCTL_RECORD");
    ASSERT_EQ(recorded.status, kExitOk) << recorded.err;
    for (const support::TempDir *d : {&first, &second}) {
        const test::Finished replay = run_sim({"--replay", recording, "--frames", d->path()});
        ASSERT_EQ(replay.status, kExitOk) << replay.out << replay.err;
        EXPECT_THAT(replay.out, HasSubstr("replay  3 frames written to " + d->path()));
    }
    const std::vector<std::string> names = files_in(first.path());
    ASSERT_THAT(names, ElementsAre(MatchesRegex("00000\\.0[0-9][0-9]\\.png"), "00005.000.png",
                                   "00010.000.png"));
    for (const std::string &n : names)
        EXPECT_EQ(support::read_file(first.path() + "/" + n),
                  support::read_file(second.path() + "/" + n))
            << n;
}

struct UsageCase {
    const char *name;
    std::vector<std::string> args;
    const char *message;
};

class FramesUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(FramesUsage, ExitTwoWithOneLine) {
    if (!frames_supported()) GTEST_SKIP() << "this build has no PNG library";
    const test::Finished run = run_sim(GetParam().args);
    EXPECT_EQ(run.status, kExitUsage) << run.err;
    EXPECT_THAT(run.err, StartsWith(std::string("ispctl-sim: ") + GetParam().message));
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FramesUsage,
    ::testing::Values(
        UsageCase{
            "MissingFolder",
            {"--frames", "/nonexistent/frames"},
            "--frames /nonexistent/frames: cannot be written into: No such file or directory"},
        UsageCase{"AFile",
                  {"--frames", "/etc/passwd"},
                  "--frames /etc/passwd: cannot be written into: not a directory"},
        UsageCase{"EveryWithoutUnit",
                  {"--frames", "/tmp", "--frame-every", "5"},
                  "--frame-every 5: not a duration with its unit"},
        UsageCase{"EveryZero",
                  {"--frames", "/tmp", "--frame-every", "0"},
                  "--frame-every 0: not a duration"},
        UsageCase{"EveryWithoutFrames",
                  {"--frame-every", "5s"},
                  "--frame-every: only with --frames, --report or --metadata"},
        UsageCase{
            "InAReplay",
            {"--frames", "/nonexistent/frames", "--replay", "/nonexistent.rec"},
            "--frames /nonexistent/frames: cannot be written into: No such file or directory"}),
    [](const auto &row) { return std::string(row.param.name); });

}  // namespace
}  // namespace ispctl::vcam
