// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The record of one run of the module, as the trace and metadata writers take it: the platform
// calls with their threads and times, the threads' names, per-step samples of the camera's state
// and the run's events. Plain data, filled by whoever observed the run (the virtual camera from
// the simulator's journal, a reader of a recording from the camera). Every time is in
// microseconds on one clock; `origin_us` is time 0 of the run (scenario time 0).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ispctl::trace {

// One call between the module and its platform.
struct CallRecord {
    std::string fn;             // the platform function
    std::uint32_t thread = 0;   // ThreadInfo::id of the calling thread
    std::int64_t begin_us = 0;  // at entry
    std::int64_t end_us = -1;   // at return; -1: it had not returned when the record was taken
    std::vector<long long> args;  // scalar arguments, or the values behind pointers
    int result = 0;
    bool injected = false;      // the result was an injected fault
    std::string text;           // the formatted line of a log service
};

// A thread that made calls, with its role ("run loop", "adaptive worker", "settings watcher",
// "host", ...).
struct ThreadInfo {
    std::uint32_t id = 0;
    std::string name;
};

// The camera's state after one ISP step. A producer leaves out what it does not know.
struct StepSample {
    std::int64_t t_us = 0;
    std::uint64_t step = 0;  // ISP steps so far
    // The scene.
    std::optional<double> light, kelvin, sensor_temperature;
    std::optional<int> day_night;  // the host's status: 0 day, 1 night
    std::optional<int> ircut;
    // The ISP.
    std::optional<std::uint32_t> exposure_lines;
    std::optional<std::uint32_t> sensor_gain, isp_gain, total_gain;  // fixed point, 64 = 1x
    std::optional<unsigned> luma_target;
    std::optional<std::array<std::uint32_t, 3>> wb_gains;  // R, G, B
    std::optional<int> set_kind;  // the parameter set in force (the host's hex-file type)
    std::optional<unsigned> nr2d_strength, nr3d_strength;
};

// Something that happened at one moment: "user" (a user change), "load" (a parameter-set load,
// with `name` the loader and `result`), "reset" (the ISP pipeline reset), "fault" (a fault
// injected or a failure burst), "note", "camera" (the host's own steps).
struct RunEvent {
    std::int64_t t_us = 0;
    std::string kind;
    std::string text;
    std::string name;
    std::optional<int> result;
    std::uint32_t thread = 0;  // 0: the run as a whole
};

struct Run {
    std::string name;
    std::int64_t origin_us = 0;
    std::vector<ThreadInfo> threads;
    std::vector<CallRecord> calls;   // in the order they began
    std::vector<StepSample> samples; // in time order
    std::vector<RunEvent> events;    // in time order
};

// ---- Thread roles ----
// The module's threads are told apart by what they call: the run loop is the thread that calls
// API_ISP_Run, the adaptive worker the one that reads the host's change-resolution flag or
// hex-file type, the settings watcher the one that reads the IR-cut value. The host's thread is
// known to whoever observed the run. Other threads are "module thread N"; a second thread of
// one role gets " #2".
inline constexpr const char *kHostRole = "host (camera application)";
// The role a call reveals, or null when it reveals none.
const char *role_of_call(const std::string &fn);
// True for the platform calls the module makes only while it holds its lock: the ISP step, the
// video-input state and buffer clean-up that follow it, the sensor driver's register accesses.
bool under_module_lock(const std::string &fn);
// Every thread of `calls`, named, in the order host, run loop, adaptive worker, settings
// watcher, others (each in order of first call).
std::vector<ThreadInfo> thread_roles(const std::vector<CallRecord> &calls, std::uint32_t host_thread);

// ---- Events the calls themselves show ----
// True for the host's eight parameter-set loaders.
bool is_loader(const std::string &fn);
// A "load" event for every loader call that returned (name: the loader, with its result), a
// "reset" event for every reset of the ISP pipeline and an "isp" event (name "failed_steps") for
// each burst of failed ISP steps (no successful step between them; stamped at the first, its text
// the count), in the order of `calls`.
std::vector<RunEvent> call_events(const std::vector<CallRecord> &calls);

// The name of a parameter-set kind ("normal", "low light", "high temperature",
// "high temperature, low light").
const char *set_kind_name(int kind);

}  // namespace ispctl::trace
