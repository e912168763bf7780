// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The built-in scenario in virtual time, run by the program as a user runs it: the same story at
// every speed and on every run, 50 ISP steps per scenario second, and the story committed in
// tests/tools/data/default_story.txt, which both ABIs must tell word for word (an armhf build
// under qemu-arm included). The module's own two paths are replaced by @DATA@/jxk05_mipi_attr.hex
// and @DATA@/hex_version_log, the run's log by @LOG@ and the version line's version and build ID
// by @VERSION@ and @BUILD_ID@, first; in a build whose module reads its
// parameter file from where there is none (the camera's path), the line saying that the run read
// the simulator's sample instead is left out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "tests/tools/child_process.h"

namespace ispctl::test {
namespace {

using support::read_file;

void replace_all(std::string &text, const std::string &what, const std::string &with) {
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// A file of its own for the parameter-set log of one run, so that runs side by side do not
// append to each other's.
class TempLog {
public:
    const std::string &path() const { return path_; }

private:
    support::TempDir dir_{"vcam_story"};
    std::string path_ = dir_.file("hex_version_log");
};

struct Story {
    int status = -1;
    std::string text;  // standard output, the build's paths replaced
    long steps = -1;   // from the summary
};

// The built-in scenario at a speed, the whole of it or its first seconds.
Story tell(const std::string &speed, const std::string &duration = "") {
    const TempLog log;
    SpawnOptions options;
    options.separate_stderr = true;
    std::vector<std::string> args{"--speed", speed, "--hex-log", log.path()};
    if (!duration.empty()) args.insert(args.end(), {"--duration", duration});
    const Finished run = run_to_end(sim_command(args), options);
    Story story;
    story.status = run.status;
    story.text = run.out;
    replace_all(story.text, log.path(), "@LOG@");
    const std::size_t sample_read =
        story.text.find("] camera  parameter file " MODULE_PARAM_FILE " read from ");
    if (::access(MODULE_PARAM_FILE, R_OK) != 0 && sample_read != std::string::npos) {
        const std::size_t begin = story.text.rfind('\n', sample_read) + 1;
        const std::size_t end = story.text.find('\n', sample_read);
        story.text.erase(begin, end == std::string::npos ? std::string::npos : end + 1 - begin);
    }
    replace_all(story.text, MODULE_PARAM_FILE, "@DATA@/jxk05_mipi_attr.hex");
    replace_all(story.text, MODULE_HEX_LOG, "@DATA@/hex_version_log");
    // The version line names the build: its version and build ID are masked.
    story.text = std::regex_replace(
        story.text, std::regex("\\] camera  version: ispctl \\S+ build-id ([0-9a-f]+|none)\n"),
        "] camera  version: ispctl @VERSION@ build-id @BUILD_ID@\n");
    std::smatch steps;
    if (std::regex_search(run.out, steps, std::regex("\n  ISP steps +([0-9]+) ")))
        story.steps = std::stol(steps[1].str());
    return story;
}

// Where the story differs from the committed one, and how to take it over when the change is
// meant.
std::string difference(const std::string &told, const std::string &speed) {
    const std::string actual =
        std::string(STORY_ACTUAL_DIR) + "/default_story.speed-" + speed + ".txt";
    std::ofstream(actual, std::ios::binary) << told;
    std::istringstream a(read_file(EXPECTED_STORY)), b(told);
    std::string la, lb;
    for (int line = 1;; ++line) {
        const bool more_a = static_cast<bool>(std::getline(a, la));
        const bool more_b = static_cast<bool>(std::getline(b, lb));
        if (!more_a && !more_b) break;
        if (!more_a || !more_b || la != lb) {
            return "first difference at line " + std::to_string(line) +
                   ":\n  committed: " + (more_a ? la : "(end)") +
                   "\n  told:      " + (more_b ? lb : "(end)") + "\nThe whole story told is in " +
                   actual + "; if the change is meant, copy it over " EXPECTED_STORY;
        }
    }
    return {};
}

class BuiltInScenario : public ::testing::TestWithParam<const char *> {};

TEST_P(BuiltInScenario, TellsTheCommittedStoryWithFiftyStepsASecond) {
    const Story story = tell(GetParam());
    ASSERT_EQ(story.status, 0) << story.text;
    EXPECT_NEAR(story.steps, 95 * 50, 1);
    EXPECT_EQ(story.text, read_file(EXPECTED_STORY)) << difference(story.text, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Speeds, BuiltInScenario, ::testing::Values("1000", "max"),
                         [](const auto &speed) { return std::string("speed_") + speed.param; });

// A paced run keeps to the real clock (speed 1 is the camera's own time) and tells, over its
// first seconds, the story that the unpaced run tells over the same seconds.
TEST(BuiltInScenarioPaced, KeepsToTheRealClockAndTellsTheSameStory) {
    struct Case {
        const char *speed;
        const char *duration;
        std::chrono::milliseconds at_least;
    };
    for (const Case c : {Case{"1", "2", std::chrono::milliseconds(2000)},
                         Case{"10", "10", std::chrono::milliseconds(1000)}}) {
        const auto begin = std::chrono::steady_clock::now();
        const Story paced = tell(c.speed, c.duration);
        const auto took = std::chrono::steady_clock::now() - begin;
        const Story unpaced = tell("max", c.duration);
        ASSERT_EQ(paced.status, 0) << paced.text;
        EXPECT_EQ(paced.steps, std::stol(c.duration) * 50) << "speed " << c.speed;
        EXPECT_EQ(paced.text, unpaced.text) << "speed " << c.speed;
        EXPECT_GE(took, c.at_least) << "speed " << c.speed << " ran ahead of the real clock";
    }
}

TEST(BuiltInScenarioTwice, PrintsTheSameBytes) {
    const Story first = tell("max");
    const Story second = tell("max");
    ASSERT_EQ(first.status, 0) << first.text;
    EXPECT_EQ(first.text, second.text);
}

}  // namespace
}  // namespace ispctl::test
