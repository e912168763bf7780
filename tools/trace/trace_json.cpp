// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The Chrome trace-event writer: complete events ("X") for calls and lock holds, instant events
// ("i") for the run's events, counter events ("C") for the samples, metadata ("M") for names.
// The many events (calls, lock holds, counters) are written as text straight into a buffer; the
// few others through the JSON library.
#include "tools/trace/trace_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

namespace ispctl::trace {
namespace {

using json = nlohmann::ordered_json;

constexpr int kPid = 1;

// The lock's holds, from the table's facts: an ISP step (a kStep call) holds the lock through the
// run loop's locked calls after it; any other locked call made off the run loop begins a hold
// that the locked calls after it made off the run loop continue (a block of register reads).
bool on_run_loop_only(const base::CallFacts &f) { return f.threads == base::kOnRun; }
bool starts_hold(const std::string &fn) {
    const base::CallFacts *f = base::facts_of(fn);
    return f != nullptr && f->locked() && (f->has(base::kStep) || !on_run_loop_only(*f));
}
bool continues_hold(const std::string &fn, bool step) {
    const base::CallFacts *f = base::facts_of(fn);
    return f != nullptr && f->locked() && !f->has(base::kStep) && on_run_loop_only(*f) == step;
}

class Writer {
public:
    Writer(std::ostream &out, const base::Run &run, const TraceWindow &window)
        : out_(out), run_(run), window_(window) {
        buffer_.reserve(kFlushAt + 4096);
    }
    // Whether a span (or a moment: begin and end the same) on the run's clock is in the window.
    bool shows(std::int64_t begin_us, std::int64_t end_us) const {
        return window_.holds(ts(begin_us), ts(end_us));
    }
    ~Writer() { flush(); }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    void event(const json &e) {
        begin();
        buffer_ += e.dump(-1, ' ', false, json::error_handler_t::replace);
        end();
    }

    // An event written as text: begin(), the object's text through the appenders, end().
    void begin() {
        buffer_ += first_ ? "\n" : ",\n";
        first_ = false;
    }
    void end() {
        if (buffer_.size() >= kFlushAt) flush();
    }
    Writer &raw(const char *text) {
        buffer_ += text;
        return *this;
    }
    Writer &number(long long value) {
        char text[24];
        const auto done = std::to_chars(text, text + sizeof text, value);
        buffer_.append(text, done.ptr);
        return *this;
    }
    Writer &number(double value) {
        if (!std::isfinite(value)) return raw("null");  // as the JSON library writes them
        char text[32];
        const auto done = std::to_chars(text, text + sizeof text, value);
        buffer_.append(text, done.ptr);
        return *this;
    }
    // A JSON string: plain ASCII escaped here, anything else by the JSON library (which puts the
    // replacement character for bytes that are no UTF-8).
    Writer &string(const std::string &text) {
        const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
            return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x80 &&
                   c != '"' && c != '\\';
        });
        if (plain) {
            buffer_ += '"';
            buffer_ += text;
            buffer_ += '"';
        } else {
            buffer_ += json(text).dump(-1, ' ', false, json::error_handler_t::replace);
        }
        return *this;
    }
    void flush() {
        out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        buffer_.clear();
    }
    std::int64_t ts(std::int64_t us) const { return us - run_.origin_us; }

private:
    static constexpr std::size_t kFlushAt = std::size_t{1} << 20;
    std::ostream &out_;
    const base::Run &run_;
    const TraceWindow window_;
    std::string buffer_;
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
            const base::CallFacts *starter = base::facts_of(calls[i]->fn);
            const bool step = starter->has(base::kStep);
            LockHold hold{thread, base::whole_us(calls[i]->begin_us),
                          base::whole_us(calls[i]->end_us)};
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
        w.event({{"ph", "M"},
                 {"pid", kPid},
                 {"tid", t.id},
                 {"name", "thread_name"},
                 {"args", {{"name", t.name}}}});
        w.event({{"ph", "M"},
                 {"pid", kPid},
                 {"tid", t.id},
                 {"name", "thread_sort_index"},
                 {"args", {{"sort_index", order++}}}});
    }
    w.event({{"ph", "M"},
             {"pid", kPid},
             {"tid", kLockTrack},
             {"name", "thread_name"},
             {"args", {{"name", "gIspMutex (held, from the platform calls)"}}}});
    w.event({{"ph", "M"},
             {"pid", kPid},
             {"tid", kLockTrack},
             {"name", "thread_sort_index"},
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
        const bool is_step = c.fn == "API_ISP_Run";
        const std::int64_t begin = base::whole_us(c.begin_us);
        const std::int64_t end = c.returned ? base::whole_us(c.end_us) : last;
        if (is_step) ++step;
        if (!w.shows(begin, end)) continue;
        w.begin();
        w.raw("{\"ph\":\"X\",\"pid\":").number(static_cast<long long>(kPid)).raw(",\"tid\":");
        w.number(static_cast<long long>(c.thread)).raw(",\"name\":").string(c.fn);
        w.raw(is_step ? ",\"cat\":\"isp step\",\"ts\":" : ",\"cat\":\"platform\",\"ts\":");
        w.number(static_cast<long long>(w.ts(begin))).raw(",\"dur\":");
        w.number(static_cast<long long>(std::max<std::int64_t>(0, end - begin)));
        w.raw(",\"args\":{\"result\":").number(c.result);
        if (!c.args.empty()) {
            w.raw(",\"args\":[");
            for (std::size_t i = 0; i < c.args.size(); ++i)
                w.raw(i == 0 ? "" : ",").number(c.args[i]);
            w.raw("]");
        }
        if (!c.text.empty()) w.raw(",\"text\":").string(c.text);
        if (c.injected) w.raw(",\"injected\":true");
        if (!c.returned) w.raw(",\"returned\":false");
        if (is_step) w.raw(",\"step\":").number(static_cast<long long>(step));
        w.raw("}}");
        w.end();
    }
    std::map<std::uint32_t, std::string> holders;
    for (const LockHold &h : lock_holds(run)) {
        if (!w.shows(h.begin_us, h.end_us)) continue;
        auto holder = holders.find(h.thread);
        if (holder == holders.end())
            holder = holders.emplace(h.thread, "held by " + thread_name(run, h.thread)).first;
        w.begin();
        w.raw("{\"ph\":\"X\",\"pid\":").number(static_cast<long long>(kPid)).raw(",\"tid\":");
        w.number(static_cast<long long>(kLockTrack)).raw(",\"name\":").string(holder->second);
        w.raw(",\"cat\":\"lock\",\"ts\":").number(static_cast<long long>(w.ts(h.begin_us)));
        w.raw(",\"dur\":").number(static_cast<long long>(h.end_us - h.begin_us));
        w.raw(",\"args\":{\"thread\":").number(static_cast<long long>(h.thread)).raw("}}");
        w.end();
    }
}

// The run's events: one that lasts (a host call, from its entry to its return) as a slice on its
// thread's track, any other as an instant there or across the process.
void write_events(Writer &w, const base::Run &run) {
    for (const base::RunEvent &e : run.events) {
        json args = {{"text", e.text}};
        if (!e.name.empty()) args["name"] = e.name;
        if (e.result) args["result"] = *e.result;
        if (!w.shows(e.t_us, e.end_us.value_or(e.t_us))) continue;
        const std::string kind = base::event_kind_name(e.kind);
        const std::string name = kind + ": " + (e.name.empty() ? e.text : e.name);
        if (e.end_us && e.thread != 0) {
            w.event({{"ph", "X"},
                     {"pid", kPid},
                     {"tid", e.thread},
                     {"name", name},
                     {"cat", kind},
                     {"ts", w.ts(e.t_us)},
                     {"dur", std::max<std::int64_t>(0, *e.end_us - e.t_us)},
                     {"args", args}});
            continue;
        }
        json ev = {{"ph", "i"},   {"pid", kPid},        {"name", name},
                   {"cat", kind}, {"ts", w.ts(e.t_us)}, {"args", args}};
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
    // One counter event: its name and its values, each a key (plain text) and a number.
    const auto counter = [&](const base::StepSample &s, const char *name,
                             std::initializer_list<std::pair<const char *, double>> values) {
        w.begin();
        w.raw("{\"ph\":\"C\",\"pid\":")
            .number(static_cast<long long>(kPid))
            .raw(",\"name\":\"")
            .raw(name);
        w.raw("\",\"ts\":").number(static_cast<long long>(w.ts(s.t_us))).raw(",\"args\":{");
        bool first = true;
        for (const auto &[key, value] : values) {
            w.raw(first ? "\"" : ",\"").raw(key).raw("\":").number(value);
            first = false;
        }
        w.raw("}}");
        w.end();
    };
    for (const base::StepSample &s : run.samples) {
        if (!w.shows(s.t_us, s.t_us)) continue;
        if (s.sensor_temperature)
            counter(s, "sensor temperature", {{"celsius", *s.sensor_temperature}});
        if (s.light) counter(s, "light", {{"level", *s.light}});
        if (s.sensor_gain && s.isp_gain)
            counter(s, "gain",
                    {{"sensor", *s.sensor_gain / 64.0},
                     {"isp", *s.isp_gain / 64.0},
                     {"light level (sensor x isp)", *s.sensor_gain / 64.0 * (*s.isp_gain / 64.0)}});
        if (s.luma_target)
            counter(s, "luma target", {{"target", static_cast<double>(*s.luma_target)}});
    }
}

}  // namespace

void write_trace_json(std::ostream &out, const base::Run &run, const TraceWindow &window) {
    Writer w(out, run, window);
    out << "{\"displayTimeUnit\":\"ms\",\"traceEvents\":[";
    w.event({{"ph", "M"},
             {"pid", kPid},
             {"name", "process_name"},
             {"args", {{"name", run.name.empty() ? std::string("ispctl") : run.name}}}});
    write_tracks(w, run);
    write_calls(w, run);
    write_events(w, run);
    write_counters(w, run);
    w.flush();
    out << "\n]}\n";
}

}  // namespace ispctl::trace
