// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// ispctl-sim, the virtual camera: runs the ISP control module as the camera's main application
// runs it, against the simulated platform, and plays a scenario (the built-in one by default).
#include <CLI/CLI.hpp>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/checked_files.h"
#include "tools/ispctl-sim/camera/camera.h"
#include "tools/ispctl-sim/compare/compare.h"
#include "tools/ispctl-sim/compare/compare_chart.h"
#include "tools/ispctl-sim/outputs/frames.h"
#include "tools/ispctl-sim/replay/replay.h"
#include "tools/ispctl-sim/scenario/scenario.h"
#include "tools/ispctl-sim/sweep/sweep.h"
#ifdef ISPCTL_SIM_SERVE
#include "tools/ispctl-sim/serve/serve.h"
#endif

namespace {

using namespace ispctl::vcam;
namespace support = ispctl::support;

// Set by on_signal and handed by address to the camera, the replay and the batch runner, which is
// how an interrupt reaches a run. Nothing here sets it back to false, so within a batch one
// interrupt holds for every run that looks at it.
std::atomic<bool> g_interrupt{false};

// The first interrupt ends the run through Exit; a second one ends the process at once.
extern "C" void on_signal(int) {
    // The exchange sets the flag and gives its old value in one step. The first signal sees false
    // and returns with the flag set; the next one sees true and goes on to end the process.
    if (g_interrupt.exchange(true)) {
        // Only write and _exit follow, since both may be called from a signal handler; stdio and
        // exit may not, as the signal can arrive while the program is inside them. sizeof counts
        // the closing NUL, hence the minus 1.
        static const char kText[] = "ispctl-sim: interrupted again: ending without Exit\n";
        // The count is taken into a variable nobody reads because write may be declared with a
        // warning for a dropped result. A failed write changes nothing: the process ends on the
        // next line either way.
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kText, sizeof kText - 1);
        ::_exit(kExitInterrupted);
    }
}

// The three play functions call this after their main argument checks and before they start a run.
// Until then a signal has its usual effect, so Ctrl-C while a scenario is being read from standard
// input ends the tool at once.
void catch_interrupts() {
    // The braces zero sa_flags. Without SA_RESETHAND the handler stays in place for the second
    // signal, and without SA_RESTART a blocking call that a signal interrupts can return with
    // EINTR instead of being resumed.
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// A usage error: one line naming the option or value, and the usage status.
int usage_error(const std::string &what) {
    std::cerr << "ispctl-sim: " << what << " (see --help)\n";
    // Returned so that a caller can write "return usage_error(...)", both where it returns int and
    // where it returns an optional status.
    return kExitUsage;
}

// Up to ten significant digits without trailing zeros: 0.01 gives "0.01" and 1e6 gives "1000000",
// where std::to_string would give "1000000.000000".
std::string text_of(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// A number given to an option, within min..max (min itself allowed only when min_allowed); `also`
// names what else the option takes, for the message.
std::optional<double> option_number(const std::string &option, const std::string &text, double min,
                                    bool min_allowed, double max, std::string *error,
                                    const std::string &also = {}) {
    // strtod sets errno on a range error but does not clear it on success, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text has to be the number: "5s" fails because strtod stops at the s. Empty text
    // would pass the end test, so it is ruled out first. "1e400" fails on errno, "inf" and "nan"
    // on isfinite, and hexadecimal forms such as "0x10" on their letters.
    const bool number = !text.empty() && end == text.c_str() + text.size() && errno == 0 &&
                        std::isfinite(value) && text.find_first_of("xXpP") == std::string::npos;
    // For --speed this reads "from 0.01 to 1000, or max"; for --duration, whose minimum is itself
    // refused, "more than 0, up to 1000000". Both messages below use it.
    const std::string range =
        (min_allowed ? "from " + text_of(min) + " to " : "more than " + text_of(min) + ", up to ") +
        text_of(max) + also;
    if (!number) {
        *error = option + " " + text + ": not a number (" + range + ")";
        return std::nullopt;
    }
    // These comparisons rely on the check above: with a NaN all of them would be false and it
    // would pass as in range.
    if (value < min || (value == min && !min_allowed) || value > max) {
        *error = option + " " + text + ": out of range (" + range + ")";
        return std::nullopt;
    }
    return value;
}

// Every setting a scenario can change, with its values, its default and the operation that
// applies it.
void list_settings() {
    std::printf("%-16s %-38s %-8s %s\n", "setting", "values", "default", "applied by");
    for (const SettingInfo &s : settings()) {
        // The numeric range comes first, then the names the setting also takes: a maximum of 3 and
        // no names prints "0..3". The column widths are minimums, so a long list is not cut but
        // pushes the rest of its row to the right.
        std::string values = "0.." + std::to_string(s.max);
        for (const NamedValue &w : words(s.words)) values += std::string(", ") + w.name;
        std::printf("%-16s %-38s %-8d %s\n", s.key, values.c_str(), default_setting_value(s),
                    slot_name(s.slot));
    }
}

// What the command line asks for.
struct CommandLine {
    // Kept as text so that take_numbers can check range and unit and name the option in its own
    // message. Empty text means the option was not given, and the default in options then stays.
    std::string scenario_path, speed_text, duration_text, replay, frame_every_text, trace_from_text,
        trace_to_text, time_tolerance_text;
    std::vector<std::string> compare;
    std::vector<std::string> sweep, merge;  // --sweep KEY=V1,V2,...; --merge RESULTS...
    std::string shard, results;
    int jobs = 0;                      // 0: the processors
    std::optional<std::string> serve;  // --serve, with its [ADDR:]PORT or empty
    Options options;
    bool print_default = false, check_only = false, show_settings = false;
};

// The options, each with its help text. One declaration per option, in the order --help lists
// them: a list, however long, that reads best whole.
void declare_options(CLI::App &app, CommandLine &c) {
    // The parser keeps references to the bound fields and writes to them while it parses, so c has
    // to outlive the call to parse. The lambda for --serve holds a reference to c as well.
    Options &options = c.options;
    app.add_option("scenario", c.scenario_path,
                   "Scenario file (YAML); default: the built-in scenario");
    // The default shown in the help is the value module_path holds at this moment, so run() has to
    // set it before it calls this function.
    app.add_option("--module", options.module_path, "The libispctl.so to load")
        ->capture_default_str();
    app.add_option("--speed", c.speed_text,
                   "Scenario seconds per real second, 0.01 to 1000, or max: as fast as the "
                   "machine goes (default: the scenario's own)");
    app.add_flag("--realtime", options.realtime,
                 "Run in real time, the module's threads truly concurrent and its waits scaled "
                 "by the speed, instead of in deterministic virtual time");
    app.add_option("--duration", c.duration_text, "End the run after this many scenario seconds");
    app.add_option("--param-file", options.param_file,
                   "The ISP parameter file the module reads at bring-up (default: the module's "
                   "own path, or the simulator's sample file when that is missing)");
    app.add_option("--hex-log", options.hex_log,
                   "The parameter-set log the module's switches append to (default: the module's "
                   "own path)");
    app.add_flag("-v,--verbose", options.verbose,
                 "Print every module log line and every platform call with its result");
    app.add_option(
        "--report", options.report_svg,
        "Write a timeline chart (SVG), with a filmstrip of the picture model's frames, "
        "to this file; - for standard output (the run's lines then go to standard error)");
    app.add_option(
        "--junit", options.junit,
        "Write the expectations' results as JUnit XML to this file; - for standard output");
    app.add_option("--metadata", options.metadata,
                   "Write per-step metadata, the run's events and the statistics of the picture "
                   "model's frames as JSON lines to this file; - for standard output");
    // The lower limit of 1 also keeps the value positive for the conversion to an unsigned number
    // when run() hands it to compare_runs.
    app.add_option("--metadata-every", options.metadata_every,
                   "ISP steps between metadata lines (default 50: one per scenario second)")
        ->check(CLI::Range(1, 1000000));
    app.add_option("--trace", options.trace,
                   "Write a Chrome trace-event JSON file (Perfetto UI: Open trace file); - for "
                   "standard output");
    app.add_option("--frames", options.frames_dir,
                   "Write the picture model's frames as PNG files into this folder: one per "
                   "--frame-every of scenario time and one at each user change, parameter-set "
                   "switch, day/night change and ISP reset, named by scenario time");
    app.add_option("--frame-every", c.frame_every_text,
                   "Scenario time between frames, with its unit (us, ms, s; default 5s)");
    app.add_option("--trace-from", c.trace_from_text,
                   "The trace shows the run from this many seconds on");
    app.add_option("--trace-to", c.trace_to_text,
                   "The trace shows the run up to this many seconds");
    app.add_option("--replay", c.replay,
                   "Replay a recording of the recording build against the module (--module): the "
                   "simulator answers from the recording; exit 3 where the module's calls diverge");
    // The count of exactly two lets run() index compare[0] and compare[1] after testing only that
    // the list is not empty.
    app.add_option(
           "--compare", c.compare,
           "Compare two runs' metadata files (--metadata) or two recordings: the first step "
           "or call where they differ and what differs after it; exit 0 when they are the "
           "same, 1 when they differ, 2 for a file that is neither")
        ->expected(2)
        ->type_name("A B");
    app.add_option(
        "--time-tolerance", c.time_tolerance_text,
        "With --compare: events whose times differ by at most this many seconds are the same "
        "(default 0)");
    app.add_option("--sweep", c.sweep,
                   "Run the scenario once per value: KEY=V1,V2,... where KEY is a setting (the "
                   "camera's starting value), a scene value, speed, duration, width, height, "
                   "video_standard or param-file; several make a grid. Prints a table of the runs; "
                   "each run's output files get its point in their names, and --report overlays "
                   "the runs on one chart")
        ->type_name("KEY=V,...")
        ->allow_extra_args(false);  // one axis per --sweep: what follows is the scenario
    // The range starts at 1 so that 0 can go on meaning "not given": batch_asked tests for it, and
    // the batch code then uses the number of processors.
    app.add_option("--jobs", c.jobs,
                   "Runs of a batch (sweep, folder) at once (default: the processors)")
        ->check(CLI::Range(1, 4096));
    app.add_option("--shard", c.shard,
                   "Play only the K-th of N parts of a batch (a sweep, a folder of scenarios or of "
                   "recordings): its runs numbered from 0 that are K-1 modulo N")
        ->type_name("K/N");
    app.add_option("--results", c.results,
                   "Keep each run's result and lines of a batch in this folder (for --merge)")
        ->type_name("DIR");
    app.add_option("--merge", c.merge,
                   "Merge the results of shards (files or folders written by --results) into one "
                   "table, and with --junit one JUnit file")
        ->type_name("RESULTS...");
#ifdef ISPCTL_SIM_SERVE
    // A callback instead of a bound string, since c.serve has to tell the option without a value
    // (empty text) from no option at all. In a build without ISPCTL_SIM_SERVE the option is not
    // declared and c.serve stays unset.
    app.add_option_function<std::string>(
           "--serve", [&c](const std::string &value) { c.serve = value; },
           "Serve the console, a web page that shows and drives the run, on [ADDR:]PORT "
           "(default 127.0.0.1:8642; port 0: any free one); the run lasts until Ctrl-C unless "
           "--duration is given")
        ->expected(0, 1)
        ->type_name("[ADDR:]PORT");
#endif
    app.add_flag("--print-default", c.print_default, "Print the built-in scenario and exit");
    app.add_flag("--list-settings", c.show_settings,
                 "Print every setting a scenario can change and exit");
    app.add_flag("--check", c.check_only,
                 "Only read the scenario and report what is wrong with it");
}

// The numbers given to --speed and --duration into the options; the usage status when one is
// wrong.
std::optional<int> take_numbers(CommandLine &c) {
    Options &options = c.options;
    std::string error;
    // The word is matched before the text is tried as a number, because option_number would refuse
    // it. Real time has no "as fast as the machine goes", hence the refusal of the pair.
    if (c.speed_text == "max") {
        if (options.realtime)
            return usage_error("--speed max: only in virtual time, not with --realtime");
        options.speed = kSpeedMax;
    } else if (!c.speed_text.empty()) {
        // The lower limit of 0.01 keeps a number given here apart from 0, which play_scenario
        // takes to mean that no speed was given.
        const auto speed =
            option_number("--speed", c.speed_text, 0.01, true, 1000, &error, ", or max");
        if (!speed) return usage_error(error);
        options.speed = *speed;
    }
    if (!c.frame_every_text.empty()) {
        // A duration needs its unit here, unlike the plain seconds of --duration. It is read in
        // whole microseconds and turned into seconds at the end: "250ms" becomes 250000 and then
        // 0.25. Zero is refused, since the time between frames has to be more than nothing.
        std::uint64_t us = 0;
        if (!parse_duration_us(c.frame_every_text, &us) || us == 0)
            return usage_error(
                "--frame-every " + c.frame_every_text +
                ": not a duration with its unit (us, ms, s) of more than 0, up to an hour");
        // The frames feed the PNG folder, the filmstrip of the chart and the statistics in the
        // metadata. With none of the three asked for, the option would have no effect, so it is
        // refused.
        if (options.frames_dir.empty() && options.report_svg.empty() && options.metadata.empty())
            return usage_error("--frame-every: only with --frames, --report or --metadata");
        options.frame_every = static_cast<double>(us) / 1e6;
    }
    if (!c.duration_text.empty()) {
        const auto duration = option_number("--duration", c.duration_text, 0, false, 1e6, &error);
        if (!duration) return usage_error(error);
        options.duration = *duration;
    }
    // The trace's window, in seconds of the run.
    for (const auto &[option, text, us] :
         {std::tuple{"--trace-from", &c.trace_from_text, &options.trace_window.from_us},
          std::tuple{"--trace-to", &c.trace_to_text, &options.trace_window.to_us}}) {
        // The tuples hold pointers, so the result goes straight into the trace window through us.
        // A bound that was not given is skipped and keeps its default.
        if (text->empty()) continue;
        if (options.trace.empty()) return usage_error(std::string(option) + ": only with --trace");
        // Zero is allowed, as a window may begin with the run. The limit of 1e6 seconds becomes
        // 1e12 microseconds, well within 64 bits; the conversion cuts off any fraction of a
        // microsecond, and 2.5 gives 2500000.
        const auto seconds = option_number(option, *text, 0, true, 1e6, &error);
        if (!seconds) return usage_error(error);
        *us = static_cast<std::int64_t>(*seconds * 1e6);
    }
    // Checked after the loop, once both bounds are in place. Equal bounds pass.
    if (options.trace_window.from_us > options.trace_window.to_us)
        return usage_error("--trace-from " + c.trace_from_text + " --trace-to " + c.trace_to_text +
                           ": the window ends before it begins");
    return std::nullopt;
}

// Every file the run reads or writes is checked now, not found wanting after the run: the
// parameter file and the log here; the usage status when one will not do.
std::optional<int> check_inputs(const Options &options) {
    // An empty path means the option was not given, and there is nothing to check. The same holds
    // for the log below.
    if (!options.param_file.empty())
        if (const std::string why = support::input_problem(options.param_file); !why.empty())
            return usage_error("--param-file " + options.param_file + ": cannot be read: " + why);
    if (options.hex_log == "-")
        return usage_error("--hex-log -: the module appends its entries to a file; name one");
    if (!options.hex_log.empty())
        if (const std::string why = support::output_problem(options.hex_log, true); !why.empty())
            return usage_error("--hex-log " + options.hex_log + ": cannot be written: " + why);
    return std::nullopt;
}

// The frames' folder, when one is given: this build writes PNG files and the folder takes them.
std::optional<int> check_frames_dir(const Options &options) {
    if (options.frames_dir.empty()) return std::nullopt;
    // The build is asked before the folder: a build that cannot write PNG files refuses the option
    // however good the folder is.
    if (!frames_supported())
        return usage_error("--frames: this build has no PNG library (libpng) to write them with");
    if (const std::string why = frames_dir_problem(options.frames_dir); !why.empty())
        return usage_error("--frames " + options.frames_dir + ": cannot be written into: " + why);
    return std::nullopt;
}

// The run's output files, each writable and at most one on standard output (the run's lines then
// go to standard error); the usage status when one will not do.
std::optional<int> check_outputs(Options &options) {
    // Besides checking, this may change options.out. A caller therefore has to call it before it
    // copies the options or picks a stream for its own lines, as play_batch, replay_recording and
    // the --merge branch do; an earlier copy would still send the run's lines to standard output,
    // into the middle of the file written there.
    const std::pair<const char *, const std::string *> outputs[] = {{"--report",
                                                                     &options.report_svg},
                                                                    {"--junit", &options.junit},
                                                                    {"--metadata",
                                                                     &options.metadata},
                                                                    {"--trace", &options.trace}};
    if (const std::optional<int> status = check_frames_dir(options)) return status;
    const char *on_stdout = nullptr;
    for (const auto &[option, path] : outputs) {
        if (path->empty()) continue;
        if (*path == "-") {
            // on_stdout holds the first option that claimed standard output, so the message can
            // name both: "--report - and --trace -: only one output can go to standard output".
            if (on_stdout != nullptr)
                return usage_error(std::string(on_stdout) + " - and " + option +
                                   " -: only one output can go to standard output");
            on_stdout = option;
            options.out = stderr;  // standard output carries that file; the run's lines go here
        } else if (const std::string why = support::output_problem(*path); !why.empty()) {
            return usage_error(std::string(option) + " " + *path + ": cannot be written: " + why);
        }
    }
    return std::nullopt;
}

bool is_directory(const std::string &path) {
    struct stat64 info {};  // the 64-bit form: a 32-bit build's stat fails on 64-bit inode numbers
    // An empty path is no directory; play_batch passes one when no scenario was given. A path that
    // cannot be examined counts as none too, which leaves it to the later reading to report. Links
    // are followed, so a link to a folder counts as a folder.
    return !path.empty() && ::stat64(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A batch is asked for by any of its options; without one, a folder is no scenario (or recording)
// as before.
bool batch_asked(const CommandLine &c) {
    return !c.sweep.empty() || !c.shard.empty() || c.jobs > 0 || !c.results.empty();
}

// A batch: a sweep of the scenario, or a folder of scenarios (each at every point), whole or one
// shard; the table on standard output (standard error when an output goes there).
int play_batch(CommandLine &c) {
    // Axes, shard, scenario files and output paths are all checked before run_sweep starts, so a
    // mistake in any of them ends the tool before the first run.
    sweep::SweepRequest request;
    std::string error;
    // The axes are kept in the order of the command line. The first bad one ends the loop, and its
    // message is the one printed.
    for (const std::string &text : c.sweep) {
        const std::optional<sweep::Axis> axis = sweep::parse_axis(text, &error);
        if (!axis) return usage_error(error);
        request.axes.push_back(*axis);
    }
    if (!c.shard.empty()) {
        const std::optional<sweep::Shard> shard = sweep::parse_shard(c.shard, &error);
        if (!shard) return usage_error(error);
        request.shard = *shard;
    }
    if (is_directory(c.scenario_path)) {
        request.scenarios = sweep::folder_files(c.scenario_path, {".yaml", ".yml"});
        if (request.scenarios.empty())
            return usage_error(c.scenario_path + ": a folder without scenarios (*.yaml)");
    } else {
        // Without a scenario argument this adds the empty path, so the list has one entry and is
        // not empty.
        request.scenarios.push_back(c.scenario_path);
    }
    // Has to come before the options are copied into the request and before the table's stream is
    // chosen, since both depend on options.out.
    if (const std::optional<int> status = check_outputs(c.options)) return *status;
    request.jobs = c.jobs > 0 ? c.jobs : sweep::processors();
    request.options = c.options;
    // A report on standard output is taken out of the single runs' options and goes to the overlay
    // alone. With a file name, the runs and the overlay both receive it.
    request.options.report_svg = c.options.report_svg == "-" ? "" : c.options.report_svg;
    request.outputs.results_dir = c.results;
    request.outputs.junit = c.options.junit;
    request.options.junit.clear();  // the batch's JUnit file holds every run's
    request.outputs.overlay_svg = c.options.report_svg;
    std::ostream &table = c.options.out == stderr ? std::cerr : std::cout;
    request.outputs.out = &table;
    catch_interrupts();
    // Set on the request's own options, as the copy was made above and a change to c.options would
    // no longer reach it. The same flag also goes to run_sweep itself, so the batch can see an
    // interrupt as well as the run in progress.
    request.options.interrupt = &g_interrupt;
    return sweep::run_sweep(request, &g_interrupt);
}

int replay_recording(CommandLine &c) {
    Options &options = c.options;
    if (options.realtime) return usage_error("--replay: in virtual time only, not with --realtime");
    if (const std::optional<int> status = check_frames_dir(options)) return *status;
    // What only a scenario run has.
    if (!c.scenario_path.empty())
        return usage_error("--replay " + c.replay + ": plays no scenario (" + c.scenario_path +
                           ")");
    if (c.check_only)
        return usage_error("--replay: --check reads a scenario, which a replay has not");
    if (c.print_default) return usage_error("--replay: --print-default is not a replay's");
    if (c.show_settings) return usage_error("--replay: --list-settings is not a replay's");
    if (const std::optional<int> status = check_outputs(options)) return *status;
    // Filled field by field, so an option that is added to Options reaches a replay only when it
    // is copied here too.
    ReplayOptions replay_options;
    replay_options.out = options.out;
    replay_options.duration = options.duration;
    // The values are matched to the members by position. The first four are all strings, so two of
    // them swapped would still compile and send the output to the wrong file.
    replay_options.outputs = {options.report_svg, options.metadata,       options.trace,
                              options.junit,      options.metadata_every, options.trace_window};
    replay_options.recording = c.replay;
    replay_options.module_path = options.module_path;
    replay_options.param_file = options.param_file;
    replay_options.hex_log = options.hex_log;
    replay_options.verbose = options.verbose;
    replay_options.speed = options.speed;
    replay_options.frames_dir = options.frames_dir;
    replay_options.frame_every = options.frame_every;
    catch_interrupts();
    replay_options.interrupt = &g_interrupt;
    if (!batch_asked(c)) return run_replay(replay_options);  // a folder is refused as no recording
    // Reached only when a batch option was given. A single recording with --sweep therefore gets
    // this message, and the one below is for a folder with --sweep.
    if (!is_directory(c.replay))
        return usage_error("--replay " + c.replay +
                           ": --shard, --jobs and --results take a folder of recordings");
    if (!c.sweep.empty()) return usage_error("--sweep: sweeps scenarios, not recordings");
    // A folder of recordings: each replayed in a process of its own, whole or one shard.
    sweep::Shard shard;
    std::string error;
    if (!c.shard.empty()) {
        const std::optional<sweep::Shard> given = sweep::parse_shard(c.shard, &error);
        if (!given) return usage_error(error);
        shard = *given;
    }
    const std::vector<std::string> recordings = sweep::folder_files(c.replay, {".rec"});
    if (recordings.empty())
        return usage_error("--replay " + c.replay + ": a folder without recordings (*.rec)");
    std::vector<sweep::Job> jobs;
    // The number is the recording's place in the whole folder, taken before the shard is applied.
    // With --shard 2/3 the jobs are 1, 4, 7 and so on, and they keep those numbers. Shards played
    // separately fit together only if each sees the same list in the same order.
    for (std::size_t i = 0; i < recordings.size(); ++i)
        if (sweep::in_shard(i, shard)) jobs.push_back({i, recordings[i], ""});
    sweep::BatchOutputs outputs;
    outputs.results_dir = c.results;
    outputs.junit = options.junit;
    outputs.out = &std::cout;
    // Each job gets its own copy of the options, so setting its recording does not touch the
    // shared ones. The list for check results is left unnamed and unfilled: a replay reports
    // through its status. The capture by reference holds because run_batch is called while these
    // locals still exist.
    const sweep::RunOne replay_one = [&](const sweep::Job &job, std::vector<CheckResult> *) {
        ReplayOptions one = replay_options;
        one.recording = job.input;
        return run_replay(one);
    };
    return sweep::run_batch(jobs, c.jobs > 0 ? c.jobs : sweep::processors(), outputs, replay_one,
                            &g_interrupt);
}

// The scenario on standard input ("-"), read whole up to the size a scenario file may have.
ReadResult read_standard_input() {
    std::string text;
    char buffer[65536];
    std::size_t n = 0;
    // Read in pieces until fread returns 0, since the length of standard input is not known
    // beforehand.
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        text.append(buffer, n);
        // Tested after each piece, so an endless input is refused with at most one buffer (64 KiB)
        // held beyond the limit. Text of exactly the limit passes. The message spells the size out
        // and has to follow kMaxScenarioBytes if that changes.
        if (text.size() > kMaxScenarioBytes)
            return {std::nullopt, "-: standard input is larger than the 4 MiB a scenario may have"};
    }
    return read_scenario(text, "-");
}

// Reads the scenario (the built-in one without a file) and plays it, or with --check only says
// what it holds.
int play_scenario(CommandLine &c) {
    Options &options = c.options;
    // A saved session starts from the scenario's text, which standard input gives only once.
    if (c.serve && c.scenario_path == "-")
        return usage_error("--serve: a scenario file, not standard input");
    // All three sources give the same kind of result, a scenario or an error text, so the checks
    // below need not know where it came from.
    const ReadResult read = c.scenario_path.empty()
                                ? read_scenario(default_scenario_text(), "default.yaml")
                            : c.scenario_path == "-" ? read_standard_input()
                                                     : read_scenario_file(c.scenario_path);
    // The console's saved sessions start from the scenario's text, read again here (the file
    // read above is a regular file within the size bound).
    std::string text(default_scenario_text());
    // Skipped for the built-in scenario, whose text is already in place, and for one that could
    // not be read, whose error is reported below.
    if (c.serve && !c.scenario_path.empty() && read.scenario) {
        std::string why;
        bool cut = false;
        text.clear();
        if (!support::read_file_from(c.scenario_path, 0, kMaxScenarioBytes, &text, &cut, &why)) {
            std::cerr << c.scenario_path << ": " << why << "\n";
            return kExitBadScenario;
        }
    }
    if (!read.scenario) {
        std::cerr << read.error << "\n";
        return kExitBadScenario;
    }
    // Returns before the output paths are checked and the signal handlers set, so --check needs
    // neither.
    if (c.check_only) {
        const Scenario &s = *read.scenario;
        // Expectations stand both at the scenario's top level and on single events. Two at the top
        // and events with one and three make 6.
        std::size_t expectations = s.expect.size();
        for (const Event &e : s.timeline) expectations += e.expect.size();
        // Zero takes the plural: "0 events", "1 event", "2 events".
        const auto count = [](std::size_t n, const char *one, const char *many) {
            return std::to_string(n) + " " + (n == 1 ? one : many);
        };
        std::cout << (c.scenario_path.empty() ? "default.yaml" : c.scenario_path) << ": "
                  << count(s.timeline.size(), "event", "events") << ", "
                  << count(expectations, "expectation", "expectations") << ", " << s.end_time()
                  << " s\n";
        return kExitOk;
    }
    // A speed of 0 means none was given on the command line, so the scenario's own applies, and
    // there max is an infinite value. A number given with --speed replaces it and passes; --speed
    // max with --realtime was already refused in take_numbers.
    if (options.realtime && options.speed == 0 && std::isinf(read.scenario->speed))
        return usage_error(
            "--realtime: the scenario's speed is max, which is for virtual time only; "
            "give --speed");
    if (!c.scenario_path.empty()) options.scenario_file = c.scenario_path;
    // Checked after the scenario was read, so a bad scenario is reported ahead of a bad output
    // path, but before the run, which needs the final options.out.
    if (const std::optional<int> status = check_outputs(options)) return *status;
    catch_interrupts();
    options.interrupt = &g_interrupt;
#ifdef ISPCTL_SIM_SERVE
    // The address is parsed before anything is served, so a bad one is a usage error. The text is
    // empty when --serve came without a value.
    if (c.serve) {
        std::string why;
        const std::optional<ServeAddress> address = parse_serve_address(*c.serve, &why);
        if (!address) return usage_error(why);
        if (options.realtime)
            return usage_error("--serve: in virtual time only, not with --realtime");
        return serve_camera(*read.scenario, text, options, *address);
    }
#endif
    return run_camera(*read.scenario, options);
}

// Merging and comparing come first and return on their own, as they play nothing. What is left
// shares the checks of numbers and input files and is then sent to a replay, a batch, one of the
// printing options or a single scenario.
int run(int argc, char **argv) {
    CLI::App app{
        "ispctl-sim: the ISP control module in a virtual camera. Plays a scenario (the "
        "built-in one unless a file is given) and prints the module's story as it happens."};
    // The version is joined to the name as neighbouring literals, so ISPCTL_SIM_VERSION has to be
    // defined as a quoted string.
    app.set_version_flag("--version", "ispctl-sim " ISPCTL_SIM_VERSION);
    CommandLine c;
    c.options.module_path = ISPCTL_SIM_DEFAULT_MODULE;
    declare_options(app, c);
    try {
        // --help and --version also leave the parser by an exception. Success derives from
        // ParseError, so its handler has to stand first, or asking for help would end as a usage
        // error.
        app.parse(argc, argv);
    } catch (const CLI::Success &e) {
        return app.exit(e);  // --help, --version
    } catch (const CLI::ParseError &e) {
        // The parser's own exit codes are not used: every mistake on the command line ends with
        // the same usage status.
        return usage_error(e.what());
    }

    if (!c.time_tolerance_text.empty() && c.compare.empty())
        return usage_error("--time-tolerance: only with --compare");
    if (!c.merge.empty()) {
        if (!c.scenario_path.empty() || !c.replay.empty() || !c.sweep.empty() || !c.shard.empty())
            return usage_error("--merge: takes result files and nothing to play");
        // May move the table: with --junit - the merged XML takes standard output and the table
        // goes to standard error.
        if (const std::optional<int> status = check_outputs(c.options)) return *status;
        return sweep::merge_results(c.merge, c.options.junit,
                                    c.options.out == stderr ? std::cerr : std::cout, stderr);
    }
    if (!c.compare.empty()) {
        if (!c.scenario_path.empty() || !c.replay.empty())
            return usage_error("--compare: takes two files and nothing to play");
        // A comparison writes its report alone; with --report the two runs' charts aligned, with
        // --metadata (of two recordings) both runs' metadata.
        const std::pair<const char *, const std::string *> outputs[] = {
            {"--junit", &c.options.junit}, {"--trace", &c.options.trace}};
        for (const auto &[option, path] : outputs)
            if (!path->empty()) return usage_error(std::string("--compare: writes no ") + option);
        const std::string &metadata = c.options.metadata;
        if (!metadata.empty() && metadata != "-")
            if (const std::string why = support::output_problem(metadata); !why.empty())
                return usage_error("--metadata " + metadata + ": cannot be written: " + why);
        // A comparison returns before take_numbers is called, so its one number is read here.
        // Zero, the default, asks for equal times.
        double tolerance = 0;
        if (!c.time_tolerance_text.empty()) {
            std::string error;
            const auto seconds =
                option_number("--time-tolerance", c.time_tolerance_text, 0, true, 1e6, &error);
            if (!seconds) return usage_error(error);
            tolerance = *seconds;
        }
        // Has to be tested before check_outputs, which would accept a single output on standard
        // output.
        if (c.options.report_svg == "-")
            return usage_error(
                "--compare: --report - would mix the charts into the comparison on standard output");
        if (const std::optional<int> status = check_outputs(c.options)) return *status;
        const int status = compare_runs(c.compare[0], c.compare[1], stderr, tolerance, metadata,
                                        static_cast<std::uint64_t>(c.options.metadata_every));
        // The charts are drawn only when the comparison came to a result, same or different. A bad
        // file or a failed output returns its status at once.
        if (c.options.report_svg.empty() || (status != kCompareSame && status != kCompareDiffer))
            return status;
        // A failure to draw replaces the comparison's status, so a missing chart does not pass for
        // a plain 0 or 1. When the chart is written, the comparison's own status is returned.
        if (const int charted =
                write_compare_chart(c.compare[0], c.compare[1], c.options.report_svg);
            charted != 0)
            return charted;
        if (c.options.report_svg != "-")
            std::printf("Timeline charts: %s\n", c.options.report_svg.c_str());
        return status;
    }
    if (const std::optional<int> status = take_numbers(c)) return *status;
    if (const std::optional<int> status = check_inputs(c.options)) return *status;
    // Tested before batch_asked, because a replay accepts --shard, --jobs and --results too and
    // handles a folder of recordings itself.
    if (!c.replay.empty()) return replay_recording(c);
    if (batch_asked(c)) {
        // The batch branch is taken before the printing options are looked at, so without this
        // test they would be silently ignored and the runs played.
        if (c.print_default || c.show_settings || c.check_only)
            return usage_error(
                "--sweep, --shard and a folder of scenarios play runs: not with "
                "--print-default, --list-settings or --check");
        return play_batch(c);
    }
    if (c.print_default) {
        std::cout << default_scenario_text();
        return kExitOk;
    }
    if (c.show_settings) {
        list_settings();
        return kExitOk;
    }
    return play_scenario(c);
}

}  // namespace

int main(int argc, char **argv) {
    // Nothing a file or the module does may end the tool otherwise than with a status and a reason.
    try {
        return run(argc, argv);
    } catch (const std::exception &e) {
        std::cerr << "ispctl-sim: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "ispctl-sim: an unexpected failure\n";
    }
    // Both handlers above come down to here, so a failure reported by an exception ends with the
    // same status as a usage error.
    return kExitUsage;
}
