// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The results of a batch's runs: the figures taken after a run, the result files, the table and
// the JUnit file.
#include "tools/ispctl-sim/sweep/results.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "base/call_facts.h"
#include "sim/sim.h"
#include "support/files.h"

namespace ispctl::vcam::sweep {
namespace {

using json = nlohmann::ordered_json;

// Puts results in batch order whatever order they came in. The writers below take their vector by
// value, so sorting does not disturb the caller's.
void sort_by_index(std::vector<RunResult> &results) {
    std::stable_sort(results.begin(), results.end(),
                     [](const RunResult &a, const RunResult &b) { return a.index < b.index; });
}

std::string met_text(const RunResult &r) {
    // "-" sets a run without expectations apart from one that met none of them, such as "0 of 3
    // met".
    if (r.checks.empty()) return "-";
    const auto met = std::count_if(r.checks.begin(), r.checks.end(),
                                   [](const CheckResult &c) { return c.passed; });
    return std::to_string(met) + " of " + std::to_string(r.checks.size()) + " met";
}

// Serves as both suite name and class name in the JUnit output, so the cases of one input at
// different points stay apart: "a.yaml [light=0.5]".
std::string suite_name(const RunResult &r) {
    return r.point.empty() ? r.input : r.input + " [" + r.point + "]";
}

// The test case a run gets besides its expectations: always without any, and whenever it ended
// badly for another reason than an unmet expectation.
bool needs_clean_end_case(const RunResult &r) {
    // Status 4 is left out because the failed expectations already report it. With expectations
    // present, status 0 or 4 adds no case, while 139 adds a failed one.
    return r.checks.empty() || (r.status != 0 && r.status != 4);
}

}  // namespace

// Reads the simulator's state in the calling process, so it must run in the run's own process
// after the run, as run_child does. The names and their order are fixed, which lets write_table
// take its headings from one run.
std::vector<std::pair<std::string, std::string>> run_figures() {
    const sim::State s = sim::state();
    // Counts only loader calls that have returned; a result of 0 is a load, anything else a failed
    // one.
    int loads = 0, failed_loads = 0;
    for (const sim::Call &c : sim::journal())
        if (find_loader(c.fn) != nullptr && c.returned) (c.result == 0 ? loads : failed_loads) += 1;
    char gain[32];
    // A raw gain of 64 is 1x, so 96 prints as "1.50x". Dividing by 64.0 rather than 64 keeps the
    // fraction.
    std::snprintf(gain, sizeof gain, "%.2fx", s.ae_info.u32TotalGain / 64.0);
    return {{"steps", std::to_string(s.run_steps)},
            {"failed steps", std::to_string(s.run_failures)},
            {"resets", std::to_string(sim::call_count("FH_VPSS_Reset"))},
            {"loads", std::to_string(loads)},
            {"failed loads", std::to_string(failed_loads)},
            {"set in force", base::set_kind_name(s.hex_file_type)},
            {"luma target", std::to_string(unsigned(s.ae_cfg.u08LumaRef))},
            {"exposure lines", std::to_string(s.ae_info.u32Intt)},
            {"total gain", gain}};
}

// The run's process writes this first; run_jobs then adds seconds and started and writes it again.
// The run's lines are not included, as they have a file of their own. Keys and types must match
// what read_result asks for.
std::string result_json(const RunResult &r) {
    json j;
    j["index"] = r.index;
    j["input"] = r.input;
    j["point"] = r.point;
    j["status"] = r.status;
    j["seconds"] = r.seconds;
    j["started"] = r.started;
    // Figures are stored as [name, value] pairs in an array, which keeps their order for the
    // table's columns.
    json figures = json::array();
    for (const auto &[name, value] : r.figures) figures.push_back({name, value});
    j["figures"] = figures;
    json checks = json::array();
    for (const CheckResult &c : r.checks)
        checks.push_back(
            {{"line", c.line}, {"name", c.name}, {"passed", c.passed}, {"found", c.found}});
    j["checks"] = checks;
    return j.dump() + "\n";
}

std::optional<RunResult> read_result(const std::string &path, std::string *error) {
    const std::string text = support::read_file(path);
    // Parsing reports failure by a discarded value, but at() and get() throw on a missing key or a
    // wrong type. The try block turns both into the same error, so a partly filled result is never
    // returned.
    const json j = json::parse(text, nullptr, false);
    try {
        if (j.is_discarded() || !j.is_object()) throw std::runtime_error("not JSON");
        RunResult r;
        r.index = j.at("index").get<std::size_t>();
        r.input = j.at("input").get<std::string>();
        r.point = j.at("point").get<std::string>();
        r.status = j.at("status").get<int>();
        r.seconds = j.at("seconds").get<double>();
        r.started = j.at("started").get<long long>();
        for (const json &f : j.at("figures"))
            r.figures.emplace_back(f.at(0).get<std::string>(), f.at(1).get<std::string>());
        for (const json &c : j.at("checks"))
            r.checks.push_back({c.at("line").get<int>(), c.at("name").get<std::string>(),
                                c.at("passed").get<bool>(), c.at("found").get<std::string>()});
        return r;
    } catch (const std::exception &) {
        *error = path + ": not a run's result (written by --results)";
        return std::nullopt;
    }
}

void write_table(std::ostream &out, std::vector<RunResult> results) {
    sort_by_index(results);
    // The input column appears only when the runs differ in input, and the point column only when
    // some run has a point. Header and rows must test the same flags, or the cells would shift.
    bool inputs = false, points = false;
    for (const RunResult &r : results) {
        inputs = inputs || r.input != results.front().input;
        points = points || !r.point.empty();
    }
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> header{"run"};
    if (inputs) header.push_back("input");
    if (points) header.push_back("point");
    header.push_back("status");
    // front() needs at least one result; with none, the table is the bare header.
    if (!results.empty())
        for (const auto &f : results.front().figures) header.push_back(f.first);
    header.push_back("expectations");
    rows.push_back(header);
    for (const RunResult &r : results) {
        std::vector<std::string> row{std::to_string(r.index + 1)};
        if (inputs) row.push_back(r.input);
        if (points) row.push_back(r.point);
        row.push_back(std::to_string(r.status));
        // The first run's figures set the number of columns. A run with fewer, such as one whose
        // process died before writing its result, gets "-" in the rest.
        const std::size_t figures = results.front().figures.size();
        for (std::size_t i = 0; i < figures; ++i)
            row.push_back(i < r.figures.size() ? r.figures[i].second : "-");
        row.push_back(met_text(r));
        rows.push_back(row);
    }
    // Each column is as wide as its longest cell, header included: under "status", a "0" is
    // followed by 5 spaces of padding. The last cell is not padded, so lines carry no trailing
    // blanks.
    std::vector<std::size_t> width(header.size(), 0);
    for (const auto &row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
    for (const auto &row : rows) {
        std::string line = " ";
        for (std::size_t i = 0; i < row.size(); ++i)
            line += " " + row[i] +
                    (i + 1 < row.size() ? std::string(width[i] - row[i].size(), ' ') : "");
        out << line << "\n";
    }
    // Counts by exit status, not by expectations met.
    const auto good = std::count_if(results.begin(), results.end(),
                                    [](const RunResult &r) { return r.status == 0; });
    out << "  " << good << " of " << results.size() << " runs ended well\n";
    for (const RunResult &r : results)
        for (const CheckResult &c : r.checks)
            if (!c.passed)
                out << "  FAIL run " << r.index + 1 << (r.point.empty() ? "" : " (" + r.point + ")")
                    << " " << r.input << ":" << c.line << " " << c.name << "  found: " << c.found
                    << "\n";
}

// Makes one suite per run, with a case per expectation and, where needs_clean_end_case asks for
// it, one for the exit status.
void write_batch_junit(std::ostream &out, std::vector<RunResult> results) {
    sort_by_index(results);
    std::vector<JUnitSuite> suites;
    for (const RunResult &r : results) {
        JUnitSuite suite;
        suite.name = suite_name(r);
        suite.package = r.input;
        suite.started = static_cast<std::time_t>(r.started);
        suite.seconds = r.seconds;
        suite.properties = {{"input", r.input},
                            {"point", r.point},
                            {"run", std::to_string(r.index + 1)},
                            {"status", std::to_string(r.status)}};
        for (const CheckResult &c : r.checks) {
            JUnitCase one;
            one.classname = suite_name(r);
            one.name = r.input + ":" + std::to_string(c.line) + " " + c.name;
            one.failed = !c.passed;
            // The message is filled in for met expectations too; failed is what tells them apart.
            one.message = "found: " + c.found;
            one.type = "expectation";
            one.text = c.name + "; found: " + c.found;
            suite.cases.push_back(std::move(one));
        }
        // This is the only case given a time, the whole run's; the expectations have none of their
        // own.
        if (needs_clean_end_case(r)) {
            JUnitCase one;
            one.classname = suite_name(r);
            one.name = "the run ended cleanly";
            one.seconds = r.seconds;
            one.failed = r.status != 0;
            one.message = "exit status " + std::to_string(r.status);
            one.type = "exit status";
            one.text = "the run ended with exit status " + std::to_string(r.status);
            suite.cases.push_back(std::move(one));
        }
        suite.system_out = r.lines;
        suites.push_back(std::move(suite));
    }
    write_junit_suites(out, suites);
}

// The batch takes the status of the lowest-numbered run that failed, not the worst or the first to
// finish: 0, 4, 139 gives 4. An empty batch gives 0.
int batch_status(const std::vector<RunResult> &results) {
    std::vector<RunResult> sorted = results;
    sort_by_index(sorted);
    for (const RunResult &r : sorted)
        if (r.status != 0) return r.status;
    return 0;
}

}  // namespace ispctl::vcam::sweep
