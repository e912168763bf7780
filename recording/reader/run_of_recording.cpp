// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// From a recording to the run record: calls in the order they began, the journal's view of their
// arguments, events and per-step samples from the calls' results and record bytes.
#include "recording/reader/run_of_recording.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/isp_sdk.h"

namespace ispctl::recording {
namespace {

// A little-endian unsigned of `size` bytes at `at` in the bytes of a record, if they hold it.
std::optional<std::uint64_t> field(const base::Bytes *bytes, std::size_t at, std::size_t size) {
    // `at` counts from the start of the argument's data, while the stored bytes begin at `offset`.
    // With offset 8 and 16 bytes held, four bytes at 20 fit (12 + 4 = 16) and at 21 they do not.
    // The second test keeps the unsigned subtraction from wrapping, and null is accepted, so
    // record_bytes results can be passed straight in.
    if (bytes == nullptr || at < bytes->offset || at - bytes->offset + size > bytes->bytes.size())
        return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value |= std::uint64_t{bytes->bytes[at - bytes->offset + i]} << (8 * i);
    return value;
}

std::optional<std::uint32_t> u32(const base::Bytes *bytes, std::size_t at) {
    const auto value = field(bytes, at, 4);
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// Returns pointers into recording.calls, so the recording must stay alive and its call list
// unchanged while they are used.
std::vector<const base::Call *> in_sequence(const Recording &recording, base::Side side) {
    std::vector<const base::Call *> calls;
    for (const base::Call &call : recording.calls)
        if (call.side == side) calls.push_back(&call);
    // `begin` is the sequence number, not a time. File order can differ from it, and both
    // StateFromCalls and JournalArgs depend on earlier calls coming first.
    std::stable_sort(calls.begin(), calls.end(),
                     [](const base::Call *a, const base::Call *b) { return a->begin < b->begin; });
    return calls;
}

// What the calls so far tell about the camera's state, as a sample after each ISP step.
class StateFromCalls {
public:
    // Each recognised call overwrites only the values it tells; the rest stay as earlier calls
    // left them. Where a function reports success by its result, a failed call changes nothing.
    void take(const base::Call &call) {
        const std::string &fn = call.fn;
        if (fn == "API_ISP_GetAeInfo" || fn == "API_ISP_SetAeInfo") {
            // The same struct travels both ways: a Get has it in the bytes that came back, a Set
            // in the bytes handed in.
            const base::Bytes *info =
                record_bytes(call,
                             fn == "API_ISP_GetAeInfo" ? base::Direction::Out : base::Direction::In,
                             0);
            if (call.result != 0 || info == nullptr) return;
            // Each field is taken on its own, so a record that holds only part of the struct
            // updates just the fields it covers. The offsets come from the SDK's struct, whose
            // layout the recorded bytes have to share.
            if (auto v = u32(info, offsetof(AeInfo, u32Intt))) sample_.exposure_lines = *v;
            if (auto v = u32(info, offsetof(AeInfo, u32SensorGain))) sample_.sensor_gain = *v;
            if (auto v = u32(info, offsetof(AeInfo, u32IspGain))) sample_.isp_gain = *v;
            if (auto v = u32(info, offsetof(AeInfo, u32TotalGain))) sample_.total_gain = *v;
        } else if (fn == "API_ISP_GetAeCfg" && call.result == 0) {
            if (auto v = field(record_bytes(call, base::Direction::Out, 0),
                               offsetof(AeCfg, u08LumaRef), 1))
                sample_.luma_target = static_cast<unsigned>(*v);
        } else if (fn == "API_ISP_AESendCmd" && call.result == 0 && !call.args.empty() &&
                   call.args[0] == 4) {
            // Command 4 sets the luma target (the SDK keeps it within 0..255).
            if (auto v = u32(record_bytes(call, base::Direction::In, 1), 0))
                sample_.luma_target = static_cast<unsigned>(
                    std::clamp<std::int32_t>(static_cast<std::int32_t>(*v), 0, 255));
        } else if (fn == "API_ISP_AWBSendCmd" && call.result == 0 && !call.args.empty() &&
                   call.args[0] == 8) {
            // Command 8 reports the gains R, G, B.
            const base::Bytes *out = record_bytes(call, base::Direction::Out, 1);
            const auto r = u32(out, 0), g = u32(out, 4), b = u32(out, 8);
            // All three or none, so that a sample does not mix gains from two different replies.
            if (r && g && b) sample_.wb_gains = std::array<std::uint32_t, 3>{*r, *g, *b};
        } else if ((fn == "API_ISP_GetNR2DCfg" || fn == "API_ISP_SetNR2DCfg") && call.result == 0) {
            const auto dir =
                fn == "API_ISP_GetNR2DCfg" ? base::Direction::Out : base::Direction::In;
            if (auto v = field(record_bytes(call, dir, 0), offsetof(Nr2dCfg, u08Str), 1))
                sample_.nr2d_strength = static_cast<unsigned>(*v);
        } else if ((fn == "API_ISP_GetNR3D" || fn == "API_ISP_SetNR3D") && call.result == 0) {
            const auto dir = fn == "API_ISP_GetNR3D" ? base::Direction::Out : base::Direction::In;
            if (auto v = field(record_bytes(call, dir, 0), offsetof(Nr3dCfg, u08Str), 1))
                sample_.nr3d_strength = static_cast<unsigned>(*v);
        } else if (fn == "Sensor_Read" && call.args.size() == 1 && call.args[0] == 0x4C &&
                   call.result >= 0) {
            sample_.sensor_temperature =
                static_cast<double>(call.result);  // the temperature register
        } else if (fn == "QV_LOCAL_GetDayNightStatus") {
            // For this call and the two getters below, the result is the value itself and not a
            // status, so it is stored without a test for 0.
            sample_.day_night = static_cast<int>(call.result);
        } else if (fn == "QV_GET_IRCUT_VALUE") {
            sample_.ircut = static_cast<int>(call.result);
        } else if (fn == "QV_GET_LoadISPHexFileType") {
            sample_.set_kind = static_cast<int>(call.result);
        } else if (fn == "QV_SET_LoadISPHexFileType" && call.result == 0 && !call.args.empty()) {
            // Here the result is a status, so the new kind comes from the argument, and only when
            // the call succeeded. It goes to the same field that the getter fills.
            sample_.set_kind = static_cast<int>(call.args[0]);
        } else if (fn == "API_ISP_Run") {
            // Counted whatever the step returned. samples_of_calls calls take() first and reads
            // the count afterwards, so a sample's step number includes the step just taken.
            ++steps_;
        }
    }
    std::uint64_t steps() const { return steps_; }
    // Stamps a copy, so the running state goes on unchanged to the next step.
    base::StepSample sample(std::int64_t t_us) const {
        base::StepSample s = sample_;
        s.t_us = t_us;
        s.step = steps_;
        return s;
    }

private:
    base::StepSample sample_;
    std::uint64_t steps_ = 0;
};

}  // namespace

// The first match wins when an argument has several records in one direction. The pointer leads
// into call.records and lasts no longer than that; bytes of the result are found under arg -1.
const base::Bytes *record_bytes(const base::Call &call, base::Direction direction, int arg) {
    for (const base::Bytes &bytes : call.records)
        if (bytes.direction == direction && bytes.arg == arg) return &bytes;
    return nullptr;
}

// Not a pure function of the call: FHAdv_Isp_SensorInit leaves its sensor in sensor_, and a later
// API_ISP_SensorRegCb is compared with it. One object therefore has to see a recording's calls in
// sequence.
std::vector<long long> JournalArgs::of(const base::Call &call) {
    const std::string &fn = call.fn;
    // A missing argument reads as 0, so calls recorded with fewer arguments need no checks of
    // their own below.
    const auto arg = [&](std::size_t i) -> long long {
        return i < call.args.size() ? call.args[i] : 0;
    };
    if (fn == "LogTrace") return {0, 0};
    if (fn == "QV_SYSERROR") return {0, arg(0)};
    if (fn == "API_ISP_AESendCmd" || fn == "API_ISP_AWBSendCmd") {
        // The command and the words handed behind its pointer (-1 for a null pointer): one, or
        // for the AWB commands 7 and 8 three and four.
        const std::size_t words = fn == "API_ISP_AESendCmd" ? 1
                                  : arg(0) == 7             ? 3
                                  : arg(0) == 8             ? 4
                                                            : 1;
        const base::Bytes *in = record_bytes(call, base::Direction::In, 1);
        std::vector<long long> args{arg(0)};
        if (arg(1) == 0) return {arg(0), -1};
        // Words that were not recorded are left out rather than replaced by zero. AWB command 7
        // with 12 recorded bytes gives four values, the command and three words; with only 8 bytes
        // it gives three.
        for (std::size_t i = 0; i < words; ++i)
            if (auto w = u32(in, 4 * i)) args.push_back(*w);
        return args;
    }
    if (fn == "FHAdv_Isp_SensorInit") {
        const base::Bytes *out = record_bytes(call, base::Direction::Out, 1);
        // The sensor is the fourth pointer-sized word of what came back: byte 24 with 8-byte
        // pointers, byte 12 with 4-byte ones. This runs before the returns below so that it is
        // remembered in any case, and a failed bring-up clears the one from before.
        sensor_ = call.result == 0 ? field(out, 3 * word_, word_) : std::nullopt;
        if (arg(0) == 0) return {-1};
        // The count is a 32-bit number in the second pointer-sized word, hence the offset word_
        // with a four-byte read. If it was not recorded, -1 stands in for it.
        const auto count = u32(record_bytes(call, base::Direction::In, 0), word_);
        return {count ? static_cast<long long>(static_cast<std::int32_t>(*count)) : -1};
    }
    if (fn == "API_ISP_SensorRegCb")
        return {arg(0), sensor_ && static_cast<std::uint64_t>(arg(1)) == *sensor_ ? 1 : 0};
    if (fn == "API_ISP_GetVIState") {
        if (call.result != 0) return {};
        const auto word =
            u32(record_bytes(call, base::Direction::Out, 0), offsetof(ViState, u32State));
        return word ? std::vector<long long>{*word} : std::vector<long long>{};
    }
    // Platform calls that hand only addresses of records.
    if (const base::CallFacts *f = base::facts_of(fn);
        f != nullptr && f->side == base::Side::Platform && f->records_only())
        return {};
    // Everything else keeps its arguments as recorded, including functions that facts_of does not
    // know.
    return {call.args.begin(), call.args.end()};
}

std::uint32_t host_thread(const Recording &recording) {
    const std::vector<const base::Call *> host = in_sequence(recording, base::Side::Host);
    return host.empty() ? 0 : host.front()->thread;
}

// Every call is fed to the state, but only API_ISP_Run yields samples. They are stamped with the
// step's end, so what was called before it in sequence is already included.
std::vector<base::StepSample> samples_of_calls(const std::vector<const base::Call *> &calls,
                                               std::uint64_t samples_every) {
    std::vector<base::StepSample> samples;
    StateFromCalls state;
    for (const base::Call *call : calls) {
        state.take(*call);
        // The test for <= 1 comes first and so also keeps 0 away from the modulo. With 50, a
        // recording of 120 steps gives samples at steps 50 and 100.
        if (call->fn == "API_ISP_Run" && (samples_every <= 1 || state.steps() % samples_every == 0))
            samples.push_back(state.sample(base::whole_us(call->end_us)));
    }
    // The calls came in order of their beginning while samples carry end times, so overlapping
    // steps may be out of order here.
    std::stable_sort(samples.begin(), samples.end(),
                     [](const base::StepSample &a, const base::StepSample &b) {
                         return a.t_us < b.t_us;
                     });
    return samples;
}

// Platform calls become the run's calls, samples and call events; host calls become camera events
// only. The Recording is read but not changed, and the run holds no pointers into it.
base::Run run_of_recording(const Recording &recording, std::uint64_t samples_every) {
    base::Run run;
    run.name = "recording";
    // One object for the whole loop, as it carries the sensor from bring-up to registration.
    JournalArgs journal_args(recording.pointer_size);
    const std::vector<const base::Call *> platform = in_sequence(recording, base::Side::Platform);
    for (const base::Call *call : platform) {
        // The call as the simulator's journal would have it: whole microseconds, the arguments the
        // journal shows, an int result; the records' bytes stay with the recording.
        base::Call c;
        c.fn = call->fn;
        c.thread = call->thread;
        c.begin = call->begin;
        c.begin_us = static_cast<double>(base::whole_us(call->begin_us));
        c.end_us = static_cast<double>(base::whole_us(call->end_us));
        // Takes the original call, because the words behind pointers are read from its records,
        // which `c` does not get.
        c.args = journal_args.of(*call);
        // Keeps the low 32 bits as a signed number, so a result recorded as 4294967295 shows as
        // -1.
        c.result = static_cast<int>(call->result);
        c.text = call->text;
        c.text_cut = call->text_cut;
        run.calls.push_back(std::move(c));
    }
    // Built from the recorded calls and not from run.calls, whose record bytes are gone and whose
    // arguments have been reduced.
    run.samples = samples_of_calls(platform, samples_every);
    run.threads = base::thread_roles(run.calls, host_thread(recording));
    run.events = base::call_events(run.calls);
    for (const base::Call *call : in_sequence(recording, base::Side::Host)) {
        base::RunEvent e;
        e.t_us = base::whole_us(call->begin_us);
        e.end_us = base::whole_us(call->end_us);
        e.kind = base::EventKind::Camera;
        // The operations that return an address show none.
        const bool address = call->fn == "CreateIspDev" || call->fn == "QV_ISP_GetConfig" ||
                             call->fn == "QV_ISP_Proc";
        e.text = address ? call->fn : call->fn + " = " + std::to_string(call->result);
        e.thread = call->thread;
        run.events.push_back(std::move(e));
    }
    // Host events were appended after the call events, so the two have to be merged by time. The
    // sort is stable: at the same microsecond a call event stays ahead of a host event.
    std::stable_sort(run.events.begin(), run.events.end(),
                     [](const base::RunEvent &a, const base::RunEvent &b) {
                         return a.t_us < b.t_us;
                     });
    return run;
}

}  // namespace ispctl::recording
