// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The virtual camera: plays the camera's main application against the simulated platform. It
// loads the module with dlopen, drives it through its operations table and plays a scenario.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/record.h"
#include "support/files.h"
#include "tools/ispctl-sim/outputs/acceptance.h"
#include "tools/ispctl-sim/scenario/scenario.h"
#include "tools/trace/trace_json.h"

namespace ispctl::vcam {

class Live;

// Exit statuses of a run.
inline constexpr int kExitOk = 0;
inline constexpr int kExitInitFailed = 1;
inline constexpr int kExitBadScenario = 2;
inline constexpr int kExitUsage = 2;  // a bad option or value, or a file the run cannot use
inline constexpr int kExitBadModule = 3;
inline constexpr int kExitExpectationFailed = 4;
inline constexpr int kExitOutputFailed = 5;  // an output file could not be written or closed
inline constexpr int kExitInterrupted = 130;

// --speed max: virtual time as fast as the machine goes.
inline constexpr double kSpeedMax = std::numeric_limits<double>::infinity();

struct Options {
    std::string module_path;     // the libispctl.so to load
    double speed = 0;            // 0: the scenario's; kSpeedMax: unpaced (virtual time only)
    bool realtime = false;       // real time, the module's waits scaled by the speed, instead of
                                 // the simulator's deterministic virtual time
    double duration = 0;         // scenario seconds; 0: the scenario's
    bool verbose = false;        // every module log line, the run waits included
    bool capture_stdout = true;  // interleave the module's standard output (else `out` only)
    std::FILE *out = stdout;     // where lines go when stdout is not captured
    std::FILE *err = stderr;     // where a module that cannot be used is reported
    std::string report_svg;      // write a timeline chart here (empty: none; "-": standard output,
                                 // as for junit, metadata and trace)
    std::string param_file;      // read in place of the module's parameter file (empty: the
                                 // module's own, or the simulator's sample when it is missing)
    std::string hex_log;         // where the module's switches append their log entries (empty:
                                 // where the module appends them); summarised at the end
    std::string scenario_file = "default.yaml";  // names the scenario in check reports
    std::string junit;                           // JUnit XML of the expectations (empty: none)
    std::string metadata;                        // per-step metadata, JSON lines (empty: none)
    int metadata_every = 50;          // ISP steps between metadata samples (50: one per second)
    std::string trace;                // Chrome trace-event JSON (empty: none)
    std::string frames_dir;           // the run's frames as PNG files in this folder (empty: none)
    double frame_every = 5;           // scenario seconds between the timed frames
    trace::TraceWindow trace_window;  // what of the run the trace shows (--trace-from, --trace-to)
    const std::atomic<bool> *interrupt = nullptr;  // raised: end the run through Exit
    // When set, receives the expectations' results after the run (for a sweep's table).
    std::vector<CheckResult> *checks = nullptr;
    // Called once the simulator is set up for the scenario, before the module is loaded
    // (for tests that inject faults into bring-up).
    std::function<void()> prepare;
    // A live session (--serve) that turns controls and holds time while the run goes; null: none.
    // The run then lasts until interrupted, unless a duration is given.
    Live *live = nullptr;
};

// Where the module's parameter-set log goes for one run after sim::reset(): the file given (its
// appends all go there), or, when none is, a file of the run's own, in a private directory removed
// after the run, so that runs side by side never append to one file (the summary names the
// module's own path beside it).
class RunLog {
public:
    explicit RunLog(const std::string &given);
    RunLog(const RunLog &) = delete;
    RunLog &operator=(const RunLog &) = delete;
    // The run's own file ("" when none was needed or it could not be made).
    const std::string &own() const { return own_; }

private:
    std::optional<support::TempDir> dir_;
    std::string own_;
};

// Where the module reads its parameter file, for one run after sim::reset(): the file given, or
// the module's own; when that is missing (a module built for the camera), the simulator's sample
// file, written to a temporary file for the run.
class ParamFile {
public:
    explicit ParamFile(const std::string &given);
    ParamFile(const ParamFile &) = delete;
    ParamFile &operator=(const ParamFile &) = delete;

private:
    std::optional<support::TempDir> dir_;
};

// Plays the scenario; returns one of the exit statuses above.
int run_camera(const Scenario &scenario, const Options &options);

// Writes an output file through write ("-": standard output); false, with one line naming the
// file and the system's reason on err, when it cannot be opened, written or closed.
bool write_output(const std::string &path, std::FILE *err,
                  const std::function<void(std::ostream &)> &write);

}  // namespace ispctl::vcam
