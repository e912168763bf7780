// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The simulator's core: state and reset, the journal, faults and scripts, logs, SysInfo,
// the parameter memory and the sensor register file.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include <unistd.h>

#include "platform/sysinfo.h"
#include "sim/internal.h"

namespace sim {
namespace detail {
namespace {

// Calls beyond this many are counted but not kept in the journal, so that a long run of the
// virtual camera cannot exhaust memory.
constexpr std::size_t kJournalCap = 2'000'000;

struct FaultRule {
    int code;
    std::uint64_t first;  // call numbers first .. last (inclusive) of the function fail
    std::uint64_t last;
};

// One mutex guards the journal, counts, fault rules, scripts, logs and registers together. It is
// not recursive, so code that runs under it must not call back into functions that take it.
struct Core {
    std::mutex mutex;
    State state;
    std::vector<Call> journal;
    std::uint64_t generation = 0;  // bumped when the journal is cleared
    bool journal_on = true;        // false: calls are counted but not journaled (set_journal)
    std::map<std::string, std::uint64_t, std::less<>> counts;
    std::map<std::string, std::vector<FaultRule>, std::less<>> faults;
    std::map<std::string, std::uint64_t, std::less<>> durations;  // set_call_duration
    std::map<std::string, std::deque<int>, std::less<>> scripts;
    std::vector<LogLine> logs;
    std::map<std::string, std::function<void()>, std::less<>> callbacks;  // set_call_callback
    std::function<void(const LogLine &)> log_sink;
    std::function<void(const State &)> step_observer;
    std::array<int, 65536> registers{};
    // The count of a function found by the address of the name it was called with, the last
    // time that address was seen: the lookup in `counts` is made only on a miss. An entry holds
    // while `generation` is unchanged (reset() clears the counts and bumps it).
    struct CountSlot {
        // Compared by address first. The text check in count_of covers a buffer that is later
        // reused for another name.
        const char *fn = nullptr;
        std::uint64_t generation = 0;
        std::map<std::string, std::uint64_t, std::less<>>::iterator count;
    };
    std::array<CountSlot, 64> count_slots{};
};

// The count of fn, made on its first call; the core's lock is held.
std::uint64_t &count_of(Core &c, const char *fn) {
    // Dropping the low three bits spreads nearby addresses over the slots: address 0x1008 gives
    // 513, and 513 % 64 is slot 1. Two names that share a slot merely evict each other, since the
    // count itself lives in the map.
    Core::CountSlot &slot = c.count_slots[(reinterpret_cast<std::uintptr_t>(fn) >> 3) % 64];
    // The generation must match before the iterator is followed, because clearing the counts
    // invalidates it. Inserting other names does not, as map iterators survive insertion.
    if (slot.fn == fn && slot.generation == c.generation && slot.count->first == fn)
        return slot.count->second;
    auto count = c.counts.find(std::string_view(fn));
    if (count == c.counts.end()) count = c.counts.emplace(fn, 0).first;
    slot = {fn, c.generation, count};
    return count->second;
}

// Built on first use, so that Family constructors running during static initialisation in other
// translation units find it ready.
Core &core() {
    static Core instance;
    return instance;
}

// Shared by the begin and end marks of calls, so that overlapping calls on different threads can
// be ordered. reset() leaves it running.
std::atomic<std::uint64_t> g_sequence{0};
std::atomic<ReplaySource *> g_replay{nullptr};

// The journal clock: real time since reset() times the time scale, never backwards.
std::atomic<std::int64_t> g_clock_origin_ns{0};
std::atomic<std::uint64_t> g_clock_last_us{0};

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Read and written one byte at a time with atomic builtins, because other threads may read the
// record while a test changes it.
alignas(64) std::uint8_t g_sysinfo[kSysInfoSize];
std::atomic<bool> g_sysinfo_present{true};
alignas(64) std::uint32_t g_param_memory[kParamMemSize / 4];

struct FamilyHooks {
    StateHook defaults;
    StateHook on_step;
};
std::vector<FamilyHooks> &families() {
    static std::vector<FamilyHooks> list;
    return list;
}

}  // namespace

// This is the core's own mutex, so a thread holding it for the state must not call journal(),
// logs() or anything else here that locks.
std::mutex &state_mutex() { return core().mutex; }
State &state_ref() { return core().state; }

// Keeps both hooks for later and applies the defaults at once. The defaults run under the core's
// lock, here and in reset(), so they must not take it themselves.
Family::Family(StateHook defaults, StateHook on_step) {
    families().push_back({defaults, on_step});
    // The state is valid from the library's load on, before any reset().
    std::lock_guard<std::mutex> lock(core().mutex);
    defaults(core().state);
}

namespace {
// Kept outside Core and untouched by reset(), unlike the step observer.
std::atomic<void (*)()> g_step_hook{nullptr};
}  // namespace

// The families go first, so the plain hook and then the observer run after all of them have
// changed the state. No lock is taken here.
void run_step_hooks(State &state) {
    for (const FamilyHooks &family : families())
        if (family.on_step != nullptr) family.on_step(state);
    if (void (*hook)() = g_step_hook.load()) hook();
    if (core().step_observer) core().step_observer(state);
}

// In real time, 3,000,000 ns since reset() at a time scale of 2 gives 6000 us. In virtual time the
// simulator's own clock is used and the scale is not applied here.
std::uint64_t journal_clock_us() {
    const double elapsed_ns = static_cast<double>(steady_ns() - g_clock_origin_ns.load());
    const std::uint64_t now =
        virtual_time() ? now_us() : saturated_u64(elapsed_ns * time_scale() / 1000.0);
    std::uint64_t last = g_clock_last_us.load();
    // A failed exchange reloads last, so the loop ends once this value is stored or another thread
    // has stored one at least as large. With last at 500 and now at 480, the caller gets 500.
    while (now > last && !g_clock_last_us.compare_exchange_weak(last, now)) {}
    return std::max(now, last);
}

std::uint8_t *sysinfo_bytes() { return g_sysinfo; }
bool sysinfo_present() { return g_sysinfo_present.load(); }
std::uint32_t *param_memory() { return g_param_memory; }

// The comparison and the write share one lock, so a register changed since the caller read it is
// left alone and false is returned.
bool replace_sensor_register(unsigned short reg, int expected, int value) {
    std::lock_guard<std::mutex> lock(core().mutex);
    if (core().registers[reg] != expected) return false;
    core().registers[reg] = value;
    return true;
}

// Sets up one simulated call: the replayed answer, the count, any fault or duration, the journal
// entry, then the callback. The source is read once, so the whole call uses the same one even if
// it is replaced meanwhile.
CallScope::CallScope(const char *fn, std::initializer_list<long long> args)
    : fn_(fn), source_(g_replay.load()) {
    virtual_contact();  // in virtual time, a thread's first call waits its turn
    if (source_ != nullptr) answer_ = source_->enter(fn);
    // Moves the clock to the recorded start before the journal entry below takes its time.
    if (answer_ != nullptr) replay_pin(answer_->begin_us, answer_->locked);
    Core &c = core();
    std::function<void()> callback;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        // Counted even when nothing is journaled, because fault rules refer to these call numbers.
        const std::uint64_t number = ++count_of(c, fn);
        if (!c.faults.empty()) {
            auto rules = c.faults.find(std::string_view(fn));
            if (rules != c.faults.end()) {
                // There is no early exit, so where rules overlap the one added last decides the
                // code.
                for (const FaultRule &rule : rules->second)
                    if (number >= rule.first && number <= rule.last) fault_ = rule.code;
            }
        }
        if (!c.durations.empty()) {
            auto found = c.durations.find(std::string_view(fn));
            if (found != c.durations.end()) duration_us_ = found->second;
        }
        generation_ = c.generation;
        // An index of kJournalCap marks a call without an entry; the destructor, add_arg and
        // set_text test for it.
        index_ = c.journal_on ? c.journal.size() : kJournalCap;
        if (index_ < kJournalCap) {
            Call call;
            call.fn = fn;
            call.args.assign(args.begin(), args.end());
            call.thread = thread_number();
            // Taken under the lock, so the begin numbers rise in the same order as the entries.
            call.begin = ++g_sequence;
            call.begin_us = static_cast<double>(journal_clock_us());
            call.returned = false;
            // Reflects rules set by fail(); a fault from the replayed answer is applied after the
            // entry is written.
            call.injected = fault_ != 0;
            c.journal.push_back(std::move(call));
        }
        if (!c.callbacks.empty()) {
            auto found = c.callbacks.find(std::string_view(fn));
            if (found != c.callbacks.end()) callback = found->second;
        }
    }
    if (answer_ != nullptr && answer_->fault != 0) fault_ = answer_->fault;
    // Preset so that a function which returns fault() without going through result() still
    // journals the code.
    if (fault_ != 0) result_ = fault_;
    // Without the lock: the callback may call back into the module and so into the simulator.
    if (callback) callback();
}

// Ends the call: the set duration passes first, then the clock is pinned to the recorded end, and
// only then is the entry stamped, so end_us includes both.
CallScope::~CallScope() {
    if (duration_us_ != 0) call_takes(duration_us_);
    if (answer_ != nullptr) replay_pin(answer_->end_us, answer_->locked);
    Core &c = core();
    std::vector<long long> args;
    if (index_ < kJournalCap) {
        std::lock_guard<std::mutex> lock(c.mutex);
        // If the journal was cleared during the call, the same index may now belong to a different
        // call; the generation check keeps this one from overwriting it.
        if (generation_ == c.generation && index_ < c.journal.size()) {
            c.journal[index_].result = result_;
            c.journal[index_].end = ++g_sequence;
            c.journal[index_].end_us = static_cast<double>(journal_clock_us());
            c.journal[index_].returned = true;
            // Copied from the entry rather than from the constructor, so values added by add_arg
            // are included. A call without an entry passes an empty list.
            if (source_ != nullptr) args = c.journal[index_].args;
        }
    }
    if (source_ == nullptr) return;
    source_->leave(fn_, args, in_, answer_);
    if (const std::uint64_t until = source_->hold_until()) replay_pin(until, false);
    if (source_->next_call_locked()) replay_lock_bound();
}

// Copies the bytes at once, so the caller may change the record before the destructor hands them
// to the source.
void CallScope::record_in(int arg, const void *record, std::size_t size) {
    if (source_ == nullptr || record == nullptr) return;
    const auto *bytes = static_cast<const std::uint8_t *>(record);
    in_.push_back({arg, ispctl::base::Direction::In, 0, {bytes, bytes + size}});
}

// Overlays the recorded blocks for this argument on the caller's record and leaves other bytes as
// they were. A block of 8 bytes at offset 4 in a 10-byte record is cut to 6; the offset test also
// keeps the subtraction from wrapping.
void CallScope::replay_out(int arg, void *record, std::size_t size) const {
    if (answer_ == nullptr || record == nullptr) return;
    for (const ispctl::base::Bytes &b : answer_->out)
        if (b.arg == arg && b.offset < size)
            std::memcpy(static_cast<std::uint8_t *>(record) + b.offset, b.bytes.data(),
                        std::min<std::size_t>(b.bytes.size(), size - b.offset));
}

// Takes one value per call, in the order given to script(). An exhausted script yields nullopt,
// and the caller falls back to its normal behaviour.
std::optional<int> CallScope::scripted() {
    Core &c = core();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.scripts.empty()) return std::nullopt;
    auto it = c.scripts.find(std::string_view(fn_));
    if (it == c.scripts.end() || it->second.empty()) return std::nullopt;
    const int value = it->second.front();
    it->second.pop_front();
    return value;
}

void CallScope::add_arg(long long value) {
    if (index_ >= kJournalCap) return;
    Core &c = core();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (generation_ == c.generation && index_ < c.journal.size())
        c.journal[index_].args.push_back(value);
}

void CallScope::set_text(std::string text) {
    if (index_ >= kJournalCap) return;
    Core &c = core();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (generation_ == c.generation && index_ < c.journal.size())
        c.journal[index_].text = std::move(text);
}

// In a replay the recorded result replaces the computed one, both in the journal and for the
// caller, so functions must return what this returns.
int CallScope::result(int value) {
    if (answer_ != nullptr) value = static_cast<int>(answer_->result);
    result_ = value;
    return value;
}

void note_log(LogKind kind, std::string text, int level, int module) {
    std::function<void(const LogLine &)> sink;
    LogLine line{kind, std::move(text), level, module};
    {
        Core &c = core();
        std::lock_guard<std::mutex> lock(c.mutex);
        c.logs.push_back(line);
        // Copied so the sink can run after unlocking and may itself call logs() or other locking
        // functions.
        sink = c.log_sink;
    }
    if (sink) sink(line);
}

}  // namespace detail

using detail::core;

void reset() {
    detail::Core &c = core();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.state = State{};
    for (const detail::FamilyHooks &family : detail::families()) family.defaults(c.state);
    c.journal.clear();
    // Makes the cached count slots stale and detaches calls still in progress from the emptied
    // journal.
    ++c.generation;
    c.journal_on = true;
    c.counts.clear();
    c.faults.clear();
    c.durations.clear();
    detail::note_timed_calls(false);
    c.scripts.clear();
    c.logs.clear();
    c.callbacks.clear();
    c.log_sink = nullptr;
    c.step_observer = nullptr;
    detail::g_replay.store(nullptr);
    c.registers.fill(0);
    for (std::uint8_t &byte : detail::g_sysinfo) __atomic_store_n(&byte, 0, __ATOMIC_RELAXED);
    detail::g_sysinfo_present.store(true);
    for (std::uint32_t &word : detail::g_param_memory) __atomic_store_n(&word, 0, __ATOMIC_RELAXED);
    set_time_scale(1.0);
    detail::reset_clock();
    set_param_file("");
    detail::g_clock_origin_ns.store(detail::steady_ns());
    // Without this, journal_clock_us() would keep returning the old maximum until the new run had
    // lasted longer.
    detail::g_clock_last_us.store(0);
}

void set_step_hook(void (*hook)()) { detail::g_step_hook.store(hook); }

// An empty callback removes the entry, so a map left empty lets CallScope skip the lookup.
void set_call_callback(std::string_view fn, std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(core().mutex);
    if (callback)
        core().callbacks.insert_or_assign(std::string(fn), std::move(callback));
    else if (auto found = core().callbacks.find(fn); found != core().callbacks.end())
        core().callbacks.erase(found);
}

// Stores the bare pointer without taking ownership. Calls in progress keep using the source they
// started with, so it must outlive them.
void set_replay_source(ReplaySource *source) { detail::g_replay.store(source); }
ReplaySource *detail::replay_source() { return detail::g_replay.load(); }

State state() {
    std::lock_guard<std::mutex> lock(detail::state_mutex());
    return detail::state_ref();
}

void set_sysinfo_present(bool present) { detail::g_sysinfo_present.store(present); }

void set_sysinfo_u8(std::size_t offset, std::uint8_t value) {
    __atomic_store_n(&detail::g_sysinfo[offset], value, __ATOMIC_RELAXED);
}

// Low byte first: 0x0780 stores 0x80 at offset and 0x07 at the next byte.
void set_sysinfo_u16(std::size_t offset, std::uint16_t value) {
    set_sysinfo_u8(offset, static_cast<std::uint8_t>(value & 0xff));
    set_sysinfo_u8(offset + 1, static_cast<std::uint8_t>(value >> 8));
}

std::uint8_t sysinfo_u8(std::size_t offset) {
    return __atomic_load_n(&detail::g_sysinfo[offset], __ATOMIC_RELAXED);
}

void set_picture_size(std::uint16_t width, std::uint16_t height) {
    set_sysinfo_u16(ispctl::sysinfo::kVideoWidth, width);
    set_sysinfo_u16(ispctl::sysinfo::kVideoHeight, height);
}

// The offset is in bytes: 100 reads word 25.
std::uint32_t param_word(unsigned offset) {
    return __atomic_load_n(&detail::g_param_memory[offset / 4], __ATOMIC_RELAXED);
}

void set_param_word(unsigned offset, std::uint32_t value) {
    __atomic_store_n(&detail::g_param_memory[offset / 4], value, __ATOMIC_RELAXED);
}

int sensor_register(unsigned short reg) {
    std::lock_guard<std::mutex> lock(core().mutex);
    return core().registers[reg];
}

void set_sensor_register(unsigned short reg, int value) {
    std::lock_guard<std::mutex> lock(core().mutex);
    core().registers[reg] = value;
}

std::vector<Call> journal() {
    std::lock_guard<std::mutex> lock(core().mutex);
    return core().journal;
}

// Pairs with journal_size() as a marker taken beforehand. A marker at or past the end gives an
// empty list.
std::vector<Call> journal_since(std::size_t first) {
    std::lock_guard<std::mutex> lock(core().mutex);
    const std::vector<Call> &all = core().journal;
    if (first >= all.size()) return {};
    return std::vector<Call>(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
}

std::size_t journal_size() {
    std::lock_guard<std::mutex> lock(core().mutex);
    return core().journal.size();
}

std::vector<Call> journal(std::string_view fn) {
    std::lock_guard<std::mutex> lock(core().mutex);
    std::vector<Call> calls;
    for (const Call &call : core().journal)
        if (call.fn == fn) calls.push_back(call);
    return calls;
}

namespace {

// The numbers handed out, by kernel thread id, so that another thread can name a thread by its
// number (detail::thread_number_of); the last kThreadNames, a fixed table.
constexpr std::size_t kThreadNames = 256;
std::mutex g_thread_names_mutex;
std::pair<long, unsigned> g_thread_names[kThreadNames];
// Counts all registrations and is reduced modulo the table size on use, so the 257th thread
// overwrites the first slot.
std::size_t g_thread_names_next = 0;

}  // namespace

// The initialiser runs once per thread, on its first call. Numbers start at 1, which leaves 0 free
// to mean an unknown thread in thread_number_of.
unsigned thread_number() {
    static std::atomic<unsigned> next{1};
    thread_local const unsigned number = [] {
        const unsigned n = next.fetch_add(1);
        std::lock_guard<std::mutex> lock(g_thread_names_mutex);
        g_thread_names[g_thread_names_next++ % kThreadNames] = {static_cast<long>(::gettid()), n};
        return n;
    }();
    return number;
}

namespace detail {

unsigned thread_number_of(long tid) {
    std::lock_guard<std::mutex> lock(g_thread_names_mutex);
    unsigned number = 0;  // the latest, should the id have been used again
    // Until the table has filled, only the entries written so far are searched.
    for (std::size_t i = 0; i < std::min(g_thread_names_next, kThreadNames); ++i)
        if (g_thread_names[i].first == tid) number = std::max(number, g_thread_names[i].second);
    return number;
}

}  // namespace detail

std::vector<std::string> own_call_names(const std::vector<std::string> &skip) {
    const unsigned self = thread_number();
    std::lock_guard<std::mutex> lock(core().mutex);
    std::vector<std::string> names;
    for (const Call &call : core().journal)
        if (call.thread == self && std::find(skip.begin(), skip.end(), call.fn) == skip.end())
            names.push_back(call.fn);
    return names;
}

std::vector<std::string> call_names() { return call_names_except({}); }

std::vector<std::string> call_names_except(const std::vector<std::string> &skip) {
    std::lock_guard<std::mutex> lock(core().mutex);
    std::vector<std::string> names;
    for (const Call &call : core().journal)
        if (std::find(skip.begin(), skip.end(), call.fn) == skip.end()) names.push_back(call.fn);
    return names;
}

// Includes calls that were never journaled, and clear_journal() does not lower it.
std::size_t call_count(std::string_view fn) {
    std::lock_guard<std::mutex> lock(core().mutex);
    auto it = core().counts.find(fn);
    return it == core().counts.end() ? 0 : it->second;
}

void set_journal(bool on) {
    std::lock_guard<std::mutex> lock(core().mutex);
    core().journal_on = on;
}

void clear_journal() {
    std::lock_guard<std::mutex> lock(core().mutex);
    core().journal.clear();
    ++core().generation;
}

// Counts from the calls already made: after 5 calls, from 2 and times 3 fail calls 7 to 9. A
// negative times never ends, zero adds no rule, and a from below 1 means the next call.
void fail(std::string_view fn, int code, int from, int times) {
    std::lock_guard<std::mutex> lock(core().mutex);
    auto count = core().counts.find(fn);
    const std::uint64_t done = count == core().counts.end() ? 0 : count->second;
    const std::uint64_t first = done + static_cast<std::uint64_t>(std::max(from, 1));
    const std::uint64_t last =
        times < 0 ? UINT64_MAX : first + static_cast<std::uint64_t>(times) - 1;
    if (times == 0) return;
    core().faults[std::string(fn)].push_back({code, first, last});
}

void set_call_duration(std::string_view fn, std::uint64_t us) {
    std::lock_guard<std::mutex> lock(core().mutex);
    if (us == 0)
        core().durations.erase(std::string(fn));
    else
        core().durations[std::string(fn)] = us;
    if (us != 0) detail::note_timed_calls(true);
}

void clear_faults() {
    std::lock_guard<std::mutex> lock(core().mutex);
    core().faults.clear();
}

// Replaces whatever was left of an earlier script; an empty list ends scripting for the function.
void script(std::string_view fn, std::vector<int> values) {
    std::lock_guard<std::mutex> lock(core().mutex);
    auto &queue = core().scripts[std::string(fn)];
    queue.assign(values.begin(), values.end());
}

std::vector<LogLine> logs() {
    std::lock_guard<std::mutex> lock(core().mutex);
    return core().logs;
}

std::vector<std::string> trace_lines() {
    std::lock_guard<std::mutex> lock(core().mutex);
    std::vector<std::string> lines;
    for (const LogLine &line : core().logs)
        if (line.kind == LogKind::Trace) lines.push_back(line.text);
    return lines;
}

std::size_t count_logs_containing(std::string_view needle) {
    std::lock_guard<std::mutex> lock(core().mutex);
    return static_cast<std::size_t>(
        std::count_if(core().logs.begin(), core().logs.end(), [&](const LogLine &line) {
            return line.text.find(needle) != std::string::npos;
        }));
}

void set_step_observer(std::function<void(const State &)> observer) {
    std::lock_guard<std::mutex> lock(core().mutex);
    core().step_observer = std::move(observer);
}

// note_log() works on its own copy, so the previous sink may still be finishing a line after this
// returns.
void set_log_sink(std::function<void(const LogLine &)> sink) {
    std::lock_guard<std::mutex> lock(core().mutex);
    core().log_sink = std::move(sink);
}

}  // namespace sim
