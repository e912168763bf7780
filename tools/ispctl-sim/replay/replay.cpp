// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Replay: the recording's host calls made at their recorded times (on the simulator's virtual
// clock), the module's platform calls answered from the recording, thread by thread. A live
// thread is matched to a recorded one by its calls: until its calls single out one recorded
// thread (or reveal its role), it follows every recorded thread whose calls so far are its own.
#include "tools/ispctl-sim/replay/replay.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "recording/format.h"
#include "recording/reader/run_of_recording.h"
#include "recording/reader/segment_set.h"
#include "sim/replay_source.h"
#include "sim/sim.h"
#include "support/watch.h"
#include "tools/ispctl-sim/camera/call_kinds.h"
#include "tools/ispctl-sim/camera/call_lines.h"
#include "tools/ispctl-sim/camera/camera.h"
#include "tools/ispctl-sim/camera/console.h"
#include "tools/ispctl-sim/camera/readable.h"
#include "tools/ispctl-sim/camera/record_fields.h"
#include "tools/ispctl-sim/outputs/frames.h"

namespace ispctl::vcam {

namespace {

using base::Call;
using base::Direction;
using base::Side;
using recording::Recording;

// Calls of a thread shown before its divergence, on each side.
constexpr std::size_t kContext = 5;
// A replay whose virtual time runs this far past the recording's last call, or whose clock stands
// still this long in real time, cannot end: a host call that never returns (a setter waiting for
// a run loop that no replayed call starts), or a thread blocked outside the simulator.
constexpr double kOverrunSeconds = 10;
constexpr auto kStallLimit = std::chrono::seconds(10);

std::string call_text(const std::string &fn, const std::vector<long long> &args) {
    return readable_call(fn, args);
}

std::string seconds(double us) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f s", us / 1e6);
    return text;
}

// The settings watcher's thread entry, an export the host could call on a thread of its own.
constexpr const char *kWatcherEntry = "QV_ISP_Proc";
// The export that stops the module: made past the end of a recording that ends without it.
constexpr const char *kExitExport = "QV_ISP_Exit";

// Recorded times on the virtual clock, whole microseconds: a call begins no earlier than the
// microsecond after its recorded entry and is over by the microsecond of its recorded return, so
// that one thread's return and another's later entry never fall on the same moment.
std::uint64_t begin_us(double value) {
    return value <= 0 ? 0 : static_cast<std::uint64_t>(std::ceil(value));
}
std::uint64_t end_us(double value) {
    return value <= 0 ? 0 : static_cast<std::uint64_t>(std::floor(value));
}

// Platform functions that return an address: a null one is a failure, the simulator's own
// address stands for any other.
bool returns_address(const std::string &fn) {
    const auto kinds = call_kinds().find(fn);
    return kinds != call_kinds().end() && kinds->second[0] == 'a';
}

struct Expected {
    const Call *call = nullptr;
    std::vector<long long> args;  // as the journal has them
    sim::ReplayAnswer answer;
};

// A recorded wake-up of a stop flag: after which of the thread's calls, and when.
struct WakeAt {
    std::size_t after = 0;  // the calls the thread had made
    std::uint64_t at_us = 0;
};

struct RecordedThread {
    std::uint32_t id = 0;
    std::string name;            // its role, as the trace names it
    const char *role = nullptr;  // the role its calls reveal (see base::role_of_call)
    std::vector<Expected> calls;
    std::vector<WakeAt> wakes;
    unsigned owner = 0;  // the live thread bound to it; 0: none yet
};

// A call a live thread has made and the replay answered.
struct Made {
    std::string fn;
    std::vector<long long> args;
    long long result = 0;
    std::uint64_t at_us = 0;
};

struct LiveThread {
    bool started = false;
    std::vector<RecordedThread *> candidates;
    std::size_t made = 0;  // calls answered and checked
    std::size_t wakes_made = 0;
    bool diverged = false;
    bool past_end = false;       // it has made every call the recording holds of it
    std::string record_differs;  // a record it handed in, where it differs from the recorded one
    bool awaits_args = false;    // diverged at entry: the arguments come at return
    std::string module_call, recorded_call, where;
    const RecordedThread *followed =
        nullptr;                   // the recorded thread it was taken for when it diverged
    std::size_t diverged_at = 0;   // the calls it had made then
    std::deque<Made> last;         // its last calls, kContext at most
    std::uint64_t entered_us = 0;  // when its call in progress began
    std::string others;            // where the other threads were when it diverged
};

// Where the records the module handed in differ from the recorded ones, named by field
// ("API_ISP_SetNR2DCfg: u08Str 7 → 8"); "" when they are the same. A record the recording does
// not hold is not compared.
std::string records_differ(const Call &recorded, const std::vector<base::Bytes> &in) {
    for (const base::Bytes &given : in) {
        if (record_holds_addresses(recorded.fn, given.arg)) continue;
        for (const base::Bytes &b : recorded.records) {
            if (b.arg != given.arg || b.direction != Direction::In) continue;
            if (b.offset >= given.bytes.size()) continue;
            const std::vector<std::uint8_t> replayed(
                given.bytes.begin() + b.offset,
                given.bytes.begin() + static_cast<std::ptrdiff_t>(
                                          std::min(given.bytes.size(), b.offset + b.bytes.size())));
            const std::string differs =
                record_difference(recorded.fn, given.arg, b.offset, b.bytes, replayed);
            if (!differs.empty()) return recorded.fn + ": " + differs;
        }
    }
    return {};
}

// The records of a replayed call as the replay's run keeps them: those the module handed in, those
// it was given back, and the word behind an AE command's pointer.
std::vector<base::Bytes> records_of(const char *fn, const std::vector<long long> &args,
                                    const std::vector<base::Bytes> &in,
                                    const sim::ReplayAnswer *answer) {
    std::vector<base::Bytes> records = in;
    if (answer != nullptr)
        for (base::Bytes b : answer->out) {
            b.direction = Direction::Out;
            records.push_back(std::move(b));
        }
    if (std::strcmp(fn, "API_ISP_AESendCmd") == 0 && args.size() > 1 && args[1] >= 0) {
        const auto word = static_cast<std::uint32_t>(args[1]);
        records.push_back(
            {1,
             Direction::In,
             0,
             {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
              static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)}});
    }
    return records;
}

sim::ReplayAnswer answer_of(const Call &call) {
    sim::ReplayAnswer a;
    if (returns_address(call.fn)) {
        a.result = call.result != 0 ? 1 : 0;
        a.fault = call.result == 0 ? -1 : 0;
    } else {
        a.result = call.result;
        a.fault = static_cast<int>(call.result);
    }
    for (const base::Bytes &b : call.records)
        if (b.direction != Direction::In) a.out.push_back(b);
    a.begin_us = begin_us(call.begin_us);
    a.end_us = std::max(a.begin_us, end_us(call.end_us));
    a.locked = base::under_module_lock(call.fn);
    return a;
}

class Source final : public sim::ReplaySource {
public:
    // cut_after_us: for a recording that ends before its session did, when its last recorded host
    // call ended (calls on the host's thread after it belong to a host call the recording does not
    // hold); negative for a recording that holds the whole session.
    Source(const Recording &recording, unsigned host_live, double cut_after_us,
           ReplayedRecords *kept)
        : host_live_(host_live), cut_after_us_(cut_after_us), kept_(kept) {
        const std::uint32_t host = recording::host_thread(recording);
        const base::Run run = recording::run_of_recording(recording, 0);
        std::vector<const Call *> platform;
        for (const Call &c : recording.calls)
            if (c.side == Side::Platform) platform.push_back(&c);
        std::stable_sort(platform.begin(), platform.end(),
                         [](const Call *a, const Call *b) { return a->begin < b->begin; });
        recording::JournalArgs journal_args(recording.pointer_size);
        std::map<std::uint32_t, std::size_t> index;
        for (const base::ThreadInfo &t : run.threads) {
            index[t.id] = recorded_.size();
            recorded_.push_back({t.id, t.name, nullptr, {}, {}, 0});
        }
        std::vector<recording::WakeRecord> wakes = recording.wakes;
        std::stable_sort(wakes.begin(), wakes.end(),
                         [](const auto &a, const auto &b) { return a.sequence < b.sequence; });
        auto wake = wakes.begin();
        const auto take_wakes_before = [&](std::uint64_t sequence) {
            for (; wake != wakes.end() && wake->sequence < sequence; ++wake) {
                const auto found = index.find(wake->thread);
                if (found == index.end()) continue;  // a thread that made no platform call
                RecordedThread &t = recorded_[found->second];
                t.wakes.push_back({t.calls.size(), begin_us(wake->begin_us)});
            }
        };
        for (const Call *c : platform) {
            take_wakes_before(c->begin);
            RecordedThread &t = recorded_[index[c->thread]];
            if (t.role == nullptr) t.role = base::role_of_call(c->fn);
            t.calls.push_back({c, journal_args.of(*c), answer_of(*c)});
        }
        take_wakes_before(~std::uint64_t{0});
        for (RecordedThread &t : recorded_)
            if (t.id == host) host_recorded_ = &t;
    }

    const sim::ReplayAnswer *enter(const char *fn) override {
        const std::uint64_t now = sim::now_us();
        std::lock_guard<std::mutex> lock(mutex_);
        const unsigned me = sim::thread_number();
        LiveThread &t = live_[me];
        if (!t.started) start(me, t);
        t.entered_us = now;
        if (t.diverged || t.past_end || past_end_) return nullptr;
        const char *role = base::role_of_call(fn);
        std::vector<RecordedThread *> still;
        for (RecordedThread *r : t.candidates) {
            if (r->owner != 0 && r->owner != me) continue;
            if (role != nullptr && r->role != nullptr && std::strcmp(role, r->role) != 0) continue;
            if (t.made < r->calls.size() && r->calls[t.made].call->fn == fn) still.push_back(r);
        }
        if (still.empty() && cut() && !has_next(me, t)) {
            // The recording ends before this call: the simulator answers it, uncompared.
            t.past_end = true;
            return nullptr;
        }
        if (still.empty()) {
            diverge(t, fn, {}, now);
            t.awaits_args = true;
            return nullptr;
        }
        t.candidates = std::move(still);
        if (t.candidates.size() == 1) t.candidates.front()->owner = me;
        return &t.candidates.front()->calls[t.made].answer;
    }

    void leave(const char *fn, const std::vector<long long> &args,
               const std::vector<base::Bytes> &in, const sim::ReplayAnswer *answer) override {
        std::lock_guard<std::mutex> lock(mutex_);
        LiveThread &t = live_[sim::thread_number()];
        if (kept_ != nullptr) kept_->keep(sim::thread_number(), records_of(fn, args, in, answer));
        if (t.awaits_args) {
            t.module_call = call_text(fn, args);
            t.awaits_args = false;
            return;
        }
        if (answer == nullptr || t.diverged || t.past_end || past_end_) return;
        std::vector<RecordedThread *> still;
        std::string record_differs;
        for (RecordedThread *r : t.candidates) {
            if (r->calls[t.made].args != args) continue;
            const std::string differs = records_differ(*r->calls[t.made].call, in);
            if (differs.empty())
                still.push_back(r);
            else if (record_differs.empty())
                record_differs = differs;
        }
        if (still.empty()) {
            diverge(t, fn, args, t.entered_us);
            t.record_differs = record_differs;
            return;
        }
        t.candidates = std::move(still);
        if (t.candidates.size() == 1) t.candidates.front()->owner = sim::thread_number();
        t.last.push_back({fn, args, answer->result, std::max(t.entered_us, answer->begin_us)});
        if (t.last.size() > kContext) t.last.pop_front();
        ++t.made;
    }

    // A module wait ends when the thread's next recorded call begins (a thread that has made no
    // calls yet is not known for any recorded one, and waits as asked).
    std::uint64_t wait_until(std::uint64_t deadline_us) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = live_.find(sim::thread_number());
        if (found == live_.end() || found->second.made == 0 || found->second.diverged)
            return deadline_us;
        const LiveThread &t = found->second;
        for (const RecordedThread *r : t.candidates)
            if ((r->owner == 0 || r->owner == found->first) && t.made < r->calls.size())
                return r->calls[t.made].answer.begin_us;
        return deadline_us;
    }

    void woke() override {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = live_.find(sim::thread_number());
        if (found == live_.end()) return;
        LiveThread &t = found->second;
        if (next_wake(t) != nullptr) ++t.wakes_made;
    }

    // The sequence number of the host's next call (none: ~0), before each host call.
    void host_call_ends_at(std::uint64_t sequence) {
        std::lock_guard<std::mutex> lock(mutex_);
        host_call_end_ = sequence;
    }

    // A thread whose next recorded step is a wake-up of a stop flag waits for the recorded moment
    // of it before it goes on to raise the flag: in real time a thread may have begun one more
    // step (an ISP step of the run loop, a cycle of the adaptive worker) while Exit was stopping
    // the others, and a flag raised sooner would end it before that step. The host's thread,
    // inside a host call, waits so for its next recorded call too: what it does between two calls
    // is taken to come just before the second (the flags it reads there decide that call: a
    // setter that saw the run loop's flag up on a busy camera, long after its previous call, sees
    // it up here too), but never after a module thread not yet started makes its first call
    // (the host may be about to start it).
    std::uint64_t hold_until() override {
        std::lock_guard<std::mutex> lock(mutex_);
        const unsigned me = sim::thread_number();
        const auto found = live_.find(me);
        if (found == live_.end()) return 0;
        const LiveThread &t = found->second;
        if (const WakeAt *next = next_wake(t)) return next->at_us;
        if (me != host_live_ || t.diverged || t.candidates.empty()) return 0;
        const RecordedThread &r = *t.candidates.front();
        if (t.made >= r.calls.size() || r.calls[t.made].call->begin > host_call_end_) return 0;
        std::uint64_t until = r.calls[t.made].answer.begin_us;
        for (const RecordedThread *unstarted : unstarted_threads())
            if (!unstarted->calls.empty())
                until = std::min(until, unstarted->calls.front().answer.begin_us);
        return until;
    }

    // A host call that returned otherwise than recorded, or filled a record otherwise.
    void host_result(const Call &call, std::size_t position, long long result,
                     const std::string &record_differs) {
        const std::uint64_t now = sim::now_us();
        std::lock_guard<std::mutex> lock(mutex_);
        LiveThread &t = live_[host_live_];
        if (!t.started) start(host_live_, t);
        if (t.diverged) return;
        t.diverged = true;
        t.followed = host_recorded_;
        t.diverged_at = t.made;
        const std::string text = readable_host_call(call.fn, {call.args.begin(), call.args.end()});
        t.where = "on " +
                  std::string(host_recorded_ != nullptr ? host_recorded_->name : base::kHostRole) +
                  ", its host call " + std::to_string(position) + " at " + seconds(call.begin_us) +
                  " (replay time " + seconds(static_cast<double>(now)) + ", recording sequence " +
                  std::to_string(call.begin) + ")";
        t.module_call = text + " returned " + std::to_string(result);
        t.recorded_call = text + " returned " + std::to_string(call.result);
        t.record_differs = record_differs;
        t.others = others(t.followed);
    }

    // Writes each thread's first divergence with its context and the recorded calls no thread
    // made; true if none.
    bool report(Console &console) {
        std::lock_guard<std::mutex> lock(mutex_);
        bool clean = true;
        std::vector<const RecordedThread *> reported;
        for (const auto &[id, t] : live_) {
            if (!t.diverged) continue;
            clean = false;
            std::string text = "divergence " + t.where + "\n  the module called   " +
                               t.module_call + "\n  the recording has   " + t.recorded_call + "\n";
            if (!t.record_differs.empty())
                text += "  its record differs  " + t.record_differs + "\n";
            text += context(id, t);
            console.plain(text);
            if (t.followed != nullptr) reported.push_back(t.followed);
        }
        for (const RecordedThread &r : recorded_) {
            if (std::find(reported.begin(), reported.end(), &r) != reported.end()) continue;
            std::size_t made = 0;
            for (const auto &[id, t] : live_)
                if (!t.diverged && !t.candidates.empty() && t.candidates.front() == &r)
                    made = std::max(made, t.made);
            if (made >= r.calls.size()) continue;
            if (cut() && unrecorded_host_call(r, made)) {
                not_replayed_ += r.calls.size() - made;
                continue;
            }
            clean = false;
            const Expected &next = r.calls[made];
            console.plain("divergence on " + r.name + ", its call " + std::to_string(made + 1) +
                          " at " + seconds(next.call->begin_us) + " (recording sequence " +
                          std::to_string(next.call->begin) +
                          ")\n  the module called   nothing more\n" + "  the recording has   " +
                          call_text(next.call->fn, next.args) + " (and " +
                          std::to_string(r.calls.size() - made - 1) + " calls after it)\n" +
                          recorded_before(r, made) + others(&r));
        }
        return clean;
    }

    // Each thread's divergence as an event of the replay's run.
    std::vector<base::RunEvent> divergence_events() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<base::RunEvent> events;
        for (const auto &[id, t] : live_) {
            if (!t.diverged) continue;
            base::RunEvent e;
            e.t_us = static_cast<std::int64_t>(t.entered_us);
            e.kind = base::EventKind::Fault;
            e.text = "divergence " + t.where + ": the module called " + t.module_call +
                     ", the recording has " + t.recorded_call +
                     (t.record_differs.empty() ? std::string() : " (" + t.record_differs + ")");
            e.thread = id;
            events.push_back(std::move(e));
        }
        return events;
    }

    // From now on every platform call is past the recording's end: the simulator answers it,
    // uncompared (the module is being stopped after a recording that ends without Exit).
    void end_recording() {
        std::lock_guard<std::mutex> lock(mutex_);
        past_end_ = true;
    }

    // After report(): the recorded calls not replayed because the host call they were made in
    // is not in the recording (cut before it returned).
    std::size_t not_replayed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return not_replayed_;
    }

    bool next_call_locked() override {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = live_.find(sim::thread_number());
        if (found == live_.end() || found->second.diverged || found->second.candidates.empty())
            return false;
        const LiveThread &t = found->second;
        const RecordedThread &r = *t.candidates.front();
        return t.made < r.calls.size() && r.calls[t.made].answer.locked;
    }

private:
    bool cut() const { return cut_after_us_ >= 0; }

    // Whether a recorded thread the live thread could still be taken for has a call left.
    bool has_next(unsigned me, const LiveThread &t) const {
        for (const RecordedThread *r : t.candidates)
            if ((r->owner == 0 || r->owner == me) && t.made < r->calls.size()) return true;
        return false;
    }

    // In a cut recording, whether the recorded calls of r from its call `made` on lie in a host
    // call the recording does not hold: on the host's thread after its last recorded host call,
    // or on a thread that no replayed call started and that began after that host call.
    bool unrecorded_host_call(const RecordedThread &r, std::size_t made) const {
        if (r.calls[made].call->begin_us < cut_after_us_) return false;
        if (&r == host_recorded_) return true;
        if (made != 0) return false;
        for (const auto &[id, t] : live_)
            for (const RecordedThread *c : t.candidates)
                if (c == &r && t.made > 0) return false;
        return true;
    }

    // The recorded wake-up a live thread makes next, if it comes before its next call.
    static const WakeAt *next_wake(const LiveThread &t) {
        if (!t.started || t.diverged || t.candidates.empty()) return nullptr;
        const RecordedThread &r = *t.candidates.front();
        if (t.wakes_made >= r.wakes.size() || r.wakes[t.wakes_made].after != t.made) return nullptr;
        return &r.wakes[t.wakes_made];
    }

    // The recorded module threads in the order they were created (kernel ids count up).
    std::vector<RecordedThread *> born() {
        std::vector<RecordedThread *> threads;
        for (RecordedThread &r : recorded_)
            if (&r != host_recorded_) threads.push_back(&r);
        std::stable_sort(threads.begin(), threads.end(),
                         [](const RecordedThread *a, const RecordedThread *b) {
                             return a->id < b->id;
                         });
        return threads;
    }

    // The recorded module threads no live thread has been taken for yet.
    std::vector<RecordedThread *> unstarted_threads() {
        std::vector<RecordedThread *> threads = born();
        threads.erase(threads.begin(), threads.begin() + static_cast<std::ptrdiff_t>(
                                                             std::min(newcomers_, threads.size())));
        return threads;
    }

    void start(unsigned me, LiveThread &t) {
        t.started = true;
        if (me == host_live_) {
            if (host_recorded_ != nullptr) t.candidates.push_back(host_recorded_);
            return;
        }
        // The n-th module thread to make a call is first taken for the n-th recorded thread, the
        // others stay candidates until its calls decide.
        const std::vector<RecordedThread *> born = this->born();
        const std::size_t first = std::min(newcomers_++, born.size());
        t.candidates.assign(born.begin() + static_cast<std::ptrdiff_t>(first), born.end());
        t.candidates.insert(t.candidates.end(), born.begin(),
                            born.begin() + static_cast<std::ptrdiff_t>(first));
    }

    void diverge(LiveThread &t, const char *fn, const std::vector<long long> &args,
                 std::uint64_t now) {
        t.diverged = true;
        t.diverged_at = t.made;
        t.module_call = call_text(fn, args);
        const RecordedThread *r = t.candidates.empty() ? nullptr : t.candidates.front();
        t.followed = r;
        t.others = others(r);
        const std::string replay_time = "replay time " + seconds(static_cast<double>(now));
        if (r != nullptr && t.made < r->calls.size()) {
            const Expected &next = r->calls[t.made];
            t.recorded_call = call_text(next.call->fn, next.args);
            t.where = "on " + r->name + ", its call " + std::to_string(t.made + 1) + " at " +
                      seconds(next.call->begin_us) + " (" + replay_time + ", recording sequence " +
                      std::to_string(next.call->begin) + ")";
        } else {
            t.recorded_call =
                r != nullptr ? "no more calls on this thread" : "no thread that makes this call";
            t.where = "on " +
                      (r != nullptr ? r->name + ", its call " + std::to_string(t.made + 1)
                                    : std::string("a thread the recording does not have")) +
                      " (" + replay_time + ")";
        }
    }

    // The recorded calls of r before its call number `made` + 1.
    static std::string recorded_before(const RecordedThread &r, std::size_t made) {
        if (made == 0) return "  recorded before it: nothing (its first call)\n";
        std::string text = "  recorded before it (camera thread " + std::to_string(r.id) + "):\n";
        for (std::size_t i = made > kContext ? made - kContext : 0; i < made; ++i) {
            const Expected &e = r.calls[i];
            text += "    " + std::to_string(i + 1) + "  " + seconds(e.call->begin_us) + "  " +
                    call_text(e.call->fn, e.args) + " = " +
                    readable_result(e.call->fn, e.call->result) + "\n";
        }
        return text;
    }

    // A diverged thread's recorded and replayed calls before it, and where the other threads are.
    std::string context(unsigned id, const LiveThread &t) const {
        std::string text;
        if (t.followed != nullptr) text += recorded_before(*t.followed, t.diverged_at);
        if (t.last.empty()) {
            text += "  replayed before it: nothing (its first call)\n";
        } else {
            text += "  replayed before it (thread " + std::to_string(id) + "):\n";
            std::size_t n = t.diverged_at - t.last.size();
            for (const Made &m : t.last)
                text += "    " + std::to_string(++n) + "  " +
                        seconds(static_cast<double>(m.at_us)) + "  " + call_text(m.fn, m.args) +
                        " = " + readable_result(m.fn, m.result) + "\n";
        }
        return text + t.others;
    }

    // Where every recorded thread but `except` stands now: the calls its live thread has made,
    // and its next recorded call.
    std::string others(const RecordedThread *except) const {
        std::string text = "  the other threads:\n";
        bool any = false;
        for (const RecordedThread &r : recorded_) {
            if (&r == except) continue;
            any = true;
            std::size_t made = 0;
            bool diverged = false;
            for (const auto &[id, t] : live_) {
                if (t.candidates.empty() || t.candidates.front() != &r) continue;
                made = std::max(made, t.diverged ? t.diverged_at : t.made);
                diverged = diverged || t.diverged;
            }
            text += "    " + r.name + ": " + std::to_string(made) + " of " +
                    std::to_string(r.calls.size()) + " calls made";
            if (diverged)
                text += ", diverged";
            else if (made < r.calls.size())
                text += ", next " + call_text(r.calls[made].call->fn, r.calls[made].args) + " at " +
                        seconds(r.calls[made].call->begin_us);
            text += "\n";
        }
        return any ? text : std::string();
    }

    std::mutex mutex_;
    std::vector<RecordedThread> recorded_;
    RecordedThread *host_recorded_ = nullptr;
    unsigned host_live_;
    std::size_t newcomers_ = 0;
    std::map<unsigned, LiveThread> live_;
    std::uint64_t host_call_end_ = ~std::uint64_t{0};
    const double cut_after_us_;
    ReplayedRecords *const kept_;
    bool past_end_ = false;
    std::size_t not_replayed_ = 0;
};

// One host call as recorded: values as they are, each address a zeroed block with the recorded
// bytes of its record, called with six word arguments (the exports take at most four, all
// integers or addresses).
struct HostCall {
    std::optional<long long> result;  // null: the export returns nothing to compare
    bool known = false;
    std::string record_differs;  // where a record the module filled for the host differs
};

HostCall make_host_call(void *module, const Call &call) {
    using Fn = std::intptr_t (*)(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t,
                                 std::intptr_t, std::intptr_t);
    const auto kinds = call_kinds().find(call.fn);
    void *symbol = ::dlsym(module, call.fn.c_str());
    if (kinds == call_kinds().end() || symbol == nullptr) return {};
    const std::string &k = kinds->second;
    std::intptr_t words[6] = {0, 0, 0, 0, 0, 0};
    std::vector<std::unique_ptr<std::uint64_t[]>> blocks;
    constexpr std::size_t kBlockWords = 4096 / 8;
    for (std::size_t i = 0; i < call.args.size() && i < 6 && i + 2 < k.size(); ++i) {
        if (k[i + 2] != 'a' || call.args[i] == 0) {
            words[i] = static_cast<std::intptr_t>(call.args[i]);
            continue;
        }
        blocks.emplace_back(new std::uint64_t[kBlockWords]());
        auto *block = reinterpret_cast<std::uint8_t *>(blocks.back().get());
        for (const base::Bytes &b : call.records)
            if (b.arg == static_cast<int>(i) && b.direction == Direction::In &&
                b.offset < kBlockWords * 8)
                std::memcpy(block + b.offset, b.bytes.data(),
                            std::min<std::size_t>(b.bytes.size(), kBlockWords * 8 - b.offset));
        words[i] = reinterpret_cast<std::intptr_t>(block);
    }
    const std::intptr_t result =
        reinterpret_cast<Fn>(symbol)(words[0], words[1], words[2], words[3], words[4], words[5]);
    HostCall done;
    done.known = true;
    // The records the module filled for the host, against the recorded ones.
    for (const base::Bytes &b : call.records) {
        if (b.direction != Direction::Out || b.arg < 0 || b.arg >= 6 ||
            record_holds_addresses(call.fn, b.arg))
            continue;
        if (words[b.arg] == 0 || b.offset >= kBlockWords * 8 ||
            call.args[static_cast<std::size_t>(b.arg)] == 0)
            continue;
        const auto *block = reinterpret_cast<const std::uint8_t *>(words[b.arg]) + b.offset;
        const std::vector<std::uint8_t> filled(
            block, block + std::min<std::size_t>(b.bytes.size(), kBlockWords * 8 - b.offset));
        const std::string differs = record_difference(call.fn, b.arg, b.offset, b.bytes, filled);
        if (!differs.empty() && done.record_differs.empty())
            done.record_differs =
                call.fn + " argument " + std::to_string(b.arg + 1) + ": " + differs;
    }
    if (k[0] == 'i') done.result = static_cast<int>(result);
    return done;
}

// Watches the replay in real time from a thread of its own, made before virtual time begins (the
// clock leaves it alone). A replay that cannot end (its virtual time far past the recording's
// last call while a host call has not returned, or its clock held by a thread blocked outside
// the simulator), or one interrupted, ends here: the report so far, a line saying why, and the
// process ends with the divergence's (or the interrupt's) status.
class EndWatch {
public:
    EndWatch(Source &source, Console &console, double recording_end_us,
             const std::atomic<bool> *interrupt)
        : source_(source),
          console_(console),
          limit_us_(recording_end_us + kOverrunSeconds * 1e6),
          interrupt_(interrupt),
          watch_(std::chrono::milliseconds(100), [this] { look(); }) {}

    // The host call in progress, for the report ("" between calls).
    void in_call(const std::string &text) {
        watch_.locked([&] { host_call_ = text; });
    }

private:
    void look() {
        std::string why;
        int status = kExitDiverged;
        const double now = static_cast<double>(sim::now_us());
        const sim::ClockStall stall = sim::clock_stall();
        if (interrupt_ != nullptr && interrupt_->load()) {
            why = "interrupted";
            status = kExitInterrupted;
        } else if (now > limit_us_ && !host_call_.empty()) {
            why = "the replay cannot end: the host's call " + host_call_ + " has not returned at " +
                  seconds(now) + ", " + std::to_string(static_cast<int>(kOverrunSeconds)) +
                  " s after the recording's last call";
        } else if (stall.real_seconds >= std::chrono::duration<double>(kStallLimit).count()) {
            why = "the replay cannot end: virtual time has stood still at " + seconds(now) +
                  " for " + std::to_string(static_cast<int>(stall.real_seconds)) +
                  " s of real time" +
                  (stall.thread != 0 ? ", thread " + std::to_string(stall.thread) : std::string()) +
                  " blocked outside the simulator" +
                  (host_call_.empty() ? std::string()
                                      : " (the host's call " + host_call_ + " in progress)");
        }
        if (why.empty()) return;
        console_.drain();
        source_.report(console_);
        console_.line("replay", why);
        std::fflush(nullptr);
        std::_Exit(status);
    }

    Source &source_;
    Console &console_;
    const double limit_us_;
    const std::atomic<bool> *interrupt_;
    std::string host_call_;       // written and read under the watch's lock
    support::WatchThread watch_;  // last: it looks at the members above
};

// A recording that cannot be replayed is refused with the reason (the usage status); one read
// only in part is played as far as it goes, and said so.
std::optional<int> refuse_recording(const Recording &recording, const ReplayOptions &options) {
    if (!recording.valid) {
        std::fprintf(options.err, "ispctl-sim: %s is not a readable recording: %s\n",
                     options.recording.c_str(), recording.error.c_str());
        return kExitUsage;
    }
    if (recording.calls.empty()) {
        std::fprintf(options.err, "ispctl-sim: %s holds no records: %s\n",
                     options.recording.c_str(),
                     recording.error.empty() ? "not one call was recorded"
                                             : recording.error.c_str());
        return kExitUsage;
    }
    if (!recording.error.empty())
        std::fprintf(options.err, "ispctl-sim: %s is read up to byte %zu: %s\n",
                     options.recording.c_str(), recording.bytes_used, recording.error.c_str());
    return std::nullopt;
}

// The recording's host calls in the order they were made, how many platform calls it holds and
// when its last call ended.
struct HostCalls {
    std::vector<const Call *> host;
    std::size_t platform = 0;
    double end_us = 0;
};

// How a recording that ends before its session did ends: cut off in a record (a power cut, a
// full medium, a copy cut short), at its size cap, or without Exit (the host killed, the camera
// switched off). Empty `how` for a recording of a whole session.
struct Ending {
    std::string how;
    double host_end_us = 0;  // when its last recorded host call returned
};

Ending ending_of(const Recording &recording, const HostCalls &calls) {
    Ending ending;
    const Call *last_host = nullptr;
    for (const Call *c : calls.host) {
        ending.host_end_us = std::max(ending.host_end_us, c->end_us);
        if (last_host == nullptr || c->begin > last_host->begin) last_host = c;
    }
    bool after_host = false;  // a platform call began after the last host call returned
    for (const Call &c : recording.calls)
        after_host = after_host || (c.side == Side::Platform && c.begin_us > ending.host_end_us);
    if (recording.bytes_left != 0 || !recording.error.empty())
        ending.how = "cut off at byte " + std::to_string(recording.bytes_used);
    else if (recording.dropped_size_cap != 0)
        ending.how = "at its size cap (" + std::to_string(recording.dropped_size_cap) +
                     " calls not written)";
    else if ((last_host == nullptr || last_host->fn != kExitExport) && after_host)
        ending.how = "without Exit";
    return ending;
}

std::string tenths(double us) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", us / 1e6);
    return text;
}

// Keeps only the calls (and wake-ups) that begin by until_us; true if any was left out.
bool shorten(Recording &recording, double until_us) {
    const std::size_t calls = recording.calls.size(), wakes = recording.wakes.size();
    std::erase_if(recording.calls, [&](const Call &c) { return c.begin_us > until_us; });
    std::erase_if(recording.wakes,
                  [&](const recording::WakeRecord &w) { return w.begin_us > until_us; });
    return recording.calls.size() != calls || recording.wakes.size() != wakes;
}

// False, with the reason said, for a recording no replay can play to its end.
bool host_calls_of(const Recording &recording, const ReplayOptions &options, HostCalls &calls) {
    for (const Call &c : recording.calls) {
        // The watcher's thread entry, called by a host thread of its own, returns only when the
        // watcher ends: made here, it would hold the replay for good.
        if (c.side == Side::Host && c.fn == kWatcherEntry) {
            std::fprintf(
                options.err,
                "ispctl-sim: %s cannot be replayed: a host thread ran the settings watcher "
                "(%s), which returns only when the watcher ends\n",
                options.recording.c_str(), kWatcherEntry);
            return false;
        }
        if (c.side == Side::Host)
            calls.host.push_back(&c);
        else
            ++calls.platform;
        calls.end_us = std::max(calls.end_us, c.end_us);
    }
    std::stable_sort(calls.host.begin(), calls.host.end(),
                     [](const Call *a, const Call *b) { return a->begin < b->begin; });
    return true;
}

// Makes the recorded host thread's calls on the module, each at its recorded time, and tells the
// source where each ends and what it returned; the number of host calls not replayed.
std::size_t replay_host_calls(void *module, const std::vector<const Call *> &host,
                              std::uint32_t host_thread, Source &source, EndWatch &end_watch,
                              Console &console, CallLines &call_lines, bool verbose,
                              std::vector<base::RunEvent> &events) {
    std::size_t skipped = 0, position = 0;
    for (std::size_t i = 0; i < host.size(); ++i) {
        const Call *call = host[i];
        if (call->thread != host_thread) {
            ++skipped;  // a host call made on another thread of the host
            continue;
        }
        ++position;
        sim::sleep_until(begin_us(call->begin_us));
        const std::string text =
            readable_host_call(call->fn, {call->args.begin(), call->args.end()});
        console.line("camera", text);
        std::uint64_t next = ~std::uint64_t{0};
        for (std::size_t j = i + 1; j < host.size() && next == ~std::uint64_t{0}; ++j)
            if (host[j]->thread == host_thread) next = host[j]->begin;
        source.host_call_ends_at(next);
        end_watch.in_call(std::to_string(position) + " " + text);
        const std::int64_t began = static_cast<std::int64_t>(sim::now_us());
        const HostCall done = make_host_call(module, *call);
        end_watch.in_call("");
        base::RunEvent e;
        e.t_us = began;
        e.end_us = static_cast<std::int64_t>(sim::now_us());
        e.kind = base::EventKind::Camera;
        // As a recording's run has it: an operation returning an address shows none.
        e.text = returns_address(call->fn)
                     ? call->fn
                     : call->fn + " = " + std::to_string(done.result.value_or(0));
        e.thread = sim::thread_number();
        events.push_back(std::move(e));
        console.drain();
        if (verbose) call_lines.show(console, false);
        if (!done.known) {
            ++skipped;
            console.line("camera", text + ": not replayed, the module has no such export");
            continue;
        }
        if ((done.result && *done.result != call->result) || !done.record_differs.empty())
            source.host_result(*call, position, done.result.value_or(call->result),
                               done.record_differs);
    }
    return skipped;
}

// A recording that ends before its session did: every thread plays to its last recorded call
// (the host's thread waits for the recording's last moment), then Exit stops the module with
// every later call answered by the simulator and compared with nothing.
void stop_past_the_end(void *module, double end_us_recorded, Source &source, EndWatch &end_watch,
                       Console &console) {
    sim::sleep_until(end_us(end_us_recorded) + 1);
    source.end_recording();
    console.drain();
    console.line("replay", "past the recording's end: " + std::string(kExitExport) +
                               "() stops the module, its calls compared with nothing");
    auto *exit_module = reinterpret_cast<int (*)()>(::dlsym(module, kExitExport));
    if (exit_module == nullptr) return;
    end_watch.in_call(std::string(kExitExport) + "() past the recording's end");
    exit_module();
    end_watch.in_call("");
    console.drain();
}

// What of a flight recording's set a replay plays: its segments from the bring-up on, as long as
// they follow each other; at the first gap (segments removed to keep within the bound), an
// unreadable segment or a restarted host's session, the rest is left out, since the module's
// state where it begins is not in the recording. `where` says why it ends there, empty when
// nothing is left out.
struct SetPart {
    std::string refused;  // why the set cannot be replayed at all
    std::string where;
    std::size_t calls_left = 0;
    double left_from_us = 0;
};

SetPart contiguous_part(const recording::SegmentSet &set, Recording &recording) {
    SetPart part;
    if (set.segments.empty()) return part;
    const recording::Segment &first = set.segments.front();
    if (!first.valid || first.number != 0 || first.session_segment != 0) {
        part.refused = "its bring-up segment (" + set.name + ".0000) is not in the set";
        return part;
    }
    std::size_t kept_calls = first.calls;
    std::size_t gap = 0;
    bool cut = !first.error.empty();  // a segment read only in part: the open one, cut
    for (std::size_t i = 1; i < set.segments.size() && part.where.empty() && !cut; ++i) {
        const recording::Segment &s = set.segments[i];
        while (gap < set.gaps.size() && set.gaps[gap].last_number < set.segments[i - 1].number)
            ++gap;
        if (s.number != set.segments[i - 1].number + 1 && gap < set.gaps.size())
            part.where = "at the set's first gap, " + recording::describe_gap(set.gaps[gap]);
        else if (!s.valid && i + 1 == set.segments.size())
            break;  // the open segment, cut before its first whole record: the set ends before it
        else if (!s.valid)
            part.where = "before segment " + std::to_string(s.number) + ", unreadable: " + s.error;
        else if (s.session != first.session)
            part.where = "where the set's next session (a restarted host) begins, segment " +
                         std::to_string(s.number);
        else {
            kept_calls += s.calls;
            cut = !s.error.empty();
        }
    }
    if (part.where.empty()) return part;
    part.calls_left = recording.calls.size() - kept_calls;
    if (kept_calls < recording.calls.size())
        part.left_from_us = recording.calls[kept_calls].begin_us;
    recording.calls.resize(kept_calls);
    double last_us = 0;
    for (const Call &c : recording.calls) last_us = std::max(last_us, c.end_us);
    std::erase_if(recording.wakes,
                  [&](const recording::WakeRecord &w) { return w.begin_us > last_us; });
    // What was read of the segments left out is none of the replay's.
    recording.bytes_left = 0;
    recording.error.clear();
    recording.dropped_size_cap = 0;
    return part;
}

}  // namespace

int run_replay(const ReplayOptions &options) {
    recording::SegmentSet set;
    Recording recording = recording::read_recording_or_set(options.recording, &set);
    if (const std::optional<int> status = refuse_recording(recording, options)) return *status;
    // A segment given alone is replayable only when it begins its session.
    std::uint32_t session = 0, index = 0;
    if (set.segments.empty() && recording.version == recording::kVersionSegment &&
        !recording::begins_session(options.recording, &session, &index)) {
        std::fprintf(
            options.err,
            "ispctl-sim: %s cannot be replayed: it is segment %u of session %u of a flight recording, "
            "not its bring-up segment (0): the module's state where it begins is not in it\n",
            options.recording.c_str(), index, session);
        return kExitUsage;
    }
    const SetPart part = contiguous_part(set, recording);
    if (!part.refused.empty()) {
        std::fprintf(options.err, "ispctl-sim: %s cannot be replayed: %s\n",
                     options.recording.c_str(), part.refused.c_str());
        return kExitUsage;
    }
    const bool shortened = options.duration > 0 && shorten(recording, options.duration * 1e6);
    HostCalls calls;
    if (!host_calls_of(recording, options, calls)) return kExitUsage;
    const std::vector<const Call *> &host = calls.host;

    Ending ending = ending_of(recording, calls);
    // A set replayed to its first gap ends early however its last kept segment ends.
    const bool set_cut = !part.where.empty() && !shortened;
    // A set's byte count is no place in a file: the segment read in part is named instead.
    if (!set.segments.empty() && ending.how.rfind("cut off", 0) == 0 && !recording.error.empty())
        ending.how = "cut off in " + recording.error;
    if (shortened) ending.how = "--duration";

    sim::reset();
    ParamFile param_file(options.param_file);
    const RunLog run_log(options.hex_log);
    ReplayedRecords kept;
    Source source(recording, sim::thread_number(), ending.how.empty() ? -1 : ending.host_end_us,
                  options.outputs.any() ? &kept : nullptr);
    // The console's reader thread and the watch start before virtual time does: the clock leaves
    // alone the threads it finds.
    Console console(options.out, true, true);
    EndWatch end_watch(source, console, calls.end_us, options.interrupt);
    std::optional<Frames> frames;  // its writers, too, before virtual time
    if (!options.frames_dir.empty()) frames.emplace(options.frames_dir, options.frame_every);
    sim::set_replay_source(&source);
    sim::set_virtual_time(true,
                          options.speed > 0 && std::isfinite(options.speed) ? options.speed : 0);
    // Whenever time is about to move: what the module printed, and with -v the calls made.
    CallLines call_lines(sim::thread_number());
    sim::set_advance_hook([&] {
        console.drain();
        if (options.verbose) call_lines.show(console, false);
        if (frames) frames->poll(console.now());  // the ISP state the replayed calls made
    });
    const auto end_virtual_time = [] {
        sim::set_advance_hook(nullptr);
        sim::set_virtual_time(false);
        sim::set_replay_source(nullptr);
    };
    void *module = ::dlopen(options.module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        // Copied at once: the text is the C library's until its next dynamic-loader call.
        const char *error = ::dlerror();
        const std::string why = error != nullptr ? error : "unknown error";
        end_virtual_time();
        console.stop_capture();
        std::fprintf(options.err, "ispctl-sim: cannot load the module %s: %s\n",
                     options.module_path.c_str(), why.c_str());
        return kExitBadModule;
    }
    console.start_clock();
    show_log_lines(console, options.verbose);
    console.line("replay", options.recording + " against " + options.module_path + ": " +
                               std::to_string(host.size()) + " host calls, " +
                               std::to_string(calls.platform) + " platform calls, " +
                               seconds(calls.end_us));
    std::vector<base::RunEvent> events;
    const std::size_t skipped =
        replay_host_calls(module, host, recording::host_thread(recording), source, end_watch,
                          console, call_lines, options.verbose, events);
    if (!ending.how.empty()) stop_past_the_end(module, calls.end_us, source, end_watch, console);
    ::dlclose(module);
    end_virtual_time();
    if (frames) {
        frames->finish();
        console.line("replay", std::to_string(frames->written()) + " frames written to " +
                                   options.frames_dir);
    }
    console.drain();
    if (options.verbose) call_lines.show(console, true);
    stop_log_lines();
    if (skipped != 0)
        console.line(
            "replay",
            std::to_string(skipped) +
                " host calls not replayed (made on another thread, or to an unknown export)");
    const bool clean = source.report(console);
    std::string verdict = clean ? "every call as recorded" : "diverged: the report says where";
    if (clean && ending.how.empty() && !set_cut)
        console.line("replay", "The whole recording replayed: every call as recorded");
    if (clean && shortened)
        console.line("replay", "replayed to " + tenths(options.duration * 1e6) +
                                   " (--duration): every call as recorded to there");
    if (set_cut && part.calls_left != 0)
        console.line("replay",
                     "not replayed: " + std::to_string(part.calls_left) +
                         " calls of the set from " + tenths(part.left_from_us) +
                         " on; the module's state where they begin is not in the recording "
                         "(ispctl-rec reads them)");
    if (clean && set_cut && ending.how.empty())
        console.line("replay", "the recording ends at " + tenths(calls.end_us) + " " + part.where +
                                   ": replayed to there, every call as recorded");
    if (clean && !ending.how.empty() && !shortened) {
        std::string text = "the recording ends at " + tenths(calls.end_us) + " " +
                           (set_cut ? part.where : ending.how) +
                           ": replayed to there, every call as recorded";
        if (const std::size_t n = source.not_replayed(); n != 0)
            text += " (its last host call, cut off before it returned, is not in it: " +
                    std::to_string(n) + (n == 1 ? " call" : " calls") + " made in it not replayed)";
        console.line("replay", text);
    }
    bool written = true;
    if (options.outputs.any()) {
        std::vector<base::RunEvent> divergences = source.divergence_events();
        if (!divergences.empty()) verdict = divergences.front().text;
        events.insert(events.end(), divergences.begin(), divergences.end());
        const base::Run run =
            replay_run("replay of " + options.recording, kept.attach(sim::journal()),
                       sim::thread_number(), std::move(events),
                       static_cast<std::int64_t>(sim::now_us()));
        written = write_replay_outputs(options.outputs, run, clean, verdict, options.err);
    }
    console.stop_capture();
    if (const std::string why = console.write_failure(); !why.empty()) {
        std::fprintf(options.err, "ispctl-sim: cannot write the replay's lines: %s\n", why.c_str());
        return kExitOutputFailed;
    }
    if (frames && !frames->failure().empty()) {
        std::fprintf(options.err, "ispctl-sim: %s\n", frames->failure().c_str());
        written = false;
    }
    if (!written) return kExitOutputFailed;
    if (!clean) return kExitDiverged;
    return (ending.how.empty() && !set_cut) || shortened ? kExitOk : kExitReplayedToEnd;
}

}  // namespace ispctl::vcam
