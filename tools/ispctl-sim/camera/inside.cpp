// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The inside view of a run: platform faults from the scenario, the calls shown with -v, and the
// run record behind the checks, the trace, the metadata and the chart's markers.
#include "tools/ispctl-sim/camera/inside.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "sim/sensor.h"
#include "sim/sim.h"
#include "tools/ispctl-sim/camera/console.h"
#include "tools/trace/metadata_jsonl.h"
#include "tools/trace/trace_json.h"

namespace ispctl::vcam {
namespace {

// Gathers a record of one simulated run and turns it into console lines, check results and output
// files. Faults and the step observer go in before the module loads; started() then fixes the
// origin, and as the run goes on events, host calls and ISP step samples pile up in members,
// stamped from the simulator's journal clock. finish() merges them with the journal into one
// base::Run, from which the checks, JUnit, metadata and trace are made, and settles the exit
// status. Only the samples are under a mutex, so the other records rely on being used from one
// thread.
constexpr std::size_t kSampleCap = 1'000'000;  // beyond this many, only every 50th step is kept

// Signed, so that -1 can mark a moment that has not come, as event_us_ and end_us_ do.
std::int64_t now_us() { return static_cast<std::int64_t>(sim::detail::journal_clock_us()); }

// A negative count means without end. With times 2, after 3 and code -1 the text reads "<call>
// fails 2 calls after the next 3 (-1)"; with after 0 the middle part is left out.
std::string failure_text(const PlatformFailure &f) {
    return f.call + " fails " +
           (f.times < 0 ? std::string("on every call")
                        : std::to_string(f.times) + (f.times == 1 ? " call" : " calls")) +
           (f.after > 0 ? " after the next " + std::to_string(f.after) : std::string()) + " (" +
           std::to_string(f.code) + ")";
}

// The scenario counts the calls that still succeed, while sim::fail is given the position of the
// first one to fail: after 0 becomes 1, the very next call, and after 3 becomes 4.
void apply_failure(const PlatformFailure &f) { sim::fail(f.call, f.code, f.after + 1, f.times); }

}  // namespace

// Scenario and options are held by reference and must outlive this object. Each timeline event
// starts at -1, not played. The calling thread's number is taken here as the host's, and
// call_lines_ is built from it, so host_thread_ has to stay declared before call_lines_.
Inside::Inside(const Scenario &scenario, const Options &options)
    : scenario_(scenario),
      options_(options),
      host_thread_(sim::thread_number()),
      event_us_(scenario.timeline.size(), -1),
      call_lines_(host_thread_) {}

// The observer holds this object's address, so it must be gone before the members it writes to are
// destroyed.
Inside::~Inside() { sim::set_step_observer(nullptr); }

std::int64_t Inside::clock_us() { return now_us(); }

void Inside::before_load() {
    for (const PlatformFailure &f : scenario_.platform_failures) apply_failure(f);
    for (const CallTiming &t : scenario_.timing) sim::set_call_duration(t.call, t.us);
    sim::set_step_observer([this](const sim::State &s) {
        std::lock_guard<std::mutex> lock(samples_mutex_);
        // The cap thins the samples but does not stop them: once a million are held, steps 50,
        // 100, 150 and so on are still added, so a very long run keeps growing at a fiftieth of
        // the rate.
        if (samples_.size() >= kSampleCap && s.run_steps % 50 != 0) return;
        base::StepSample x;
        x.t_us = now_us();
        x.step = s.run_steps;
        x.light = s.scene_brightness;
        x.kelvin = s.scene_kelvin;
        x.sensor_temperature = s.sensor_temperature;
        x.day_night = s.day_night_status;
        x.ircut = s.ircut_value;
        x.exposure_lines = s.ae_info.u32Intt;
        x.sensor_gain = s.ae_info.u32SensorGain;
        x.isp_gain = s.ae_info.u32IspGain;
        x.total_gain = s.ae_info.u32TotalGain;
        x.luma_target = s.ae_cfg.u08LumaRef;
        x.wb_gains = std::array<std::uint32_t, 3>{s.awb_gains[0], s.awb_gains[1], s.awb_gains[2]};
        x.set_kind = s.hex_file_type;
        x.nr2d_strength = s.nr2d.u08Str;
        x.nr3d_strength = s.nr3d.u08Str;
        // One more than the final fields, for the temperature register appended after them.
        x.picture.reserve(final_fields().size() + 1);
        for (const std::string &field : final_fields())
            x.picture.emplace_back(field.c_str(), final_field(s, field));
        x.picture.emplace_back("temperature_register",
                               sim::temperature_register_value(s.sensor_temperature));
        samples_.push_back(std::move(x));
    });
}

// The faults were already set in before_load(), but their events are recorded only here, so that
// they fall at the origin and not before scenario time 0. The call lines get the same origin,
// which keeps their times in step with the run's.
void Inside::started() {
    origin_us_ = now_us();
    call_lines_.set_origin(origin_us_);
    for (const PlatformFailure &f : scenario_.platform_failures)
        fault_event(failure_text(f) + " (from the start)");
}

void Inside::fault_event(const std::string &text) {
    base::RunEvent e;
    e.t_us = now_us();
    e.kind = base::EventKind::Fault;
    e.text = text;
    events_.push_back(e);
}

void Inside::on_event(const Event &event, Console &console) {
    // The scenario's own events are timed for their expectations; a live session's are not among them.
    const std::vector<Event> &timeline = scenario_.timeline;
    // Finds out by address whether the event is an element of the scenario's timeline, so a copy
    // of one would not be recognised. std::less gives a total order even for pointers into
    // unrelated objects, where a plain < is unspecified; the subtraction below is valid only once
    // this test has passed.
    const bool own = !timeline.empty() && !std::less<const Event *>()(&event, timeline.data()) &&
                     std::less<const Event *>()(&event, timeline.data() + timeline.size());
    const std::int64_t t = now_us();
    if (own) {
        const auto index = static_cast<std::size_t>(&event - timeline.data());
        if (index < event_us_.size()) event_us_[index] = t;
    }
    // Everything one event causes shares the single time t, so the later stable sort keeps these
    // records in the order they are added here. Only user changes are tied to the host's thread;
    // the others carry thread 0.
    const auto add = [&](base::EventKind kind, std::string text) {
        base::RunEvent e;
        e.t_us = t;
        e.kind = kind;
        e.text = std::move(text);
        e.thread = kind == base::EventKind::User ? host_thread_ : 0;
        events_.push_back(e);
    };
    if (!event.note.empty()) add(base::EventKind::Note, event.note);
    if (!event.user.empty()) {
        // Before the camera makes the change: SysInfo still holds the old values.
        std::string text;
        std::vector<base::SettingChange> changes;
        for (const SettingValue &v : event.user) {
            const int old_value = sim::sysinfo_u8(v.setting->offset);
            text += (text.empty() ? "" : ", ") + std::string(v.setting->key) + " " +
                    std::to_string(old_value) + " -> " + std::to_string(v.value);
            changes.push_back({v.setting->key, old_value, v.value});
        }
        add(base::EventKind::User, text);
        // add() has just pushed the record, so back() is that one; no other event may be added in
        // between. The same holds where a name is set below.
        events_.back().changes = std::move(changes);
    }
    for (const SceneChange &c : event.scene) {
        char text[96];
        if (c.over > 0)
            std::snprintf(text, sizeof text, "%s -> %g over %g s", quantity_key(c.quantity), c.to,
                          c.over);
        else
            std::snprintf(text, sizeof text, "%s -> %g", quantity_key(c.quantity), c.to);
        add(base::EventKind::Scene, text);
    }
    if (event.day_night)
        add(base::EventKind::Scene, "day/night status " + std::to_string(*event.day_night));
    if (event.ircut)
        add(base::EventKind::Scene, std::string("IR-cut ") + (*event.ircut != 0 ? "on" : "off"));
    if (event.resolution) {
        add(base::EventKind::Camera, "capture resolution " +
                                         std::to_string((*event.resolution)[0]) + "x" +
                                         std::to_string((*event.resolution)[1]));
        events_.back().name = "resolution";  // the chart has a lane for these
    }
    for (const LoaderFailure &f : event.loader_failures)
        add(base::EventKind::Fault,
            f.loader + " fails " +
                (f.times < 0 ? std::string("for good") : std::to_string(f.times) + "x"));
    if (event.isp_failures) {
        add(base::EventKind::Fault, std::to_string(event.isp_failures->steps) + " ISP steps fail");
        events_.back().name = "isp_failures";  // the chart has a lane of its own for these
    }
    // Call durations and platform failures are the only parts of an event put into the simulator
    // here; the rest is just recorded. A changed duration leaves no event behind, and a failure's
    // "after" counts from this moment.
    for (const CallTiming &timing : event.timing) sim::set_call_duration(timing.call, timing.us);
    for (const PlatformFailure &f : event.platform_failures) {
        apply_failure(f);
        console.line("fault", failure_text(f));
        add(base::EventKind::Fault, failure_text(f));
    }
}

void Inside::init_result(int rc) {
    // init_ok_ starts out true, so a run in which this is never called counts as one whose Init
    // succeeded.
    init_ok_ = rc == 0;
    if (init_ok_) return;
    base::RunEvent e;
    e.t_us = now_us();
    e.kind = base::EventKind::Camera;
    e.name = "init_failed";
    e.text =
        "bring-up failed: Init returned " + std::to_string(rc) + "; the run ended through Exit";
    events_.push_back(e);
}

void Inside::poll(Console &console) { show_calls(console, false); }

void Inside::show_calls(Console &console, bool all) {
    if (options_.verbose) call_lines_.show(console, all);
}

void Inside::ended() { end_us_ = now_us(); }

// The journal's length now marks where the calls made up to Exit's return end. Until this is
// called the mark is the largest size_t, beyond any real index.
void Inside::exit_returned() { calls_before_exit_ = sim::journal_size(); }

// Builds a fresh record each time and changes no member, so it can also be called before the run
// has ended; the end is then the present moment. Samples are thinned by step number, not by
// position: 10 keeps steps 10, 20, 30, and 0 or 1 keeps all that were stored. Past the sample cap
// only multiples of 50 exist, so 7 would then leave only multiples of 350.
base::Run Inside::build_run(std::uint64_t samples_every) const {
    base::Run run;
    run.name = scenario_.name.empty() ? "ispctl-sim" : scenario_.name;
    run.origin_us = origin_us_;
    run.end_us = end_us_ >= 0 ? end_us_ : now_us();
    run.calls = sim::journal();
    run.threads = base::thread_roles(run.calls, host_thread_);
    {
        std::lock_guard<std::mutex> lock(samples_mutex_);
        for (const base::StepSample &s : samples_)
            if (samples_every <= 1 || s.step % samples_every == 0) run.samples.push_back(s);
    }
    run.events = events_;
    run.frames = frames_;
    // Events derived from the journal are appended after the recorded ones, and the stable sort
    // then puts a recorded event first where both have the same time.
    const std::vector<base::RunEvent> shown = base::call_events(run.calls);
    run.events.insert(run.events.end(), shown.begin(), shown.end());
    std::stable_sort(run.events.begin(), run.events.end(),
                     [](const base::RunEvent &a, const base::RunEvent &b) {
                         return a.t_us < b.t_us;
                     });
    return run;
}

// The run with each call the camera application made into the module as a slice of the host's
// track, from its entry to its return (the trace's view; the metadata keeps the run's events).
base::Run Inside::with_host_calls(const base::Run &run) const {
    // Works on a copy, so that the run kept for the chart and the metadata stays without these
    // slices. They are appended at the end, hence the second sort by time.
    base::Run traced = run;
    for (const base::Call &c : host_calls_) {
        base::RunEvent e;
        e.t_us = base::whole_us(c.begin_us);
        e.end_us = base::whole_us(c.end_us);
        e.kind = base::EventKind::Camera;
        e.text = c.fn;
        e.thread = c.thread;
        traced.events.push_back(std::move(e));
    }
    std::stable_sort(traced.events.begin(), traced.events.end(),
                     [](const base::RunEvent &a, const base::RunEvent &b) {
                         return a.t_us < b.t_us;
                     });
    return traced;
}

void Inside::frames_taken(const std::vector<FrameRecord> &frames) {
    // A second call replaces the frames instead of adding to them.
    frames_.clear();
    for (const FrameRecord &f : frames) {
        base::FrameSample s;
        // Frame times are scenario seconds, while the run uses the journal's clock: with an origin
        // of 1000000, a frame at 2.5 s lands at 3500000. started() must therefore have set the
        // origin first.
        s.t_us = origin_us_ + static_cast<std::int64_t>(std::llround(f.t * 1e6));
        s.why = f.why;
        s.mean_luma = f.stats.mean_luma;
        s.clipped = f.stats.clipped;
        s.chroma = f.stats.chroma;
        s.targets = f.stats.targets;
        s.mirrored = f.stats.mirrored;
        s.flipped = f.stats.flipped;
        static_assert(sizeof s.grey == sizeof f.stats.grey,
                      "one grey patch per patch of the chart");
        for (unsigned i = 0; i < s.grey.size(); ++i)
            for (int c = 0; c < 3; ++c) s.grey[i][c] = f.stats.grey[i][c];
        s.noise = f.stats.noise;
        frames_.push_back(std::move(s));
    }
    // Taken in time order; a moment's frame and a timed one may share a time.
    std::stable_sort(frames_.begin(), frames_.end(),
                     [](const base::FrameSample &a, const base::FrameSample &b) {
                         return a.t_us < b.t_us;
                     });
}

// The order matters: the remaining calls are shown, including those that never returned, then the
// run is built once and every output is drawn from it. The checks come before the files because
// the JUnit report carries their results.
int Inside::finish(Console &console, int status) {
    show_calls(console, true);
    run_ = build_run(1);
    const base::Run &run = run_;

    bool any_check = !scenario_.expect.empty();
    // An expectation on a single event is enough; without any, no table is printed and results
    // stays empty, which later counts as nothing failed.
    for (const Event &e : scenario_.timeline) any_check = any_check || !e.expect.empty();
    std::vector<CheckResult> results;
    if (any_check) {
        RunFacts facts;
        facts.run = &run;
        facts.final_state = sim::state();
        facts.event_us = event_us_;
        facts.calls_before_exit = calls_before_exit_;
        facts.end_us = now_us();
        facts.init_ok = init_ok_;
        facts.host_calls = host_calls_;
        results = check_expectations(scenario_, facts);
        console.plain(expectation_table(results, options_.scenario_file));
    }
    // Assigned even when nothing was checked, so that the caller's list never keeps old results.
    if (options_.checks != nullptr) *options_.checks = results;
    bool written = true;
    // In each of these outputs write_output stands to the left of &&, so a file is still attempted
    // after an earlier one has failed, and one failure is enough to leave written false.
    if (!options_.junit.empty())
        written = write_output(options_.junit, options_.err,
                               [&](std::ostream &out) {
                                   JUnitRun about;
                                   about.suite = run.name;
                                   about.file = options_.scenario_file;
                                   about.started = started_;
                                   // Real elapsed time since this object was constructed, not
                                   // scenario time.
                                   about.seconds =
                                       std::chrono::duration<double>(
                                           std::chrono::steady_clock::now() - started_real_)
                                           .count();
                                   about.status = status;
                                   about.properties = {{"scenario", options_.scenario_file},
                                                       {"module", options_.module_path}};
                                   write_junit(out, about, results);
                               }) &&
                  written;
    if (!options_.metadata.empty()) {
        base::Run every = run;
        every.samples.clear();
        // At least 1, since zero would make the remainder below a division by zero and a negative
        // value would turn into a huge unsigned one.
        const std::uint64_t n = static_cast<std::uint64_t>(std::max(1, options_.metadata_every));
        for (const base::StepSample &s : run.samples)
            if (s.step % n == 0) every.samples.push_back(s);
        written =
            write_output(options_.metadata, options_.err,
                         [&](std::ostream &out) { trace::write_metadata_jsonl(out, every); }) &&
            written;
    }
    if (!options_.trace.empty())
        written = write_output(options_.trace, options_.err,
                               [&](std::ostream &out) {
                                   trace::write_trace_json(out, with_host_calls(run),
                                                           options_.trace_window);
                               }) &&
                  written;

    const bool failed =
        std::any_of(results.begin(), results.end(), [](const CheckResult &r) { return !r.passed; });
    // The first reason that applies wins: an interruption, then a file that could not be written,
    // then a failed check. Only after those can a failed bring-up be turned into success, so an
    // expected Init failure does not hide another expectation that was missed.
    if (status == kExitInterrupted) return status;
    // A CI job must not pass without the files it asked for.
    if (!written) return kExitOutputFailed;
    if (failed) return kExitExpectationFailed;
    // A bring-up failure the scenario expected is the run's success.
    const bool init_failure_expected =
        std::any_of(scenario_.expect.begin(), scenario_.expect.end(), [](const Expectation &e) {
            return e.kind == Expectation::Kind::Init && !e.init_ok;
        });
    if (status == kExitInitFailed && init_failure_expected) return kExitOk;
    return status;
}

}  // namespace ispctl::vcam
