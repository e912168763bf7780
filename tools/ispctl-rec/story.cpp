// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
#include "tools/ispctl-rec/story.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/call_facts.h"

namespace ispctl::rec {

namespace {

// Distinct log lines shown, and how many loads are listed one by one.
constexpr std::size_t kLogLines = 8;
constexpr std::size_t kLoads = 12;

// Turns microseconds into seconds rounded to three decimals: 1234567 gives "1.235 s".
std::string at(double us) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", us / 1e6);
    return text;
}

// Pads the seconds to eight columns so the story's lines align: 1234567 gives "[    1.23] ". From
// 100000 s on the column grows wider.
std::string stamp(double us) {
    char text[32];
    std::snprintf(text, sizeof text, "[%8.2f] ", us / 1e6);
    return text;
}

bool is_log(const std::string &fn) {
    return fn == "LogTrace" || fn == "QV_SYSLOG" || fn == "QV_SYSERROR";
}

// The platform calls that return an address (platform/calls.txt: a ptr result): null is their
// failure.
bool returns_address(const std::string &fn) {
    return fn == "GetSysInfo" || fn == "GetSensorAwbGain";
}

// A platform call that failed: a null address, or a negative result (the platform's failure
// codes; no other call the module makes returns a negative value), a loader's failure included.
// Failed ISP steps are counted apart.
bool failed(const base::Call &c) {
    // A call that has not returned has no result to judge, so it is not a failure. The same 0
    // reads both ways below: a failure from GetSysInfo, a success from a call that returns a code.
    if (!c.returned || is_log(c.fn) || c.fn == "API_ISP_Run") return false;
    return returns_address(c.fn) ? c.result == 0 : c.result < 0;
}

// A log line without the blank space around it.
std::string line_of(const std::string &text) {
    // The all-blank case must leave first, since the length below needs a real start: "\r\n gain 3
    // \n" has first 3 and last 8, so six characters are kept. Tabs are not trimmed.
    const std::size_t first = text.find_first_not_of(" \r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \r\n") - first + 1);
}

std::map<std::uint32_t, std::string> names_of(const base::Run &run) {
    std::map<std::uint32_t, std::string> names;
    for (const base::ThreadInfo &t : run.threads) names[t.id] = t.name;
    return names;
}

}  // namespace

void print_insight(const recording::Recording &recording, const base::Run &run, std::ostream &out) {
    const std::map<std::uint32_t, std::string> names = names_of(run);
    // Counted over the recording's calls, not the run's. A thread of the run without calls prints
    // 0, because operator[] adds the missing entry.
    std::map<std::uint32_t, std::size_t> calls;
    for (const base::Call &c : recording.calls) ++calls[c.thread];
    out << "threads by role:\n";
    for (const base::ThreadInfo &t : run.threads)
        out << "  " << t.name << ": thread " << t.id << ", " << calls[t.id] << " calls\n";

    struct Failures {
        std::size_t count = 0;
        double first_us = 0;
        long long first_result = 0;
    };
    std::map<std::string, Failures> failures;
    for (const base::Call &c : run.calls) {
        if (!failed(c)) continue;
        Failures &f = failures[c.fn];
        // Only the first failure of a function in the order of run.calls sets the time and result;
        // later ones just raise the count, even with another code.
        if (f.count++ == 0) f.first_us = c.begin_us, f.first_result = c.result;
    }
    std::size_t failed_steps = 0;
    // Any nonzero result counts here, positive ones too, whereas failed() wants a negative one.
    for (const base::Call &c : run.calls)
        failed_steps += c.fn == "API_ISP_Run" && c.returned && c.result != 0;
    out << "failed calls:" << (failures.empty() && failed_steps == 0 ? " none\n" : "\n");
    if (failed_steps != 0) out << "  API_ISP_Run: " << failed_steps << " failed ISP steps\n";
    for (const auto &[fn, f] : failures)
        out << "  " << fn << ": " << f.count << " (first at " << at(f.first_us) << ", "
            << f.first_result << ")\n";

    std::size_t loads = 0, load_failures = 0, resets = 0;
    std::string shown;
    std::string in_force;
    for (const base::RunEvent &e : run.events) {
        if (e.kind == base::EventKind::Reset) ++resets;
        if (e.kind != base::EventKind::Load) continue;
        // A load without a result counts as done. A failed one skips the lines below and so leaves
        // in_force alone: A loaded, B failed, A loaded again shows the second A as "(again)".
        if (e.result && *e.result != 0) {
            ++load_failures;
            continue;
        }
        ++loads;
        const bool switched = e.name != in_force;
        in_force = e.name;
        // Only the listing stops at kLoads; counting goes on, so 15 loads list 12 and then "(and 3
        // more)".
        if (loads <= kLoads)
            shown += "  " + at(static_cast<double>(e.t_us)) + "  " + e.name +
                     (switched ? "" : " (again)") + "\n";
    }
    out << "parameter-set loads: " << loads << ", failed " << load_failures << "\n" << shown;
    if (loads > kLoads) out << "  (and " << loads - kLoads << " more)\n";
    out << "pipeline resets: " << resets << "\n";

    // The module's own threads first (what they log is what went on while the camera ran; the
    // host's thread logs the bring-up and the user's changes), each group in order of first time.
    struct Log {
        std::size_t count = 0;
        double first_us = 0;
        std::size_t order = 0;
        bool host = false;
        std::string role;
    };
    // The run's first thread is taken as the host's; 0 stands in when the run has no threads.
    const std::uint32_t host = run.threads.empty() ? 0 : run.threads.front().id;
    std::map<std::string, Log> logs;
    for (const base::Call &c : run.calls) {
        if (!is_log(c.fn) || c.text.empty()) continue;
        const std::string line = line_of(c.text);
        if (line.empty()) continue;
        Log &l = logs[line];
        // The entry is already in the map here, so logs.size() is 1 for the first distinct line, 2
        // for the next, and no two lines share an order. Time, role and host flag stay those of
        // the first occurrence, even if other threads log the same text later.
        if (l.count++ == 0) {
            l.first_us = c.begin_us, l.order = logs.size(), l.host = c.thread == host;
            l.role = names.count(c.thread) != 0 ? names.at(c.thread)
                                                : "thread " + std::to_string(c.thread);
        }
    }
    std::vector<std::pair<std::string, Log>> rows(logs.begin(), logs.end());
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) {
        // When just one of the two is the host's, the other goes first. Orders are unique, so no
        // two rows tie and the unstable sort still gives one fixed result.
        return a.second.host != b.second.host ? b.second.host : a.second.order < b.second.order;
    });
    out << "module log lines: " << rows.size() << " distinct\n";
    for (std::size_t i = 0; i < rows.size() && i < kLogLines; ++i)
        out << "  " << at(rows[i].second.first_us) << "  x" << rows[i].second.count << "  "
            << rows[i].second.role << ": " << rows[i].first << "\n";
    if (rows.size() > kLogLines) out << "  (and " << rows.size() - kLogLines << " more)\n";
}

void print_story(const recording::Recording &recording, const base::Run &run, std::ostream &out) {
    const std::map<std::uint32_t, std::string> names = names_of(run);
    struct Line {
        double us;
        std::string text;
    };
    // Lines are gathered here out of order, from the events, the version and then the calls, and
    // sorted once at the end. Event kinds not named below add no line.
    std::vector<Line> lines;
    for (const base::RunEvent &e : run.events) {
        if (e.kind == base::EventKind::Camera)
            lines.push_back({static_cast<double>(e.t_us), "camera  " + e.text});
        else if (e.kind == base::EventKind::Load)
            lines.push_back({static_cast<double>(e.t_us), "load    " + e.text});
        else if (e.kind == base::EventKind::Reset)
            lines.push_back({static_cast<double>(e.t_us), "reset   " + e.text});
        else if (e.kind == base::EventKind::Isp)
            lines.push_back({static_cast<double>(e.t_us), "isp     " + e.text});
        else if (e.kind == base::EventKind::Gap)
            lines.push_back({static_cast<double>(e.t_us), "gap     " + e.text});
    }
    // The module's version, as the virtual camera tells its line, with the first host call.
    if (!recording.module_version.empty()) {
        // Stays 0 when there is no Camera event, which puts the version at the start of the story.
        double first = 0;
        for (const base::RunEvent &e : run.events)
            if (e.kind == base::EventKind::Camera) {
                first = static_cast<double>(e.t_us);
                break;
            }
        lines.push_back({first, "camera  version: " + recording.module_version});
    }
    // Runs of one failure on one thread, one line each.
    struct Run_ {
        // A count of 0 means that no run of failures is open on the thread.
        std::string fn;
        long long result = 0;
        std::size_t count = 0;
        double first = 0, last = 0;
    };
    std::map<std::uint32_t, Run_> runs;
    // Writes the thread's open run, stamped with its first failure although later calls have been
    // passed by then, and empties it so that a second close writes nothing.
    const auto close = [&](std::uint32_t thread) {
        Run_ &r = runs[thread];
        if (r.count == 0) return;
        std::string text =
            "failed  " + names.at(thread) + ": " + r.fn + " = " + std::to_string(r.result);
        if (r.count > 1) text += " (" + std::to_string(r.count) + " times, to " + at(r.last) + ")";
        lines.push_back({r.first, text});
        r = {};
    };
    for (const base::Call &c : run.calls) {
        // close() looks the name up with at(), which throws for an unknown thread, so calls of
        // unnamed threads must not get past here.
        if (names.count(c.thread) == 0) continue;
        if (is_log(c.fn) && !line_of(c.text).empty())
            lines.push_back({c.begin_us, "log     " + line_of(c.text)});
        if (is_log(c.fn)) continue;
        Run_ &r = runs[c.thread];
        if (failed(c) && r.count != 0 && r.fn == c.fn && r.result == c.result) {
            ++r.count;
            r.last = c.begin_us;
            continue;
        }
        // A run ends when its function comes back with anything else, or another failure arrives.
        // Successes of other functions leave it open: f = -1, g = 0, f = -1 is one line with "2
        // times".
        if (r.count != 0 && (c.fn == r.fn || failed(c))) close(c.thread);
        if (failed(c)) runs[c.thread] = {c.fn, c.result, 1, c.begin_us, c.begin_us};
    }
    // Runs still open after the last call are written here. The loop walks a copy because close()
    // changes the entries of runs.
    for (const auto &[thread, r] : std::map<std::uint32_t, Run_>(runs)) close(thread);
    // Stable, so lines of equal time keep the order they were added in: events, then the version,
    // then what the calls gave.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Line &a, const Line &b) { return a.us < b.us; });
    for (const Line &l : lines) out << stamp(l.us) << l.text << "\n";

    double end = 0;
    const base::Call *last_host = nullptr;
    for (const base::Call &c : recording.calls) {
        // Calls can overlap, so the latest end need not belong to the last call in the list.
        end = std::max(end, c.end_us);
        if (c.side == base::Side::Host && (last_host == nullptr || c.begin > last_host->begin))
            last_host = &c;
    }
    std::string how;
    // The first reason that holds is the only one told: a recording cut off is not also said to
    // lack Exit. The suffix stays empty when the host call that began last is QV_ISP_Exit.
    if (recording.bytes_left != 0 || !recording.error.empty())
        how = ", cut off at byte " + std::to_string(recording.bytes_used);
    else if (recording.dropped_size_cap != 0)
        how = ", at its size cap";
    else if (last_host == nullptr || last_host->fn != "QV_ISP_Exit")
        how = " without Exit";
    out << stamp(end) << "the recording ends at " << at(end) << how << "\n";
}

}  // namespace ispctl::rec
