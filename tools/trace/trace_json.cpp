// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The Chrome trace-event writer: complete events ("X") for calls and lock holds, instant events
// ("i") for the run's events, counter events ("C") for the samples, metadata ("M") for names.
#include "tools/trace/trace_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

namespace ispctl::trace {
namespace {

using json = nlohmann::ordered_json;

constexpr int kPid = 1;

bool starts_hold(const std::string &fn) {
    return fn == "API_ISP_Run" || fn == "Sensor_Read" || fn == "Sensor_Write";
}
bool continues_hold(const std::string &fn, bool step) {
    if (fn == "Sensor_Read" || fn == "Sensor_Write") return !step;
    return step && (fn == "API_ISP_GetVIState" || fn == "API_ISP_CLEAN_CIRCLUAR_BUFF");
}

class Writer {
public:
    Writer(std::ostream &out, const base::Run &run) : out_(out), run_(run) {}

    void event(const json &e) {
        out_ << (first_ ? "\n" : ",\n")
             << e.dump(-1, ' ', false, json::error_handler_t::replace);
        first_ = false;
    }
    std::int64_t ts(std::int64_t us) const { return us - run_.origin_us; }

private:
    std::ostream &out_;
    const base::Run &run_;
    bool first_ = true;
};

std::string thread_name(const base::Run &run, std::uint32_t id) {
    for (const base::ThreadInfo &t : run.threads)
        if (t.id == id) return t.name;
    return "thread " + std::to_string(id);
}

}  // namespace

std::vector<LockHold> lock_holds(const base::Run &run) {
    std::map<std::uint32_t, std::vector<const base::Call *>> by_thread;
    for (const base::Call &c : run.calls) by_thread[c.thread].push_back(&c);
    std::vector<LockHold> holds;
    for (const auto &[thread, calls] : by_thread) {
        for (std::size_t i = 0; i < calls.size();) {
            if (!starts_hold(calls[i]->fn) || !calls[i]->returned) {
                ++i;
                continue;
            }
            const bool step = calls[i]->fn == "API_ISP_Run";
            LockHold hold{thread, base::whole_us(calls[i]->begin_us), base::whole_us(calls[i]->end_us)};
            std::size_t j = i + 1;
            while (j < calls.size() && calls[j]->returned && continues_hold(calls[j]->fn, step)) {
                hold.end_us = base::whole_us(calls[j]->end_us);
                ++j;
            }
            holds.push_back(hold);
            i = j;
        }
    }
    std::sort(holds.begin(), holds.end(),
              [](const LockHold &a, const LockHold &b) { return a.begin_us < b.begin_us; });
    return holds;
}

namespace {

// Tracks: the threads in the order given, then the lock.
void write_tracks(Writer &w, const base::Run &run) {
    int order = 0;
    for (const base::ThreadInfo &t : run.threads) {
        w.event({{"ph", "M"}, {"pid", kPid}, {"tid", t.id}, {"name", "thread_name"},
                 {"args", {{"name", t.name}}}});
        w.event({{"ph", "M"}, {"pid", kPid}, {"tid", t.id}, {"name", "thread_sort_index"},
                 {"args", {{"sort_index", order++}}}});
    }
    w.event({{"ph", "M"}, {"pid", kPid}, {"tid", kLockTrack}, {"name", "thread_name"},
             {"args", {{"name", "gIspMutex (held, from the platform calls)"}}}});
    w.event({{"ph", "M"}, {"pid", kPid}, {"tid", kLockTrack}, {"name", "thread_sort_index"},
             {"args", {{"sort_index", order++}}}});
}

// Each platform call as a span on its thread's track, a call that never returned ending with the
// trace; then the lock's holds on its own track.
void write_calls(Writer &w, const base::Run &run) {
    std::int64_t last = run.origin_us;
    for (const base::Call &c : run.calls)
        last = std::max({last, base::whole_us(c.begin_us), base::whole_us(c.end_us)});
    for (const base::StepSample &s : run.samples) last = std::max(last, s.t_us);
    for (const base::RunEvent &e : run.events) last = std::max(last, e.t_us);

    std::uint64_t step = 0;
    for (const base::Call &c : run.calls) {
        json args = {{"result", c.result}};
        if (!c.args.empty()) args["args"] = c.args;
        if (!c.text.empty()) args["text"] = c.text;
        if (c.injected) args["injected"] = true;
        if (!c.returned) args["returned"] = false;
        if (c.fn == "API_ISP_Run") args["step"] = ++step;
        const std::int64_t begin = base::whole_us(c.begin_us);
        const std::int64_t end = c.returned ? base::whole_us(c.end_us) : last;
        w.event({{"ph", "X"}, {"pid", kPid}, {"tid", c.thread}, {"name", c.fn},
                 {"cat", c.fn == "API_ISP_Run" ? "isp step" : "platform"}, {"ts", w.ts(begin)},
                 {"dur", std::max<std::int64_t>(0, end - begin)}, {"args", args}});
    }
    for (const LockHold &h : lock_holds(run)) {
        w.event({{"ph", "X"}, {"pid", kPid}, {"tid", kLockTrack},
                 {"name", "held by " + thread_name(run, h.thread)}, {"cat", "lock"},
                 {"ts", w.ts(h.begin_us)}, {"dur", h.end_us - h.begin_us},
                 {"args", {{"thread", h.thread}}}});
    }
}

// The run's events: one that lasts (a host call, from its entry to its return) as a slice on its
// thread's track, any other as an instant there or across the process.
void write_events(Writer &w, const base::Run &run) {
    for (const base::RunEvent &e : run.events) {
        json args = {{"text", e.text}};
        if (!e.name.empty()) args["name"] = e.name;
        if (e.result) args["result"] = *e.result;
        const std::string name = e.kind + ": " + (e.name.empty() ? e.text : e.name);
        if (e.end_us && e.thread != 0) {
            w.event({{"ph", "X"}, {"pid", kPid}, {"tid", e.thread}, {"name", name}, {"cat", e.kind},
                     {"ts", w.ts(e.t_us)}, {"dur", std::max<std::int64_t>(0, *e.end_us - e.t_us)}, {"args", args}});
            continue;
        }
        json ev = {{"ph", "i"}, {"pid", kPid}, {"name", name}, {"cat", e.kind}, {"ts", w.ts(e.t_us)}, {"args", args}};
        if (e.thread != 0) {
            ev["tid"] = e.thread;
            ev["s"] = "t";
        } else {
            ev["tid"] = 0;
            ev["s"] = "g";
        }
        w.event(ev);
    }
}

// Counters, one track per name.
void write_counters(Writer &w, const base::Run &run) {
    const auto counter = [&](const base::StepSample &s, const char *name, json values) {
        w.event({{"ph", "C"}, {"pid", kPid}, {"name", name}, {"ts", w.ts(s.t_us)}, {"args", values}});
    };
    for (const base::StepSample &s : run.samples) {
        if (s.sensor_temperature) counter(s, "sensor temperature", {{"celsius", *s.sensor_temperature}});
        if (s.light) counter(s, "light", {{"level", *s.light}});
        if (s.sensor_gain && s.isp_gain)
            counter(s, "gain", {{"sensor", *s.sensor_gain / 64.0}, {"isp", *s.isp_gain / 64.0},
                                {"light level (sensor x isp)", *s.sensor_gain / 64.0 * (*s.isp_gain / 64.0)}});
        if (s.luma_target) counter(s, "luma target", {{"target", *s.luma_target}});
    }
}

}  // namespace

void write_trace_json(std::ostream &out, const base::Run &run) {
    Writer w(out, run);
    out << "{\"displayTimeUnit\":\"ms\",\"traceEvents\":[";
    w.event({{"ph", "M"}, {"pid", kPid}, {"name", "process_name"},
             {"args", {{"name", run.name.empty() ? std::string("ispctl") : run.name}}}});
    write_tracks(w, run);
    write_calls(w, run);
    write_events(w, run);
    write_counters(w, run);
    out << "\n]}\n";
}

}  // namespace ispctl::trace
