// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The console's session.
#include "tools/ispctl-sim/serve/session.h"

#include <yaml-cpp/yaml.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/call_facts.h"
#include "sim/picture/adapter.h"
#include "sim/sim.h"
#include "tools/ispctl-sim/camera/camera.h"
#include "tools/ispctl-sim/camera/inside.h"
#include "tools/ispctl-sim/outputs/report_svg.h"

namespace ispctl::vcam::serve {
namespace {

using nlohmann::json;

// The page is sent the state at most this often while time runs (real nanoseconds), and the
// chart at most this often.
constexpr std::int64_t kPublishEveryNs = 40'000'000;
constexpr std::int64_t kChartEveryNs = 1'000'000'000;

// A steady clock, so that a change of the wall clock can neither hold back nor hurry the
// publications measured with it.
std::int64_t real_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The keys of a timeline event a control may carry: what the page turns, never a note, an
// expectation or a time of its own.
const char *const kControlKeys[] = {"set",          "scene", "resolution",    "loader_failure",
                                    "isp_failures", "sync",  "read_register", "platform_failure",
                                    "timing"};

// Six decimals keep a time to the microsecond, the unit in which time is held: 3.25 becomes
// "3.250000".
std::string time_text(double t) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", t);
    return text;
}

}  // namespace

Session::Session(std::string base_text, double speed, const std::atomic<bool> *interrupt)
    : base_text_(std::move(base_text)), interrupt_(interrupt), speed_(speed) {}

// Checks the keys, has the scenario reader read the event, then queues it; take() gives it its
// time and hands it to the host. Only the queueing is done under the lock, so parsing does not
// keep the host waiting.
std::string Session::control(const std::string &json_body) {
    json body = json::parse(json_body, nullptr, false);
    // With the false above, bad JSON gives a discarded value instead of an exception. An empty
    // object has to go too: the text built below puts a comma before the first key.
    if (body.is_discarded() || !body.is_object() || body.empty())
        return "a control is a JSON object of a timeline event's keys";
    for (const auto &[key, value] : body.items()) {
        bool known = false;
        for (const char *k : kControlKeys) known = known || key == k;
        if (!known)
            return "'" + key +
                   "' is not a control (a timeline event's keys but at, note and expect)";
    }
    // Read as the scenario reader reads an event, so that a saved session reads back the same.
    const std::string flow = body.dump();
    // The opening brace is replaced by one that carries a time: {"sync":1} becomes {"at": 0,
    // "sync":1}, which is valid as a YAML flow mapping. The 0 is a placeholder until take() sets
    // the time of the pass.
    const ReadResult read =
        read_scenario("timeline:\n  - {\"at\": 0, " + flow.substr(1) + "\n", "control");
    if (!read.scenario || read.scenario->timeline.size() != 1)
        return read.error.empty() ? "not one event" : read.error;
    std::lock_guard<std::mutex> lock(mutex_);
    if (over_) return "the run is over";
    if (pending_.size() >= kMaxPendingControls) return "too many controls waiting for the camera";
    Event e = read.scenario->timeline.front();
    e.note = flow;  // its text until the host applies it (the note is put back then)
    pending_.push_back(std::move(e));
    // Wakes a held quiet_moment(), which lets time go on while a control is waiting.
    resume_.notify_all();
    return {};
}

std::string Session::time_action(const std::string &action) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (action == "pause") {
        // A moment of 0 has always been reached, so time is held at the next quiet moment.
        // Clearing hold_pending_ drops a step or a run to the next event that was not yet begun.
        paused_ = true;
        hold_at_us_ = 0;
        hold_kind_ = Hold::None;
        hold_pending_ = false;
    } else if (action == "run") {
        paused_ = false;
    } else if (action == "step" || action == "next") {
        if (action == "next" && next_event_ < 0) return "no event left in the timeline";
        paused_ = true;
        hold_kind_ = action == "step" ? Hold::Step : Hold::NextEvent;
        // Only the wish is noted here. quiet_moment() works out where to hold, on the host's
        // thread, where the ISP step count and the time stand still.
        hold_pending_ = true;
    } else {
        return "'" + action + "' is not a time action (pause, run, step, next)";
    }
    resume_.notify_all();
    return {};
}

std::string Session::set_speed(double speed) {
    // Written as a negated list of equalities, so NaN is refused as well.
    if (!(speed == 0 || speed == 1 || speed == 10 || speed == 100))
        return "the speed is 1, 10, 100 or max";
    std::lock_guard<std::mutex> lock(mutex_);
    if (seek_to_ >= 0) {  // a seek goes at full speed; this is the pace after it
        speed_after_seek_ = speed == 0 ? kSpeedMax : speed;
        return {};
    }
    speed_ = speed == 0 ? kSpeedMax : speed;
    // The simulator takes 0 for full speed, while speed_ keeps kSpeedMax. Before the run has
    // started there is no pace to change, and speed_ alone remembers the choice.
    if (started_ && !over_) sim::set_pace(speed);
    return {};
}

std::string Session::save(std::string *why) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return merged_locked(true, why);
}

// The base scenario with every control turned merged into its timeline by time (a control after
// the base's events of its moment: the host applied it after them); up_to_now: only the events
// up to now, the duration now.
std::string Session::merged_locked(bool up_to_now, std::string *why) const {
    // Both lists are walked once, which relies on each being in time order. With base events at 1
    // and 5 and controls at 3 and 5, the result is 1, 3 (control), 5, 5 (control): the strict
    // comparison puts the base event first.
    try {
        YAML::Node root = YAML::Load(base_text_);
        YAML::Node timeline(YAML::NodeType::Sequence);
        std::vector<YAML::Node> added;
        for (const std::string &c : controls_) added.push_back(YAML::Load(c));
        std::size_t next = 0;
        if (const YAML::Node base = root["timeline"]) {
            for (const YAML::Node &e : base) {
                const double at = e["at"].as<double>();
                // Later base events are left out of a saved session; the controls not yet placed
                // are still added after the loop.
                if (up_to_now && at > now_) break;
                while (next < added.size() && added[next]["at"].as<double>() < at)
                    timeline.push_back(added[next++]);
                timeline.push_back(e);
            }
        }
        while (next < added.size()) timeline.push_back(added[next++]);
        root["timeline"] = timeline;
        if (up_to_now) {
            // The duration is kept above zero even when the session is saved at its very start.
            root["duration"] = time_text(std::max(now_, 0.001));
        } else if (root["duration"] && !added.empty() &&
                   root["duration"].as<double>() < added.back()["at"].as<double>()) {
            // A control turned after the scenario's own end would otherwise fall outside the run.
            // With a duration of 10 and a last control at 12, the new duration is 14.
            root["duration"] = time_text(added.back()["at"].as<double>() + 2);
        }
        YAML::Emitter out;
        out << root;
        std::string text =
            std::string("# Saved from the console of ispctl-sim: the session up to ") +
            time_text(now_) + " s, every control an event at its time.\n" + out.c_str() + "\n";
        // The text is read back before it is handed out, so a caller gets either a scenario the
        // reader accepts or an empty string with *why set.
        const ReadResult check = read_scenario(text, "session.yaml");
        if (!check.scenario) {
            *why = "the session does not read back as a scenario: " + check.error;
            return {};
        }
        return text;
    } catch (const YAML::Exception &e) {
        *why = std::string("the session cannot be written as a scenario: ") + e.what();
        return {};
    }
}

// The text is read before anything is changed, so a scenario that is refused leaves the run in
// progress as it was. A later load or seek replaces one still waiting in next_.
std::string Session::load(const std::string &yaml) {
    ReadResult read = read_scenario(yaml, "the scenario chosen");
    if (!read.scenario) return read.error;
    std::lock_guard<std::mutex> lock(mutex_);
    if (over_) return "the run is over";
    next_ = NextRun{yaml, std::move(*read.scenario), std::isinf(speed_) ? kSpeedMax : speed_};
    seek_to_ = -1;
    // The flag ends the run and the wake-up frees a hold on time; without it a paused run would
    // notice only at the end of its 50 ms wait.
    stop_.store(true);
    resume_.notify_all();
    return {};
}

std::string Session::seek(double t) {
    // The negated test refuses NaN too, and the upper bound keeps the time in microseconds, at
    // most 1e12, well within 64 bits.
    if (!(t >= 0) || t > 1e6) return "a seek is to a scenario time from 0 on";
    std::lock_guard<std::mutex> lock(mutex_);
    if (over_) return "the run is over";
    std::string why;
    // The whole timeline is taken, with what lies after t: the run can go on past the moment
    // sought, and controls turned later than t come again at their times.
    const std::string text = merged_locked(false, &why);
    if (text.empty()) return why;
    ReadResult read = read_scenario(text, "session.yaml");
    if (!read.scenario) return read.error;
    speed_after_seek_ = speed_;
    next_ = NextRun{text, std::move(*read.scenario), kSpeedMax};
    seek_to_ = t;
    stop_.store(true);
    resume_.notify_all();
    return {};
}

std::optional<Session::NextRun> Session::next_run() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!next_ || (interrupt_ != nullptr && interrupt_->load())) return std::nullopt;
    NextRun next = std::move(*next_);
    next_.reset();
    // The next run starts from its own text, with no control turned yet.
    base_text_ = next.text;
    // For a seek these controls are already events in next.text; kept here, they would be merged a
    // second time by the next save or seek.
    controls_.clear();
    pending_.clear();
    story_.clear();
    story_end_ = 0;
    last_switch_.clear();
    last_fault_.clear();
    started_ = false;
    now_ = 0;
    next_event_ = -1;
    // Lets go of the pointers into the run that has ended, which a publication would otherwise
    // follow.
    last_pass_ = LivePass{};
    ++run_;
    view_.picture.reset();
    view_.chart_svg.clear();
    // A seek starts out paused, with its hold in the future: quiet_moment() lets time run until it
    // gets there. Sought at 12.5 s, the hold is at 12500000 us. A loaded scenario has seek_to_ at
    // -1 and starts unpaused.
    paused_ = seek_to_ >= 0;
    hold_kind_ = Hold::NextEvent;  // the seek's moment, held as an event's would be
    hold_pending_ = false;
    hold_at_us_ = seek_to_ >= 0 ? static_cast<std::uint64_t>(std::llround(seek_to_ * 1e6)) : 0;
    speed_ = next.speed;
    // Left raised, the flag would end the new run at once. The watch in serve_camera() raises it
    // again if an interrupt has come in the meantime.
    stop_.store(false);
    return next;
}

// Returns a copy of the latest view, which is no newer than after_seq when the wait times out.
// Once the session is over it returns without waiting.
View Session::view(std::uint64_t after_seq, int timeout_ms) const {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [&] { return view_.seq > after_seq || over_; });
    return view_;
}

std::vector<std::string> Session::story_since(std::uint64_t from, std::uint64_t *first) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Lines are numbered from the start of the run, though only the last ones are kept. With 4500
    // told and 4000 kept, the oldest is number 500: a request from 100 starts at 500, and *first
    // tells the page of the gap.
    const std::uint64_t kept_from = story_end_ - story_.size();
    const std::uint64_t begin = std::max(from, kept_from);
    *first = begin;
    std::vector<std::string> lines;
    for (std::uint64_t i = begin; i < story_end_; ++i) lines.push_back(story_[i - kept_from]);
    return lines;
}

void Session::want_chart() {
    std::lock_guard<std::mutex> lock(mutex_);
    chart_wanted_ = true;
}

// Each opening must be matched by one closing, or the count stays up and the host goes on
// publishing for nobody.
void Session::watch(bool open) {
    std::lock_guard<std::mutex> lock(mutex_);
    watchers_ += open ? 1 : -1;
}

void Session::want_view() {
    std::lock_guard<std::mutex> lock(mutex_);
    view_wanted_ = true;
}

bool Session::over() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return over_;
}

void Session::started(std::uint64_t origin_us) {
    std::lock_guard<std::mutex> lock(mutex_);
    origin_us_ = origin_us;
    started_ = true;
}

// Called on the host's thread; blocking here is what holds virtual time. It returns at once when
// not paused, or when the moment to hold at has not been reached.
void Session::quiet_moment() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!paused_ || !started_) return;
    // Nothing moves while this runs: the moment and the ISP steps made are those of the whole call.
    const std::uint64_t now_us = sim::now_us() - origin_us_;
    const std::uint64_t steps = sim::with_state([](sim::State &st) { return st.run_steps; });
    bool shown = false;
    for (;;) {
        if (hold_pending_) {
            hold_pending_ = false;
            step_from_ = steps;
            // The next event's time is turned from seconds to microseconds. If none is left the -1
            // is raised to 0, which holds at once.
            hold_at_us_ =
                hold_kind_ == Hold::NextEvent
                    ? static_cast<std::uint64_t>(std::llround(std::max(next_event_, 0.0) * 1e6))
                    : 0;
        }
        // A step is held once the run loop has made one more ISP step; the next event once its
        // time has come; a pause at once. Time goes on to the host's next pass for a control
        // waiting for it, and is held again after it.
        const bool reached = hold_kind_ == Hold::Step ? steps > step_from_ : now_us >= hold_at_us_;
        if (!paused_ || !reached || !pending_.empty() || stop_.load() ||
            (interrupt_ != nullptr && interrupt_->load()))
            break;
        if (seek_to_ >= 0) {
            // A seek has reached its moment: held there, at the pace the page had.
            seek_to_ = -1;
            speed_ = speed_after_seek_;
            sim::set_pace(std::isinf(speed_) ? 0 : speed_);
        }
        held_ = true;
        if (!shown) {
            // The moment held, as the page shows it (the host's thread: nothing else moves).
            shown = true;
            now_ = static_cast<double>(now_us) / 1e6;
            LivePass pass = last_pass_;
            pass.t = now_;
            // publish() takes the same mutex, which is not recursive, so it must be released
            // around the call. The loop then starts over, since a request may have changed the
            // pause or queued a control meanwhile.
            lock.unlock();
            publish(pass, true);
            lock.lock();
            continue;
        }
        // The wait is bounded because the interrupt and the stop flag can be raised without a
        // notification.
        resume_.wait_for(lock, std::chrono::milliseconds(50));
    }
    held_ = false;
}

std::vector<Event> Session::take(double t) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ = t;
    // A run being ended takes no more controls; those waiting are dropped by next_run().
    if (stop_.load()) return {};
    std::vector<Event> events;
    for (Event &e : pending_) {
        std::string flow = e.note;
        e.note.clear();
        e.at = t;
        // The text kept for saving gets the same time as the event given to the host. At 3.25 s,
        // {"sync":1} is kept as {"at": 3.250000, "sync":1}.
        controls_.push_back("{\"at\": " + time_text(t) + ", " + flow.substr(1));
        events.push_back(std::move(e));
    }
    pending_.clear();
    if (!events.empty()) last_publish_ns_ = 0;  // shown at once
    return events;
}

// Decides under the lock and publishes outside it, as publish() locks for itself. A chart goes out
// only with a publication that is due; until then chart_wanted_ stays set.
void Session::after_pass(const LivePass &pass) {
    bool due = false, chart = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        last_pass_ = pass;
        now_ = pass.t;
        next_event_ = pass.next_event;
        const std::int64_t now = real_ns();
        due = (watchers_ > 0 || view_wanted_) && now - last_publish_ns_ >= kPublishEveryNs;
        if (due) view_wanted_ = false;
        chart = chart_wanted_ && now - last_chart_ns_ >= kChartEveryNs;
    }
    if (due) publish(pass, chart);
}

// On the host's thread: the state in force, the frame's state and (when asked) the chart.
void Session::publish(const LivePass &pass, bool chart) {
    // The simulator's state is copied and the chart drawn before the lock is taken, so requests
    // from the page are not held up by the slow part.
    const sim::State s = sim::state();
    json state;
    state["t"] = pass.t;
    state["next_event"] = pass.next_event;
    state["end"] = pass.scenario != nullptr ? pass.scenario->end_time() : 0;
    state["steps"] = s.run_steps;
    state["failures"] = s.run_failures;
    state["resets"] = sim::call_count("FH_VPSS_Reset");
    state["set_kind"] = s.hex_file_type;
    state["set_name"] = base::set_kind_name(s.hex_file_type);
    state["ae"] = {{"luma_target", s.ae_cfg.u08LumaRef},
                   {"luma", s.ae_luma},
                   {"integration", s.ae_info.u32Intt},
                   {"sensor_gain", s.ae_info.u32SensorGain / 64.0},
                   {"isp_gain", s.ae_info.u32IspGain / 64.0},
                   {"total_gain", s.ae_info.u32TotalGain}};
    state["wb"] = {{"mode", s.awb_cfg.u32Mode == 1 ? "automatic" : "manual"},
                   {"gains", {s.awb_gains[0], s.awb_gains[1], s.awb_gains[2]}}};
    state["scene"] = {{"light", s.scene_brightness},
                      {"kelvin", s.scene_kelvin},
                      {"sensor_temperature", s.sensor_temperature},
                      {"day_night", s.day_night_status},
                      {"ircut", s.ircut_value}};
    state["nr"] = {{"nr2d", s.nr2d.bNR2DEn != 0},
                   {"nr2d_strength", s.nr2d.u08Str},
                   {"nr3d", s.nr3d.bNR3DEn != 0},
                   {"nr3d_strength", s.nr3d.u08Str}};
    state["tone_curve"] = s.ltm.bLtmEn != 0;
    state["orientation"] = {{"mirror", s.mirror}, {"flip", s.flip}};
    json settings_now = json::object();
    for (const SettingInfo &info : settings())
        settings_now[info.key] = sim::sysinfo_u8(info.offset);
    state["settings"] = settings_now;
    json loads = json::array();
    for (const LoaderInfo &l : vcam::loaders()) {
        const auto count = [&](const std::map<std::string, int> *m) {
            if (m == nullptr) return 0;
            const auto it = m->find(l.name);
            return it == m->end() ? 0 : it->second;
        };
        const int ok = count(pass.loads_ok), failed = count(pass.loads_failed);
        // Loaders that have not run yet are left out of the list.
        if (ok != 0 || failed != 0)
            loads.push_back({{"loader", l.name}, {"set", l.set}, {"ok", ok}, {"failed", failed}});
    }
    state["loads"] = loads;
    std::string svg;
    if (chart && pass.inside != nullptr && pass.scenario != nullptr) {
        std::ostringstream out;
        write_report_svg(out, *pass.scenario, pass.inside->build_run(50));
        svg = out.str();
    }
    const sim::picture::IspSnapshot picture = sim::picture::current_snapshot();

    std::lock_guard<std::mutex> lock(mutex_);
    state["paused"] = paused_;
    state["held"] = held_;
    // JSON has no infinity, and the library would write null for it, so full speed goes out as a
    // word.
    state["speed"] = std::isinf(speed_) ? json("max") : json(speed_);
    state["story_end"] = story_end_;
    state["last_switch"] = last_switch_;
    state["last_fault"] = last_fault_;
    state["controls"] = controls_.size();
    state["over"] = over_;
    state["run"] = run_;
    state["seeking"] = seek_to_ >= 0;
    view_.run = run_;
    // Raised before the JSON is written, so that the number in the text and the one view()
    // compares are the same.
    ++view_.seq;
    state["seq"] = view_.seq;
    view_.state_json = state.dump();
    view_.picture = picture;
    view_.story_end = story_end_;
    if (chart) {
        view_.chart_svg = std::move(svg);
        view_.chart_seq = view_.seq;
        chart_wanted_ = false;
        last_chart_ns_ = real_ns();
    }
    last_publish_ns_ = real_ns();
    changed_.notify_all();
}

void Session::story(const std::string &line) {
    std::lock_guard<std::mutex> lock(mutex_);
    story_.push_back(line);
    // Dropping the oldest line leaves story_end_ alone, since it counts every line told;
    // story_since() needs the difference to number the lines.
    if (story_.size() > kStoryKept) story_.pop_front();
    ++story_end_;
    // "[   12.34] kind    text": the kind after the stamp.
    const std::string kind = line.size() > 19 ? line.substr(11, 8) : std::string();
    if (kind.rfind("switch", 0) == 0) last_switch_ = line;
    if (kind.rfind("fault", 0) == 0 || kind.rfind("isp", 0) == 0 || kind.rfind("reset", 0) == 0)
        last_fault_ = line;
}

void Session::ended() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The session is not over while another run is waiting, so streams stay open across a load or
    // a seek. An interrupt ends it even then.
    over_ = !next_ || (interrupt_ != nullptr && interrupt_->load());
    changed_.notify_all();
    resume_.notify_all();
}

}  // namespace ispctl::vcam::serve
