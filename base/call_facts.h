// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// What a run's calls tell by themselves: the role of each thread, the calls made under the
// module's lock, and the loads, resets and failure bursts they show. For every producer of a run
// record (the virtual camera, the reader of a recording) and every reader of one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/record.h"

namespace ispctl::base {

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
std::vector<base::ThreadInfo> thread_roles(const std::vector<base::Call> &calls, std::uint32_t host_thread);

// ---- Events the calls themselves show ----
// True for the host's eight parameter-set loaders.
bool is_loader(const std::string &fn);
// A "load" event for every loader call that returned (name: the loader, with its result), a
// "reset" event for every reset of the ISP pipeline and an "isp" event (name "failed_steps") for
// each burst of failed ISP steps (no successful step between them; stamped at the first, its text
// the count), in the order of `calls`.
std::vector<base::RunEvent> call_events(const std::vector<base::Call> &calls);

// The name of a parameter-set kind ("normal", "low light", "high temperature",
// "high temperature, low light").
const char *set_kind_name(int kind);

}  // namespace ispctl::base
