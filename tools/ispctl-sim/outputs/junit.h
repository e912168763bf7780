// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// JUnit XML in the strict form CI systems share (the Ant JUnit report format): every test suite
// with its id, package, timestamp, host name, time, properties, system-out and system-err; every
// test case with its time, and a failure with its type.
#pragma once

#include <ctime>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace ispctl::vcam {

struct JUnitCase {
    std::string classname, name;
    double seconds = 0;
    bool failed = false;
    std::string message, type, text;  // of the failure
};

struct JUnitSuite {
    std::string name, package;
    std::time_t started = 0;  // the timestamp, written in UTC
    double seconds = 0;
    std::vector<std::pair<std::string, std::string>> properties;
    std::vector<JUnitCase> cases;
    std::string system_out, system_err;
};

void write_junit_suites(std::ostream &out, const std::vector<JUnitSuite> &suites);

// The machine's name for the hostname attribute ("localhost" when it has none).
std::string junit_hostname();

}  // namespace ispctl::vcam
