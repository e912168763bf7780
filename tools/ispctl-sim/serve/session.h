// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The console's session (--serve): the controls the page turns, queued as scenario events and
// applied by the host at its next pass; virtual time paused, stepped and paced; and what the run
// shows (the state in force, the frame, the chart, the story) published for the page. The HTTP
// threads call the public members; the host's thread calls those of Live.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/picture/snapshot.h"
#include "tools/ispctl-sim/camera/live.h"
#include "tools/ispctl-sim/scenario/scenario.h"

namespace ispctl::vcam::serve {

// One ISP step of the run loop, in microseconds of scenario time.
inline constexpr std::uint64_t kIspStepUs = 20000;
// Controls waiting for the host's next pass at most; a request beyond that is refused.
inline constexpr std::size_t kMaxPendingControls = 256;
// Story lines the session keeps for a page that connects late.
inline constexpr std::size_t kStoryKept = 4000;

// What the page sees: published by the host's thread, read by the HTTP threads.
struct View {
    std::uint64_t seq = 0;                             // grows with every publication
    std::string state_json;                            // the state in force, as JSON
    std::optional<sim::picture::IspSnapshot> picture;  // the frame's state (none before the run)
    std::uint64_t story_end = 0;                       // the number of story lines so far
    std::uint64_t run = 1;                             // the run they belong to
    std::string chart_svg;  // the timeline chart, when the page asked for one
    std::uint64_t chart_seq = 0;
};

class Session final : public Live {
public:
    // base_text: the scenario's YAML, as given (the built-in scenario's, without a file);
    // speed: the pace to start at (kSpeedMax: unpaced); interrupt: ends a pause too.
    Session(std::string base_text, double speed, const std::atomic<bool> *interrupt);
    // One more use of the session: a run begins (its text the one save() starts from).

    // ---- For the HTTP threads: each returns "" when done, else why the request is refused ----
    // A control: a timeline event's keys (set, scene, resolution, loader_failure, isp_failures,
    // sync, read_register, platform_failure, timing) as a JSON object; the event is read as the
    // scenario reader reads one, and applied at the host's next pass.
    std::string control(const std::string &json_body);
    // Time: "pause", "run", "step" (one ISP step), "next" (to the next timeline event).
    std::string time_action(const std::string &action);
    // Pace: 1, 10, 100 or 0 for max.
    std::string set_speed(double speed);
    // The session so far as a scenario: the base scenario's events up to now and every control
    // turned, each at its time, ending now. Empty with *why set when it cannot be made.
    std::string save(std::string *why) const;
    // Another run: a scenario chosen in the page (its YAML text), played from its start; or the
    // session so far played again from the start at full speed and held at scenario time t (a
    // seek). The run in progress is ended (its run's stop flag raised) and the next one begins.
    std::string load(const std::string &yaml);
    std::string seek(double t);

    // ---- For the program, between runs ----
    // The run to play next, once a run has ended: its scenario text, or nothing when the session
    // is over.
    struct NextRun {
        std::string text;
        Scenario scenario;
        double speed = 0;  // the pace to play it at (kSpeedMax: a seek's)
    };
    std::optional<NextRun> next_run();
    // The flag that ends the run in progress (raised for Ctrl-C too): the run's options.interrupt.
    std::atomic<bool> &stop_flag() { return stop_; }

    // The latest publication; waits up to timeout_ms for one newer than after_seq.
    View view(std::uint64_t after_seq, int timeout_ms) const;
    // Story lines [from, end) of those still kept, and the index of the first returned.
    std::vector<std::string> story_since(std::uint64_t from, std::uint64_t *first) const;
    // The page wants the chart; it is made at the host's next publication.
    void want_chart();
    // A live stream opens (true) or closes; the host publishes only while one is open, or after
    // a request asked for a view (want_view): a run with no page pays nothing for it.
    void watch(bool open);
    void want_view();
    bool over() const;

    // ---- Live: the host's thread ----
    void started(std::uint64_t origin_us) override;
    void quiet_moment() override;
    std::vector<Event> take(double t) override;
    void after_pass(const LivePass &pass) override;
    void story(const std::string &line) override;
    void ended() override;

private:
    std::string state_json_locked(const LivePass &pass) const;
    std::string merged_locked(bool up_to_now, std::string *why) const;
    void publish(const LivePass &pass, bool chart);

    std::string base_text_;
    const std::atomic<bool> *interrupt_;
    std::atomic<bool> stop_{false};
    std::optional<NextRun> next_;  // asked for by load or seek
    double seek_to_ = -1;          // the run being played holds here, then goes back to
    double speed_after_seek_ = 1;  // this pace, paused
    std::uint64_t run_ = 1;        // the run's number: the page starts its story again

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;  // a publication, or the run's end
    std::condition_variable resume_;           // the hold on time released
    bool paused_ = false;
    std::uint64_t hold_at_us_ = 0;  // while paused, time is held once it reaches this
    std::uint64_t step_from_ = 0;   // a step: the ISP steps made when it began
    bool hold_pending_ = false;     // a step or a run to the next event, not yet given its moment
    enum class Hold { None, Step, NextEvent } hold_kind_ = Hold::None;
    bool held_ = false;  // time is held now
    double speed_;
    bool started_ = false, over_ = false;
    std::uint64_t origin_us_ = 0;
    double now_ = 0, next_event_ = -1;
    std::deque<Event> pending_;
    std::vector<std::string> controls_;  // "at: T, ..." of every control applied, in order
    std::deque<std::string> story_;
    std::uint64_t story_end_ = 0;
    std::string last_switch_, last_fault_;  // the latest story lines of each
    LivePass last_pass_;
    bool chart_wanted_ = false;
    int watchers_ = 0;
    bool view_wanted_ = true;  // the first view is published in any case
    std::int64_t last_publish_ns_ = 0, last_chart_ns_ = 0;
    View view_;
};

}  // namespace ispctl::vcam::serve
