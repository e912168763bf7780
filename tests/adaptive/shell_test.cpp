// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The shell command runner: what reaches the shell, what counts as run, and a shell that cannot
// be started.
#include <gtest/gtest.h>

#include "adaptive/shell.h"
#include "sim/sensor.h"
#include "support/files.h"
#include "tests/support/fixture.h"

namespace ispctl {
namespace {

using namespace adaptive;

using Shell = test::SimTest;

using support::read_file;

TEST_F(Shell, NullLineIsRefusedSilently) {
    EXPECT_EQ(Command_System(nullptr), -1);
    EXPECT_TRUE(sim::logs().empty());
}

// The exit status is not examined.
TEST_F(Shell, FailingCommandStillCountsAsRun) {
    EXPECT_EQ(Command_System("exit 3"), 0);
    EXPECT_EQ(Command_System("no-such-command-here 2>/dev/null"), 0);
    EXPECT_TRUE(sim::logs().empty());
}

// Double quotes and line feeds reach the shell unchanged: the quotes are parsed by the shell,
// and the line feed separates two commands.
TEST_F(Shell, LineReachesTheShellByteForByte) {
    test::TempFile out("shell-out");
    const std::string line = "printf '%s\\n' \"a \\\"quoted\\\" word\" > " + out.path() +
                             "\nprintf 'second line\\n' >> " + out.path();
    EXPECT_EQ(Command_System(line.c_str()), 0);
    EXPECT_EQ(read_file(out.path()), "a \"quoted\" word\nsecond line\n");
}

// The child ends at once when the shell cannot be started: it never returns into the caller,
// whose memory it shares until then.
TEST_F(Shell, ChildEndsWhenTheShellCannotStart) {
    sim::set_shell("/nonexistent/sh");
    test::TempFile out("shell-out");
    int returns = 0;
    EXPECT_EQ(Command_System(("echo ran > " + out.path()).c_str()), 0);
    ++returns;
    EXPECT_EQ(returns, 1);
    EXPECT_EQ(read_file(out.path()), "");
    sim::set_shell("");
    EXPECT_EQ(Command_System(("echo ran > " + out.path()).c_str()), 0);
    EXPECT_EQ(read_file(out.path()), "ran\n");
}

}  // namespace
}  // namespace ispctl
