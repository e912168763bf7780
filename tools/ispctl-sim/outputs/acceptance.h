// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Checking a scenario's expectations against what the run did, and reporting the results: the
// table after the summary and JUnit XML for CI systems.
#pragma once

#include <cstdint>
#include <ctime>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/call_facts.h"
#include "sim/sim.h"
#include "tools/ispctl-sim/outputs/junit.h"
#include "tools/ispctl-sim/scenario/scenario.h"

namespace ispctl::vcam {

// What the checks look at.
struct RunFacts {
    const base::Run *run = nullptr;      // the calls, with times on run->origin_us's clock
    sim::State final_state;              // after Exit
    std::vector<std::int64_t> event_us;  // when each timeline event was played; -1: never
    std::size_t calls_before_exit = std::numeric_limits<std::size_t>::max();  // at Exit's return
    std::int64_t end_us = 0;                                                  // the end of the run
    bool init_ok = true;
    std::vector<base::Call> host_calls;  // in the order they were made
};

struct CheckResult {
    int line = 0;      // of the expectation in the scenario file
    std::string name;  // what was expected
    bool passed = false;
    std::string found;  // what the run did
};

std::vector<CheckResult> check_expectations(const Scenario &scenario, const RunFacts &facts);

// "Expectations" and one line per result, then the count met.
std::string expectation_table(const std::vector<CheckResult> &results, const std::string &file);

// What a run's JUnit file says besides its expectations.
struct JUnitRun {
    std::string suite;  // the scenario's name
    std::string file;   // the scenario's file
    std::time_t started = 0;
    double seconds = 0;  // real time
    int status = 0;      // the run's status before its checks
    std::vector<std::pair<std::string, std::string>> properties;
    std::string system_out;
};

// JUnit XML: one test suite named after the scenario, one test case per expectation; a run without
// expectations, one test case "the run ended cleanly".
void write_junit(std::ostream &out, const JUnitRun &run, const std::vector<CheckResult> &results);

// The value of a final-state field (see final_fields()).
long long final_field(const sim::State &s, const std::string &field);

}  // namespace ispctl::vcam
