// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Replay: the recording's host calls made at their recorded times (on the simulator's virtual
// clock), the module's platform calls answered from the recording, thread by thread. A live
// thread is matched to a recorded one by its calls: until its calls single out one recorded
// thread (or reveal its role), it follows every recorded thread whose calls so far are its own.
#include "tools/ispctl-sim/replay.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/replay.h"
#include "sim/sim.h"
#include "tools/ispctl-rec/run_of_recording.h"
#include "tools/ispctl-sim/camera.h"

namespace ispctl::vcam {

// Generated from recorder/calls.txt: for each export, its result kind (i int, v void, a address),
// a colon, and one letter per argument (v a value, a an address).
const std::map<std::string, std::string> &export_arguments();

namespace {

using recording::CallRecord;
using recording::Direction;
using recording::Recording;
using recording::Side;

std::string call_text(const std::string &fn, const std::vector<long long> &args) {
    std::string text = fn + "(";
    for (std::size_t i = 0; i < args.size(); ++i) text += (i == 0 ? "" : ", ") + std::to_string(args[i]);
    return text + ")";
}

// The settings watcher's thread entry, an export the host could call on a thread of its own.
constexpr const char *kWatcherEntry = "QV_ISP_Proc";

std::uint64_t us(double value) { return value <= 0 ? 0 : static_cast<std::uint64_t>(value); }

// Platform functions that return an address: a null one is a failure, the simulator's own
// address stands for any other.
bool returns_address(const std::string &fn) { return fn == "GetSysInfo" || fn == "GetSensorAwbGain"; }

struct Expected {
    const CallRecord *call = nullptr;
    std::vector<long long> args;  // as the journal has them
    sim::ReplayAnswer answer;
};

struct RecordedThread {
    std::uint32_t id = 0;
    std::string name;  // its role, as the trace names it
    const char *role = nullptr;  // the role its calls reveal (see trace::role_of_call)
    std::vector<Expected> calls;
    unsigned owner = 0;  // the live thread bound to it; 0: none yet
};

struct LiveThread {
    bool started = false;
    std::vector<RecordedThread *> candidates;
    std::size_t made = 0;  // calls answered and checked
    bool diverged = false;
    bool awaits_args = false;  // diverged at entry: the arguments come at return
    std::string module_call, recorded_call, where;
};

sim::ReplayAnswer answer_of(const CallRecord &call) {
    sim::ReplayAnswer a;
    if (returns_address(call.function)) {
        a.result = call.result != 0 ? 1 : 0;
        a.fault = call.result == 0 ? -1 : 0;
    } else {
        a.result = call.result;
        a.fault = static_cast<int>(call.result);
    }
    for (const recording::RecordBytes &b : call.records)
        if (b.direction != Direction::In) a.out.push_back({b.arg, b.offset, b.bytes});
    a.begin_us = us(call.begin_us);
    a.end_us = us(call.end_us);
    return a;
}

class Source final : public sim::ReplaySource {
public:
    Source(const Recording &recording, unsigned host_live) : host_live_(host_live) {
        const std::uint32_t host = recording::host_thread(recording);
        const trace::Run run = recording::run_of_recording(recording, 0);
        std::vector<const CallRecord *> platform;
        for (const CallRecord &c : recording.calls)
            if (c.side == Side::Platform) platform.push_back(&c);
        std::stable_sort(platform.begin(), platform.end(),
                         [](const CallRecord *a, const CallRecord *b) { return a->sequence < b->sequence; });
        recording::JournalArgs journal_args(recording.pointer_size);
        std::map<std::uint32_t, std::size_t> index;
        for (const trace::ThreadInfo &t : run.threads) {
            index[t.id] = recorded_.size();
            recorded_.push_back({t.id, t.name, nullptr, {}, 0});
        }
        for (const CallRecord *c : platform) {
            RecordedThread &t = recorded_[index[c->thread]];
            if (t.role == nullptr) t.role = trace::role_of_call(c->function);
            t.calls.push_back({c, journal_args.of(*c), answer_of(*c)});
        }
        for (RecordedThread &t : recorded_)
            if (t.id == host) host_recorded_ = &t;
    }

    const sim::ReplayAnswer *enter(const char *fn) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const unsigned me = sim::thread_number();
        LiveThread &t = live_[me];
        if (!t.started) start(me, t);
        if (t.diverged) return nullptr;
        const char *role = trace::role_of_call(fn);
        std::vector<RecordedThread *> still;
        for (RecordedThread *r : t.candidates) {
            if (r->owner != 0 && r->owner != me) continue;
            if (role != nullptr && r->role != nullptr && std::strcmp(role, r->role) != 0) continue;
            if (t.made < r->calls.size() && r->calls[t.made].call->function == fn) still.push_back(r);
        }
        if (still.empty()) {
            diverge(t, fn, {});
            t.awaits_args = true;
            return nullptr;
        }
        t.candidates = std::move(still);
        if (t.candidates.size() == 1) t.candidates.front()->owner = me;
        return &t.candidates.front()->calls[t.made].answer;
    }

    void leave(const char *fn, const std::vector<long long> &args, const sim::ReplayAnswer *answer) override {
        std::lock_guard<std::mutex> lock(mutex_);
        LiveThread &t = live_[sim::thread_number()];
        if (t.awaits_args) {
            t.module_call = call_text(fn, args);
            t.awaits_args = false;
            return;
        }
        if (answer == nullptr || t.diverged) return;
        std::vector<RecordedThread *> still;
        for (RecordedThread *r : t.candidates)
            if (r->calls[t.made].args == args) still.push_back(r);
        if (still.empty()) {
            diverge(t, fn, args);
            return;
        }
        t.candidates = std::move(still);
        if (t.candidates.size() == 1) t.candidates.front()->owner = sim::thread_number();
        ++t.made;
    }

    // A module thread that has made calls waits until its next recorded call begins (a thread
    // that has made none yet is not known for any recorded one); the host paces itself.
    std::uint64_t wait_until(std::uint64_t deadline_us) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const unsigned me = sim::thread_number();
        if (me == host_live_) return deadline_us;
        const auto found = live_.find(me);
        if (found == live_.end() || found->second.made == 0 || found->second.diverged) return deadline_us;
        const LiveThread &t = found->second;
        for (const RecordedThread *r : t.candidates)
            if ((r->owner == 0 || r->owner == me) && t.made < r->calls.size())
                return us(r->calls[t.made].call->begin_us);
        return deadline_us;
    }

    // A host call that returned otherwise than recorded.
    void host_result(const CallRecord &call, long long result) {
        std::lock_guard<std::mutex> lock(mutex_);
        LiveThread &t = live_[host_live_];
        if (!t.started) start(host_live_, t);
        if (t.diverged) return;
        t.diverged = true;
        t.where = where(host_recorded_, call);
        t.module_call = call_text(call.function, {call.args.begin(), call.args.end()}) + " returned " + std::to_string(result);
        t.recorded_call = call_text(call.function, {call.args.begin(), call.args.end()}) + " returned " + std::to_string(call.result);
    }

    // Writes each thread's first divergence and the recorded calls no thread made; true if none.
    bool report(std::FILE *out) {
        std::lock_guard<std::mutex> lock(mutex_);
        bool clean = true;
        std::vector<const RecordedThread *> reported;
        for (auto &[id, t] : live_) {
            if (!t.diverged) continue;
            clean = false;
            std::fprintf(out, "divergence %s\n  the module called   %s\n  the recording has   %s\n",
                         t.where.c_str(), t.module_call.c_str(), t.recorded_call.c_str());
            if (!t.candidates.empty()) reported.push_back(t.candidates.front());
        }
        for (const RecordedThread &r : recorded_) {
            if (std::find(reported.begin(), reported.end(), &r) != reported.end()) continue;
            std::size_t made = 0;
            for (auto &[id, t] : live_)
                if (!t.diverged && !t.candidates.empty() && t.candidates.front() == &r) made = std::max(made, t.made);
            if (made >= r.calls.size()) continue;
            clean = false;
            const Expected &next = r.calls[made];
            std::fprintf(out, "divergence on %s, its call %zu at %.6f s\n  the module called   nothing more\n"
                              "  the recording has   %s (and %zu calls after it)\n",
                         r.name.c_str(), made + 1, next.call->begin_us / 1e6,
                         call_text(next.call->function, next.args).c_str(), r.calls.size() - made - 1);
        }
        return clean;
    }

private:
    void start(unsigned me, LiveThread &t) {
        t.started = true;
        if (me == host_live_) {
            if (host_recorded_ != nullptr) t.candidates.push_back(host_recorded_);
            return;
        }
        // The n-th module thread to make a call is first taken for the n-th recorded thread
        // (kernel ids count up as threads are created), the others stay candidates until its
        // calls decide.
        std::vector<RecordedThread *> born;
        for (RecordedThread &r : recorded_)
            if (&r != host_recorded_) born.push_back(&r);
        std::stable_sort(born.begin(), born.end(),
                         [](const RecordedThread *a, const RecordedThread *b) { return a->id < b->id; });
        const std::size_t first = std::min(newcomers_++, born.size());
        t.candidates.assign(born.begin() + static_cast<std::ptrdiff_t>(first), born.end());
        t.candidates.insert(t.candidates.end(), born.begin(), born.begin() + static_cast<std::ptrdiff_t>(first));
    }

    std::string where(const RecordedThread *r, const CallRecord &call) const {
        char at[48];
        std::snprintf(at, sizeof at, " at %.6f s", call.begin_us / 1e6);
        return "on " + (r != nullptr ? r->name : std::string("the host's thread")) + at;
    }

    void diverge(LiveThread &t, const char *fn, const std::vector<long long> &args) {
        t.diverged = true;
        t.module_call = call_text(fn, args);
        const RecordedThread *r = t.candidates.empty() ? nullptr : t.candidates.front();
        if (r != nullptr && t.made < r->calls.size()) {
            const Expected &next = r->calls[t.made];
            t.recorded_call = call_text(next.call->function, next.args);
            char at[64];
            std::snprintf(at, sizeof at, ", its call %zu at %.6f s", t.made + 1, next.call->begin_us / 1e6);
            t.where = "on " + r->name + at;
        } else {
            t.recorded_call = r != nullptr ? "no more calls on this thread" : "no thread that makes this call";
            t.where = "on " + (r != nullptr ? r->name : std::string("a thread the recording does not have"));
        }
    }

    std::mutex mutex_;
    std::vector<RecordedThread> recorded_;
    RecordedThread *host_recorded_ = nullptr;
    unsigned host_live_;
    std::size_t newcomers_ = 0;
    std::map<unsigned, LiveThread> live_;
};

// One host call as recorded: values as they are, each address a zeroed block with the recorded
// bytes of its record, called with six word arguments (the exports take at most four, all
// integers or addresses).
struct HostCall {
    std::optional<long long> result;  // null: the export returns nothing to compare
    bool known = false;
};

HostCall make_host_call(void *module, const CallRecord &call) {
    using Fn = std::intptr_t (*)(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t,
                                 std::intptr_t, std::intptr_t);
    const auto kinds = export_arguments().find(call.function);
    void *symbol = ::dlsym(module, call.function.c_str());
    if (kinds == export_arguments().end() || symbol == nullptr) return {};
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
        for (const recording::RecordBytes &b : call.records)
            if (b.arg == static_cast<int>(i) && b.direction == Direction::In && b.offset < kBlockWords * 8)
                std::memcpy(block + b.offset, b.bytes.data(), std::min<std::size_t>(b.bytes.size(), kBlockWords * 8 - b.offset));
        words[i] = reinterpret_cast<std::intptr_t>(block);
    }
    const std::intptr_t result =
        reinterpret_cast<Fn>(symbol)(words[0], words[1], words[2], words[3], words[4], words[5]);
    HostCall done;
    done.known = true;
    if (k[0] == 'i') done.result = static_cast<int>(result);
    return done;
}

}  // namespace

int run_replay(const ReplayOptions &options) {
    const Recording recording = recording::read_recording_file(options.recording);
    if (!recording.valid) {
        std::fprintf(options.err, "ispctl-sim: %s is not a readable recording: %s\n",
                     options.recording.c_str(), recording.error.c_str());
        return kExitUsage;
    }
    if (recording.calls.empty()) {
        std::fprintf(options.err, "ispctl-sim: %s holds no records: %s\n", options.recording.c_str(),
                     recording.error.empty() ? "not one call was recorded" : recording.error.c_str());
        return kExitUsage;
    }
    if (!recording.error.empty())
        std::fprintf(options.err, "ispctl-sim: %s is read up to byte %zu: %s\n", options.recording.c_str(),
                     recording.bytes_used, recording.error.c_str());
    std::vector<const CallRecord *> host;
    std::size_t platform = 0;
    for (const CallRecord &c : recording.calls) {
        // The watcher's thread entry, called by a host thread of its own, returns only when the
        // watcher ends: made here, it would hold the replay for good.
        if (c.side == Side::Host && c.function == kWatcherEntry) {
            std::fprintf(options.err,
                         "ispctl-sim: %s cannot be replayed: a host thread ran the settings watcher "
                         "(%s), which returns only when the watcher ends\n",
                         options.recording.c_str(), kWatcherEntry);
            return kExitUsage;
        }
        if (c.side == Side::Host) host.push_back(&c);
        else ++platform;
    }
    std::stable_sort(host.begin(), host.end(),
                     [](const CallRecord *a, const CallRecord *b) { return a->sequence < b->sequence; });

    sim::reset();
    ParamFile param_file(options.param_file);
    const RunLog run_log(options.hex_log);
    Source source(recording, sim::thread_number());
    sim::set_replay_source(&source);
    sim::set_virtual_time(true);
    void *module = ::dlopen(options.module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char *why = ::dlerror();
        sim::set_virtual_time(false);
        sim::set_replay_source(nullptr);
        std::fprintf(options.err, "ispctl-sim: cannot load the module %s: %s\n", options.module_path.c_str(),
                     why != nullptr ? why : "unknown error");
        return kExitBadModule;
    }
    std::fprintf(options.out, "Replaying %s against %s: %zu host calls, %zu platform calls\n",
                 options.recording.c_str(), options.module_path.c_str(), host.size(), platform);
    const std::uint32_t host_thread = recording::host_thread(recording);
    std::size_t skipped = 0;
    for (const CallRecord *call : host) {
        if (call->thread != host_thread) {
            ++skipped;  // a host call made on another thread of the host
            continue;
        }
        sim::sleep_until(us(call->begin_us));
        const HostCall done = make_host_call(module, *call);
        if (!done.known) {
            ++skipped;
            continue;
        }
        if (done.result && *done.result != call->result) source.host_result(*call, *done.result);
    }
    ::dlclose(module);
    sim::set_virtual_time(false);
    sim::set_replay_source(nullptr);
    if (skipped != 0)
        std::fprintf(options.out, "%zu host calls not replayed (made on another thread, or to an unknown export)\n", skipped);
    if (!source.report(options.out)) return kExitDiverged;
    std::fprintf(options.out, "The whole recording replayed: every call as recorded\n");
    return kExitOk;
}

}  // namespace ispctl::vcam
