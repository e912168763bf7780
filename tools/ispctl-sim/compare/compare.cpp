// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// ispctl-sim --compare: two runs' metadata files or two recordings side by side. Metadata steps
// are paired by their order and compared field by field (the time apart), events by their order;
// recordings thread by thread (threads paired by role), each call by its function, its arguments
// as the journal has them, its result and its log text, and the host's calls in their order.
#include "tools/ispctl-sim/compare/compare.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <tuple>
#include <vector>

#include "base/call_facts.h"
#include "recording/format.h"
#include "recording/reader/recording.h"
#include "recording/reader/run_of_recording.h"
#include "support/checked_files.h"
#include "tools/ispctl-sim/camera/call_kinds.h"
#include "tools/ispctl-sim/camera/camera.h"
#include "tools/ispctl-sim/camera/readable.h"
#include "tools/ispctl-sim/camera/record_fields.h"
#include "tools/trace/metadata_jsonl.h"

namespace ispctl::vcam {
namespace {

using json = nlohmann::json;

// The largest metadata file read, as for a recording.
constexpr std::size_t kMaxMetadataBytes = recording::kMaxRecordingBytes;
// Rows of a table shown at most; the rest are counted.
constexpr std::size_t kRows = 12;

// Decimal text with a set number of digits: 1.5 gives "1.500" by default. The recordings' reports
// ask for six digits where they need whole microseconds.
std::string fixed(double value, int digits = 3) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// A text that fills its column or overflows it still gets one space, so neighbouring columns never
// run together: with width 6, "gain" becomes six characters and "metric" seven.
std::string pad(const std::string &text, std::size_t width) {
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// ---- Metadata ----

struct Step {
    double t = 0;
    std::uint64_t step = 0;
    std::map<std::string, std::string> fields;  // "gain.total" -> its value as JSON text
};

struct Event {
    double t = 0;
    std::string kind, text;
    std::string key;  // what is compared: everything but the time
};

struct Metadata {
    std::vector<Step> steps;
    std::vector<Event> events;
};

// Turns nested objects into one level of dotted names: {"gain":{"total":2}} gives "gain.total"
// with the value "2". Recursion stops at anything that is not an object, and an empty object
// leaves no entry.
void flatten(const json &j, const std::string &prefix, std::map<std::string, std::string> &out) {
    if (j.is_object()) {
        for (const auto &[key, value] : j.items())
            flatten(value, prefix.empty() ? key : prefix + "." + key, out);
        return;
    }
    // Values are compared later as this text, so an array counts as one field, a string keeps its
    // quotes, and 1 and 1.0 are different values.
    out[prefix] = j.dump();
}

// The lines of a metadata file; false with *why at the first line that is none.
bool read_metadata(const std::vector<unsigned char> &bytes, Metadata &out, std::string *why) {
    std::istringstream lines(std::string(bytes.begin(), bytes.end()));
    std::string line;
    std::size_t number = 0;
    while (std::getline(lines, line)) {
        // Counted before blank lines are skipped, so that the number in the message is the line's
        // number in the file.
        ++number;
        if (line.empty()) continue;
        // With exceptions turned off, a line that does not parse gives a discarded value. That is
        // no object, so it takes the same path as any other unknown line.
        const json j = json::parse(line, nullptr, false);
        const auto t = j.is_object() ? j.find("t") : j.end();
        // Each kind of line needs a numeric "t". Without one the type below stays empty and the
        // line is refused, a frame included.
        const bool timed = j.is_object() && t != j.end() && t->is_number();
        // The contains test has to come before j["type"]: j is const, and indexing a const object
        // with a key it lacks is undefined.
        const std::string type = timed && j.contains("type") && j["type"].is_string()
                                     ? j["type"].get<std::string>()
                                     : "";
        if (type == "step" && j.contains("step") && j["step"].is_number_unsigned()) {
            Step s;
            s.t = t->get<double>();
            s.step = j["step"].get<std::uint64_t>();
            // Works on a copy, as t is an iterator into j. The erased members would otherwise
            // become fields: the time is not compared at all, and the step number is compared
            // separately in step_diffs.
            json rest = j;
            for (const char *key : {"type", "t", "step"}) rest.erase(key);
            flatten(rest, "", s.fields);
            out.steps.push_back(std::move(s));
        } else if (type == "event" && j.contains("kind") && j["kind"].is_string()) {
            Event e;
            e.t = t->get<double>();
            e.kind = j["kind"].get<std::string>();
            e.text =
                j.contains("text") && j["text"].is_string() ? j["text"].get<std::string>() : "";
            // Only the time is removed, so kind, text and any further members all take part in the
            // comparison. The library keeps object keys sorted, so the order of members in the
            // file does not matter.
            json rest = j;
            rest.erase("t");
            e.key = rest.dump();
            out.events.push_back(std::move(e));
        } else if (type == "frame") {
            continue;  // the picture model's statistics: not part of the comparison
        } else {
            *why = "line " + std::to_string(number) +
                   " is no metadata line (a step, an event or a frame)";
            return false;
        }
    }
    // A file without lines is accepted and yields no steps and no events.
    return true;
}

// A missing field reads as "-". No JSON value is written that way, so a field that only one side
// has always counts as different.
std::string value_of(const Step &s, const std::string &field) {
    const auto found = s.fields.find(field);
    return found == s.fields.end() ? "-" : found->second;
}

// Steps, pairwise: for each field, in how many steps it differs and from which on.
struct FieldDiff {
    // The count covers all pairs in which the field differs; the step number and the two values
    // below belong to the first such pair only.
    std::size_t count = 0;
    std::uint64_t first_step = 0;
    std::string first_a, first_b;
};
struct StepDiffs {
    std::map<std::string, FieldDiff> fields;
    std::optional<std::size_t> first;  // the first pair that differs (or the first unpaired)
    std::size_t paired = 0;
};

// Pairs the steps by their index, not by their step number, and gathers the differences that
// field_table and show_first_metadata_diff print.
StepDiffs step_diffs(const Metadata &a, const Metadata &b) {
    StepDiffs diffs;
    auto &fields = diffs.fields;
    auto &first_step = diffs.first;
    // Steps beyond the shorter list enter no field's count; they show only through first.
    const std::size_t paired = diffs.paired = std::min(a.steps.size(), b.steps.size());
    for (std::size_t i = 0; i < paired; ++i) {
        const Step &sa = a.steps[i], &sb = b.steps[i];
        // The union of both sides' field names: all of A's, then those that only B has, so no name
        // is compared twice.
        std::vector<std::string> keys;
        for (const auto &[k, v] : sa.fields) keys.push_back(k);
        for (const auto &[k, v] : sb.fields)
            if (sa.fields.count(k) == 0) keys.push_back(k);
        // Unequal step numbers make the pair differ even when all its fields agree; such a pair
        // adds no row to the field table.
        bool differs = sa.step != sb.step;
        for (const std::string &k : keys) {
            const std::string va = value_of(sa, k), vb = value_of(sb, k);
            if (va == vb) continue;
            differs = true;
            FieldDiff &d = fields[k];
            // On the first difference the whole entry is set, count 1 included; later ones only
            // raise the count. The step number kept is A's.
            if (d.count++ == 0) d = {1, sa.step, va, vb};
        }
        // This is the index of the pair, not a step number; the caller uses it to index both
        // lists.
        if (differs && !first_step) first_step = i;
    }
    // With 10 steps against 12 and no earlier difference, first becomes 10, the index of the first
    // step without a partner.
    if (!first_step && a.steps.size() != b.steps.size()) first_step = paired;
    return diffs;
}

// The table of the fields that differ, the earliest first.
void field_table(const StepDiffs &d, std::ostream &out) {
    // Runs can differ without any field doing so, in their length or in events, and then not even
    // the heading is printed.
    if (d.fields.empty()) return;
    out << "  " << pad("field", 24) << pad("steps", 14) << pad("from step", 11) << pad("A", 16)
        << "B\n";
    // Copied out of the map to be sorted by first step. The map's order is alphabetical and the
    // sort is stable, so fields that begin to differ at the same step stay in alphabetical order.
    std::vector<std::pair<std::string, FieldDiff>> rows(d.fields.begin(), d.fields.end());
    std::stable_sort(rows.begin(), rows.end(), [](const auto &x, const auto &y) {
        return x.second.first_step < y.second.first_step;
    });
    for (std::size_t r = 0; r < rows.size() && r < kRows; ++r)
        out << "  " << pad(rows[r].first, 24)
            << pad(std::to_string(rows[r].second.count) + " of " + std::to_string(d.paired), 14)
            << pad(std::to_string(rows[r].second.first_step), 11) << pad(rows[r].second.first_a, 16)
            << rows[r].second.first_b << "\n";
    if (rows.size() > kRows) out << "  (and " << rows.size() - kRows << " fields more)\n";
}

// Events further apart than this, in seconds, differ (--time-tolerance).
double g_time_tolerance = 0;

// The first event where the two runs differ, if any: in what it says or in its time (the shorter
// list's end counts).
std::optional<std::size_t> first_event_diff(const Metadata &a, const Metadata &b) {
    std::optional<std::size_t> first_event;
    const std::size_t events = std::min(a.events.size(), b.events.size());
    // The extra 1e-9 absorbs rounding: 0.4 - 0.3 comes out slightly above 0.1 in doubles, and must
    // still pass with a tolerance of 0.1. The tolerance applies to the time only; the key has to
    // match exactly.
    for (std::size_t i = 0; i < events && !first_event; ++i)
        if (a.events[i].key != b.events[i].key ||
            std::abs(a.events[i].t - b.events[i].t) > g_time_tolerance + 1e-9)
            first_event = i;
    // If one list is the start of the other, the first extra event is the difference: 3 events
    // against 5 give index 3.
    if (!first_event && a.events.size() != b.events.size()) first_event = events;
    return first_event;
}

// The first difference: the event or the step, whichever came first in scenario time.
void show_first_metadata_diff(const Metadata &a, const Metadata &b, const StepDiffs &steps,
                              std::optional<std::size_t> first_event, std::ostream &out) {
    const std::optional<std::size_t> first_step = steps.first;
    const std::size_t paired = steps.paired;
    // A list that has ended answers infinity, so the smaller of the two times is that of the side
    // which still has an entry.
    const auto event_time = [](const Metadata &m, std::size_t i) {
        return i < m.events.size() ? m.events[i].t : std::numeric_limits<double>::infinity();
    };
    const auto step_time = [](const Metadata &m, std::size_t i) {
        return i < m.steps.size() ? m.steps[i].t : std::numeric_limits<double>::infinity();
    };
    // With no differing step this stays infinite, and the event wins the test below. For a pair
    // present on both sides the earlier of the two times counts.
    const double step_at = first_step
                               ? std::min(step_time(a, *first_step), step_time(b, *first_step))
                               : std::numeric_limits<double>::infinity();
    const double event_at = first_event
                                ? std::min(event_time(a, *first_event), event_time(b, *first_event))
                                : std::numeric_limits<double>::infinity();
    // When both fall on the same time the step is shown, since the event has to be strictly
    // earlier.
    if (first_event && event_at < step_at) {
        const std::size_t i = *first_event;
        out << "first difference: event " << i + 1;
        const auto show = [&](const char *side, const Metadata &m) {
            if (i < m.events.size())
                out << "  " << side << "  at " << fixed(m.events[i].t) << " s  " << m.events[i].kind
                    << ": " << m.events[i].text << "\n";
            else
                out << "  " << side << "  no more events\n";
        };
        out << "\n";
        show("A", a);
        show("B", b);
        return;
    }
    // Dereferencing is allowed here because the caller makes sure that a step or an event differs:
    // without a step step_at is infinite, and the event branch has already returned.
    const std::size_t i = *first_step;
    if (i >= paired) {
        // An index at or past paired comes from unequal lengths, so exactly one side has this
        // step.
        const Metadata &longer = a.steps.size() > b.steps.size() ? a : b;
        out << "first difference: step " << longer.steps[i].step << " at "
            << fixed(longer.steps[i].t) << " s is only in " << (&longer == &a ? "A" : "B") << "\n";
        return;
    }
    const Step &sa = a.steps[i], &sb = b.steps[i];
    out << "first difference: step " << sa.step << " at " << fixed(sa.t) << " s";
    // B's number and time are added when either is not A's. The time is only shown: on its own it
    // does not make two steps differ.
    if (sb.step != sa.step || sb.t != sa.t)
        out << " (B: step " << sb.step << " at " << fixed(sb.t) << " s)";
    out << "\n";
    // One limit for both loops: A's fields come first, then those only B has. The increment stands
    // after the test for a difference, so equal fields use up no rows.
    std::size_t shown = 0;
    for (const auto &[k, v] : sa.fields)
        if (value_of(sb, k) != v && shown++ < kRows)
            out << "  " << pad(k, 24) << "A " << pad(v, 16) << "B " << value_of(sb, k) << "\n";
    for (const auto &[k, v] : sb.fields)
        if (sa.fields.count(k) == 0 && shown++ < kRows)
            out << "  " << pad(k, 24) << "A " << pad("-", 16) << "B " << v << "\n";
}

// Counts: step lines, events of each kind, and the loads with their results.
void metadata_counts(const Metadata &a, const Metadata &b, std::ostream &out) {
    // A name that only one side has starts with zero on the other, because the map creates the
    // pair zeroed. The "events: " and "load: " prefixes keep kinds and load texts from sharing a
    // row.
    std::map<std::string, std::pair<std::size_t, std::size_t>> counts;
    counts["step lines"] = {a.steps.size(), b.steps.size()};
    const auto count_events = [&](const Metadata &m, bool first) {
        for (const Event &e : m.events) {
            auto &c = counts["events: " + e.kind];
            (first ? c.first : c.second) += 1;
            // A load is counted twice, once under its kind and once under its text. Two runs with
            // equally many loads but other results therefore still show a row.
            if (e.kind == "load") {
                auto &l = counts["load: " + e.text];
                (first ? l.first : l.second) += 1;
            }
        }
    };
    count_events(a, true);
    count_events(b, false);
    out << "  " << pad("count", 48) << pad("A", 8) << "B\n";
    // Rows with equal counts are left out, except the step lines, which are always printed.
    for (const auto &[name, c] : counts)
        if (c.first != c.second || name == "step lines")
            out << "  " << pad(name, 48) << pad(std::to_string(c.first), 8) << c.second << "\n";
}

// Returns whether the runs are the same. The verdict continues the heading line that compare_runs
// has begun and left open with ": ", so it must be the first thing written.
bool compare_metadata(const Metadata &a, const Metadata &b, std::ostream &out) {
    const StepDiffs steps = step_diffs(a, b);
    const std::optional<std::size_t> first_event = first_event_diff(a, b);
    if (!steps.first && !first_event) {
        out << "the same: " << a.steps.size() << " steps, " << a.events.size() << " events\n";
        return true;
    }
    out << "they differ\n";
    show_first_metadata_diff(a, b, steps, first_event, out);
    out << "what differs:\n";
    field_table(steps, out);
    metadata_counts(a, b, out);
    return false;
}

// ---- Recordings ----

struct Thread {
    // The two vectors below run in parallel: recorded[i] belongs to calls[i], or is null. Both
    // hold borrowed pointers, into the run and into the recording, which must outlive this object.
    std::string name;
    std::vector<const base::Call *> calls;
    std::vector<const base::Call *>
        recorded;  // each call as the recording has it, its records with it
};

// A call's result as compared: an address (GetSysInfo's) only as null or not, since it differs
// from run to run.
std::string result_of(const base::Call &c) { return readable_result(c.fn, c.result); }

std::string call_text(const base::Call &c) {
    std::string text = readable_call(c.fn, c.args) + " = " + result_of(c);
    if (!c.text.empty()) {
        // Trailing newlines and spaces are cut for display only; same_call compares the text as it
        // stands.
        std::string line = c.text;
        while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
        text += "  \"" + line + "\"";
    }
    return text;
}

// Where the records of two recorded calls differ, by field ("API_ISP_SetContrastCfg:
// u08Table[0] 161 → 94"): those the module handed in and, for a host call, those it filled for
// the host; "" when they are the same. Records holding addresses are not compared.
std::string records_differ(const base::Call &x, const base::Call &y) {
    // Records are matched by argument, direction and offset, and the first differing match ends
    // the search. A record of x without a match in y is passed over.
    for (const base::Bytes &a : x.records) {
        // Addresses differ between processes, so comparing those bytes would report a difference
        // in every pair of runs.
        if (a.direction == base::Direction::Result || record_holds_addresses(x.fn, a.arg)) continue;
        if (a.direction == base::Direction::Out && x.side != base::Side::Host)
            continue;  // the platform's answer
        for (const base::Bytes &b : y.records) {
            if (b.arg != a.arg || b.direction != a.direction || b.offset != a.offset) continue;
            const std::string differs = record_difference(x.fn, a.arg, a.offset, a.bytes, b.bytes);
            if (!differs.empty()) return x.fn + ": " + differs;
        }
    }
    return {};
}

// The calls x and y come from the runs; rx and ry are the same calls from the recordings, which
// bring the records. If either is null only function, arguments, result and text decide. The start
// time is not compared, so a call that merely comes later is still the same.
bool same_call(const base::Call &x, const base::Call &y, const base::Call *rx,
               const base::Call *ry) {
    return x.fn == y.fn && x.args == y.args && result_of(x) == result_of(y) && x.text == y.text &&
           (rx == nullptr || ry == nullptr || records_differ(*rx, *ry).empty());
}

// The platform calls of a recording in the order its run has them.
std::vector<const base::Call *> platform_in_sequence(const recording::Recording &r) {
    // The pointers refer to the recording's own calls, so the recording must stay alive and
    // unchanged while they are used. The sort is stable: calls with an equal begin keep their
    // order in the recording.
    std::vector<const base::Call *> calls;
    for (const base::Call &c : r.calls)
        if (c.side == base::Side::Platform) calls.push_back(&c);
    std::stable_sort(calls.begin(), calls.end(),
                     [](const auto *x, const auto *y) { return x->begin < y->begin; });
    return calls;
}

// Groups a run's platform calls by thread name. Thread ids are used only within one recording; the
// name is what pairs a thread of A with one of B.
std::map<std::string, Thread> threads_of(const base::Run &run,
                                         const recording::Recording &recording) {
    std::map<std::string, Thread> threads;
    std::map<std::uint32_t, std::string> names;
    for (const base::ThreadInfo &t : run.threads) names[t.id] = t.name;
    // The i-th call here is taken to be the i-th call of the run. This holds only while both lists
    // have the same order and the same selection, so a change to one ordering needs the same
    // change in the other.
    const std::vector<const base::Call *> recorded = platform_in_sequence(recording);
    for (std::size_t i = 0; i < run.calls.size(); ++i) {
        const base::Call &c = run.calls[i];
        Thread &t = threads[names[c.thread]];
        t.name = names[c.thread];
        t.calls.push_back(&c);
        // Keeps recorded as long as calls: a run's call without a counterpart gets a null, and its
        // records are then not compared.
        t.recorded.push_back(i < recorded.size() ? recorded[i] : nullptr);
    }
    return threads;
}

// Host calls of all threads go into one sequence by their begin, so they are compared across the
// whole run and not thread by thread.
std::vector<const base::Call *> host_calls(const recording::Recording &r) {
    std::vector<const base::Call *> calls;
    for (const base::Call &c : r.calls)
        if (c.side == base::Side::Host) calls.push_back(&c);
    std::stable_sort(calls.begin(), calls.end(),
                     [](const auto *x, const auto *y) { return x->begin < y->begin; });
    return calls;
}

// A host call as compared: its values, with "&" for an address (which differs from run to run:
// the records behind them are the calls' business) and no result for one that returns nothing.
std::string host_text(const base::Call &c) {
    const auto kinds = call_kinds().find(c.fn);
    const std::string k = kinds != call_kinds().end() ? kinds->second : "i:";
    // An address appears as "ptr" or "null", so a pointer that is set in one run and null in the
    // other still makes the texts differ.
    std::string text = readable_host_call(c.fn, {c.args.begin(), c.args.end()});
    // The letter 'v' marks a function without a result. A function missing from the table falls
    // back to "i:" and has its result shown.
    if (k[0] != 'v') text += " = " + readable_result(c.fn, c.result);
    return text;
}

// One thread's comparison: its calls in each recording and the first that differs.
struct ThreadDiff {
    std::string name;
    std::size_t calls_a = 0, calls_b = 0;
    // Index of the first differing call on this thread; empty when the thread's calls all agree.
    // at_us has a meaning only when this is set.
    std::optional<std::size_t> first;
    double at_us = 0;
};

// Each thread's first differing call, in the order the threads appear (A's first, then those only
// in B).
std::vector<ThreadDiff> thread_diffs(const std::vector<std::string> &names,
                                     const std::map<std::string, Thread> &ta,
                                     const std::map<std::string, Thread> &tb) {
    std::vector<ThreadDiff> diffs;
    // Stands for a thread that one side does not have. Being empty, it makes the other side's call
    // 0 the first difference.
    static const Thread kNone;
    for (const std::string &name : names) {
        const Thread &x = ta.count(name) != 0 ? ta.at(name) : kNone;
        const Thread &y = tb.count(name) != 0 ? tb.at(name) : kNone;
        ThreadDiff d{name, x.calls.size(), y.calls.size(), std::nullopt, 0};
        const std::size_t n = std::min(x.calls.size(), y.calls.size());
        for (std::size_t i = 0; i < n && !d.first; ++i)
            if (!same_call(*x.calls[i], *y.calls[i], x.recorded[i], y.recorded[i])) d.first = i;
        // The shared calls agree but one side goes on: 4 calls against 6 give index 4, the first
        // call only the longer side has.
        if (!d.first && x.calls.size() != y.calls.size()) d.first = n;
        if (d.first) {
            // At least one side has a call at this index, and longer is chosen to be such a side,
            // so the access is within bounds. When both have it, the earlier start is used.
            const Thread &longer = *d.first < x.calls.size() ? x : y;
            d.at_us = static_cast<double>(longer.calls[*d.first]->begin_us);
            if (*d.first < x.calls.size() && *d.first < y.calls.size())
                d.at_us = static_cast<double>(
                    std::min(x.calls[*d.first]->begin_us, y.calls[*d.first]->begin_us));
        }
        diffs.push_back(d);
    }
    return diffs;
}

// The earliest differing platform call, on its thread, and the first differing host call.
void show_first_recording_diff(const ThreadDiff *earliest, const std::map<std::string, Thread> &ta,
                               const std::map<std::string, Thread> &tb,
                               std::optional<std::size_t> first_host,
                               const std::vector<const base::Call *> &host_a,
                               const std::vector<const base::Call *> &host_b, std::ostream &out) {
    // Null when all platform calls agree and only the host calls or the events differ.
    if (earliest != nullptr) {
        const std::size_t i = *earliest->first;
        out << "first difference: " << earliest->name << ", its call " << i + 1 << " at "
            << fixed(earliest->at_us / 1e6, 6) << " s\n";
        for (const auto &[side, threads] : {std::pair{"A", &ta}, std::pair{"B", &tb}}) {
            const auto found = threads->find(earliest->name);
            if (found == threads->end() || i >= found->second.calls.size())
                out << "  " << side << "  no more calls on this thread\n";
            else
                out << "  " << side << "  " << call_text(*found->second.calls[i]) << "\n";
        }
        // The records are looked at only when both sides have this call and its recorded form. The
        // line is needed because the two texts above can be identical when nothing but a record's
        // bytes differs.
        const auto fa = ta.find(earliest->name), fb = tb.find(earliest->name);
        if (fa != ta.end() && fb != tb.end() && i < fa->second.recorded.size() &&
            i < fb->second.recorded.size() && fa->second.recorded[i] != nullptr &&
            fb->second.recorded[i] != nullptr)
            if (const std::string differs =
                    records_differ(*fa->second.recorded[i], *fb->second.recorded[i]);
                !differs.empty())
                out << "  its record differs  " << differs << "\n";
    }
    // Printed in addition to the platform call, as host calls form a sequence of their own. Its
    // number starts at 1, like the others in the report.
    if (first_host) {
        const std::size_t i = *first_host;
        out << "first differing host call: " << i + 1 << "\n";
        out << "  A  " << (i < host_a.size() ? host_text(*host_a[i]) : "no more host calls")
            << "\n";
        out << "  B  " << (i < host_b.size() ? host_text(*host_b[i]) : "no more host calls")
            << "\n";
        // Without a call on both sides there is no pair of records to compare.
        if (i < host_a.size() && i < host_b.size())
            if (const std::string differs = records_differ(*host_a[i], *host_b[i]);
                !differs.empty())
                out << "  its record differs  " << differs << "\n";
    }
}

// Calls per function, and the loads with their results, where the counts differ.
void recording_counts(const recording::Recording &a, const recording::Recording &b,
                      const base::Run &run_a, const base::Run &run_b, std::size_t hosts_a,
                      std::size_t hosts_b, std::ostream &out) {
    std::map<std::string, std::pair<std::size_t, std::size_t>> counts;
    const auto count = [&](const base::Run &run, bool first) {
        for (const base::Call &c : run.calls) {
            (first ? counts[c.fn].first : counts[c.fn].second) += 1;
            // A loader call counts under its function and again under its result, so equally many
            // calls with other outcomes still show. A result of 0 is a load that succeeded.
            if (base::is_loader(c.fn)) {
                auto &l = counts["load: " + c.fn + (c.result == 0 ? " loaded" : " failed")];
                (first ? l.first : l.second) += 1;
            }
        }
    };
    count(run_a, true);
    count(run_b, false);
    counts["host calls"] = {hosts_a, hosts_b};
    // Both causes of dropped records are added together. A difference here means that the
    // recordings do not hold equally complete accounts of their runs.
    counts["dropped"] = {a.dropped_ring_full + a.dropped_size_cap,
                         b.dropped_ring_full + b.dropped_size_cap};
    std::size_t rows = 0, more = 0;
    out << "  " << pad("count", 44) << pad("A", 10) << "B\n";
    for (const auto &[name, c] : counts) {
        if (c.first == c.second) continue;
        // rows goes up for each differing count, shown or not, so zero at the end means that all
        // agree. With 15 differing counts 12 are printed and the last line says 3 more.
        if (rows++ < kRows)
            out << "  " << pad(name, 44) << pad(std::to_string(c.first), 10) << c.second << "\n";
        else
            ++more;
    }
    if (rows == 0) out << "  (every count the same)\n";
    if (more != 0) out << "  (and " << more << " counts more)\n";
}

// The camera's state as the calls tell it, one sample a second as in the metadata.
void recording_state_table(const recording::Recording &a, const recording::Recording &b,
                           std::ostream &out) {
    // Each recording is written as metadata lines and read back, so that the state goes through
    // the same step_diffs and field_table as two metadata files do.
    Metadata ma, mb;
    std::string why;
    for (const auto &[recording, m] : {std::pair{&a, &ma}, std::pair{&b, &mb}}) {
        std::ostringstream lines;
        trace::write_metadata_jsonl(lines, recording::run_of_recording(*recording, 50));
        const std::string text = lines.str();
        read_metadata({text.begin(), text.end()}, *m, &why);
    }
    // Prints nothing when no field of the state differs. Only the steps are used; the events were
    // compared from the runs themselves.
    field_table(step_diffs(ma, mb), out);
}

// The first of the runs' events (loads, resets, bursts of failed steps, the host's calls) that
// differs in what it says or in its time, and when.
struct EventDiff {
    // Can equal the length of the shorter list, in which case only one run has an event here.
    std::size_t index = 0;
    double at_us = 0;
};
std::optional<EventDiff> first_run_event_diff(const base::Run &a, const base::Run &b) {
    const std::size_t n = std::min(a.events.size(), b.events.size());
    // Kind and text have to match exactly; only the time has a tolerance, converted to
    // microseconds. A tolerance of 0.01 s gives a limit of 10000.5, the half leaving room for
    // rounding in the product.
    for (std::size_t i = 0; i < n; ++i) {
        const base::RunEvent &x = a.events[i], &y = b.events[i];
        if (x.kind != y.kind || x.text != y.text ||
            std::abs(static_cast<double>(x.t_us - y.t_us)) > g_time_tolerance * 1e6 + 0.5)
            return EventDiff{i, static_cast<double>(std::min(x.t_us, y.t_us))};
    }
    if (a.events.size() == b.events.size()) return std::nullopt;
    // The lengths differ here, so the longer run has an event at index n and the access is valid.
    const base::Run &longer = a.events.size() > n ? a : b;
    return EventDiff{n, static_cast<double>(longer.events[n].t_us)};
}

void show_event_diff(const base::Run &a, const base::Run &b, const EventDiff &d,
                     std::ostream &out) {
    out << "first difference: event " << d.index + 1 << " at " << fixed(d.at_us / 1e6, 6) << " s\n";
    for (const auto &[side, run] : {std::pair{"A", &a}, std::pair{"B", &b}}) {
        // One of the two runs may have ended before this index; its line then says so.
        if (d.index < run->events.size()) {
            const base::RunEvent &e = run->events[d.index];
            out << "  " << side << "  at " << fixed(static_cast<double>(e.t_us) / 1e6, 6) << " s  "
                << base::event_kind_name(e.kind) << ": " << e.text << "\n";
        } else {
            out << "  " << side << "  no more events\n";
        }
    }
}

// Compares in three ways: platform calls per thread, host calls in one sequence, and the runs'
// events. All three must agree for the result to be true. Like compare_metadata, it starts by
// finishing the heading line.
bool compare_recordings(const recording::Recording &a, const recording::Recording &b,
                        std::ostream &out) {
    const base::Run run_a = recording::run_of_recording(a, 0),
                    run_b = recording::run_of_recording(b, 0);
    // ta and tb hold pointers into the runs and the recordings, so run_a and run_b stay as locals
    // until the report is written.
    const std::map<std::string, Thread> ta = threads_of(run_a, a), tb = threads_of(run_b, b);
    std::vector<std::string> names;
    for (const base::ThreadInfo &t : run_a.threads) names.push_back(t.name);
    for (const base::ThreadInfo &t : run_b.threads)
        if (ta.count(t.name) == 0) names.push_back(t.name);

    // The first difference is the earliest of the threads' first differing calls.
    const std::vector<ThreadDiff> diffs = thread_diffs(names, ta, tb);
    // Points into diffs, which must not change after this. On equal times the strict comparison
    // keeps the thread that comes first in names.
    const ThreadDiff *earliest = nullptr;
    for (const ThreadDiff &d : diffs)
        if (d.first && (earliest == nullptr || d.at_us < earliest->at_us)) earliest = &d;
    const auto host_a = host_calls(a), host_b = host_calls(b);
    std::optional<std::size_t> first_host;
    // The texts cover function, arguments and result; the records are compared as well, since a
    // host call can match in its text and differ only in the bytes behind a pointer.
    for (std::size_t i = 0; i < std::min(host_a.size(), host_b.size()) && !first_host; ++i)
        if (host_text(*host_a[i]) != host_text(*host_b[i]) ||
            !records_differ(*host_a[i], *host_b[i]).empty())
            first_host = i;
    // As for the threads, the end of the shorter list counts as the first difference.
    if (!first_host && host_a.size() != host_b.size())
        first_host = std::min(host_a.size(), host_b.size());

    const std::optional<EventDiff> first_event = first_run_event_diff(run_a, run_b);

    // Times of calls play no part in this verdict. Two recordings with the same calls at other
    // moments are the same as long as their events stay within the tolerance.
    if (earliest == nullptr && !first_host && !first_event) {
        out << "the same: " << run_a.calls.size() << " platform calls on " << names.size()
            << " threads, " << host_a.size() << " host calls, " << run_a.events.size()
            << " events\n";
        return true;
    }
    out << "they differ\n";
    // The earliest difference of any kind first: an event (or its time) before any differing call.
    double call_at =
        earliest != nullptr ? earliest->at_us : std::numeric_limits<double>::infinity();
    // Both sides are asked, as the list of one may have ended at this index and otherwise either
    // call may have started first.
    if (first_host && *first_host < host_a.size())
        call_at = std::min(call_at, host_a[*first_host]->begin_us);
    if (first_host && *first_host < host_b.size())
        call_at = std::min(call_at, host_b[*first_host]->begin_us);
    // The event is shown only when strictly earlier than the first differing call. The differing
    // calls follow in either case.
    if (first_event && first_event->at_us < call_at)
        show_event_diff(run_a, run_b, *first_event, out);
    show_first_recording_diff(earliest, ta, tb, first_host, host_a, host_b, out);
    out << "what differs:\n";
    out << "  " << pad("thread", 44) << pad("calls A", 10) << pad("calls B", 10)
        << "first differing call\n";
    // Each thread gets a row, with "-" for one whose calls all agree. The call number is the index
    // plus one, to match the number in the first difference above.
    for (const ThreadDiff &d : diffs)
        out << "  " << pad(d.name, 44) << pad(std::to_string(d.calls_a), 10)
            << pad(std::to_string(d.calls_b), 10)
            << (d.first ? std::to_string(*d.first + 1) + " at " + fixed(d.at_us / 1e6) + " s"
                        : std::string("-"))
            << "\n";
    recording_counts(a, b, run_a, run_b, host_a.size(), host_b.size(), out);
    recording_state_table(a, b, out);
    return false;
}

// Chosen by the file's first bytes in read_input; two files can only be compared when they are of
// the same kind.
enum class Kind { Recording, Metadata };

// Reads one of the two files; false with *why when it is none of either kind.
bool read_input(const std::string &path, Kind *kind, std::vector<unsigned char> *bytes,
                std::string *why) {
    support::ReadProblem problem;
    // One size limit serves both kinds, because the kind is known only after the bytes have been
    // read.
    if (!support::read_file(path, kMaxMetadataBytes, bytes, &problem)) {
        *why = problem.text();
        return false;
    }
    *kind = bytes->size() >= sizeof recording::kMagic &&
                    std::memcmp(bytes->data(), recording::kMagic, sizeof recording::kMagic) == 0
                ? Kind::Recording
                : Kind::Metadata;
    // Only the leading magic decides: any other content, a file shorter than the magic included,
    // counts as metadata, and its lines are checked later by read_metadata. The size is tested
    // first so that memcmp does not read past a short file.
    return true;
}

// Both recordings' metadata in one file: A's lines, then B's, each marked with its side.
std::string both_metadata(const recording::Recording &a, const recording::Recording &b,
                          std::uint64_t every) {
    // The side is put in as the first member by replacing the opening brace: {"t":1} becomes
    // {"run":"A","t":1}. An empty object, two characters long, gets no comma, which would
    // otherwise make the line invalid JSON.
    std::string text;
    for (const auto &[side, r] : {std::pair{"A", &a}, std::pair{"B", &b}}) {
        std::ostringstream lines;
        trace::write_metadata_jsonl(lines, recording::run_of_recording(*r, every));
        std::istringstream in(lines.str());
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] == '{')
                text += std::string("{\"run\":\"") + side + "\"" + (line.size() > 2 ? "," : "") +
                        line.substr(1) + "\n";
    }
    return text;
}

}  // namespace

// Reads both files, checks that their kinds match, compares them and writes the report. The return
// value tells same, differing, an unusable input and a failed output apart.
int compare_runs(const std::string &a, const std::string &b, std::FILE *err, double time_tolerance,
                 const std::string &metadata, std::uint64_t metadata_every) {
    // The event comparisons read the tolerance from this shared variable, so it must be set before
    // either of them runs.
    g_time_tolerance = time_tolerance;
    Kind kind_a{}, kind_b{};
    std::vector<unsigned char> bytes_a, bytes_b;
    std::string why;
    // The tuples hold addresses, so that read_input fills the locals above. The first file that
    // cannot be read ends the comparison.
    for (const auto &[path, kind, bytes] :
         {std::tuple{&a, &kind_a, &bytes_a}, std::tuple{&b, &kind_b, &bytes_b}})
        if (!read_input(*path, kind, bytes, &why)) {
            std::fprintf(err, "ispctl-sim: --compare: %s cannot be read: %s\n", path->c_str(),
                         why.c_str());
            return kCompareBadFile;
        }
    const auto name = [](Kind k) { return k == Kind::Recording ? "a recording" : "metadata"; };
    if (kind_a != kind_b) {
        std::fprintf(err, "ispctl-sim: --compare: %s is %s, %s is %s: compare two of a kind\n",
                     a.c_str(), name(kind_a), b.c_str(), name(kind_b));
        return kCompareBadFile;
    }
    // The report is collected here and written at the very end, so a return on an error leaves no
    // partial report on standard output.
    std::ostringstream out;
    out << "Comparing " << a << " (A) and " << b << " (B), "
        << (kind_a == Kind::Recording ? "recordings" : "metadata") << ": ";
    bool same = false;
    if (kind_a == Kind::Recording) {
        const recording::Recording ra = recording::read_recording(bytes_a.data(), bytes_a.size());
        const recording::Recording rb = recording::read_recording(bytes_b.data(), bytes_b.size());
        // A recording can be valid and still hold no calls. It is refused too, with its own
        // wording, because two empty recordings would otherwise compare as the same.
        for (const auto &[path, r] : {std::pair{&a, &ra}, std::pair{&b, &rb}})
            if (!r->valid || r->calls.empty()) {
                std::fprintf(err, "ispctl-sim: --compare: %s is no readable recording: %s\n",
                             path->c_str(),
                             r->valid ? "it holds no whole record" : r->error.c_str());
                return kCompareBadFile;
            }
        // What a file holds beyond its last whole record is said, not passed over.
        for (const auto &[path, r] : {std::pair{&a, &ra}, std::pair{&b, &rb}})
            if (r->bytes_left != 0)
                out << "\n  " << *path << ": " << r->bytes_left
                    << " bytes after its last whole record (byte " << r->bytes_used << ") not read"
                    << (r->error.empty() ? std::string() : ": " + r->error);
        // The notes above begin with a newline and end without one; this puts the verdict on a
        // line of its own. Without notes it stays on the heading line.
        if (ra.bytes_left != 0 || rb.bytes_left != 0) out << "\n";
        same = compare_recordings(ra, rb, out);
        // Written after the comparison but before the report. If this fails the report is not
        // printed, and the exit code tells of the failed output and not of the comparison.
        if (!metadata.empty() &&
            !support::write_file(metadata, both_metadata(ra, rb, metadata_every), &why)) {
            std::fprintf(err, "ispctl-sim: cannot write %s: %s\n", metadata.c_str(), why.c_str());
            return kExitOutputFailed;
        }
    } else {
        // The metadata output is derived from recordings, so asking for it with two metadata files
        // is refused before they are parsed.
        if (!metadata.empty()) {
            std::fprintf(err, "ispctl-sim: --compare: --metadata: %s and %s are metadata already\n",
                         a.c_str(), b.c_str());
            return kCompareBadFile;
        }
        Metadata ma, mb;
        for (const auto &[path, bytes, m] :
             {std::tuple{&a, &bytes_a, &ma}, std::tuple{&b, &bytes_b, &mb}})
            if (!read_metadata(*bytes, *m, &why)) {
                std::fprintf(err,
                             "ispctl-sim: --compare: %s is neither a recording nor metadata: %s\n",
                             path->c_str(), why.c_str());
                return kCompareBadFile;
            }
        same = compare_metadata(ma, mb, out);
    }
    std::string failure;
    // With "-" the metadata has gone to standard output, so the report goes to err; mixed in, it
    // would break up the JSON lines for whoever reads them.
    if (metadata == "-") {
        std::fputs(out.str().c_str(), err);
    } else if (!support::write_file("-", out.str(), &failure)) {
        std::fprintf(err, "ispctl-sim: cannot write standard output: %s\n", failure.c_str());
        return kExitOutputFailed;
    }
    return same ? kCompareSame : kCompareDiffer;
}

}  // namespace ispctl::vcam
