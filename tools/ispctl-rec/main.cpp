// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// ispctl-rec: reads a recording of the recording build, prints its summary and, if asked, writes
// it as the virtual camera's trace and metadata files.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "recording/reader/recording.h"
#include "recording/reader/segment_set.h"
#include "support/checked_files.h"
#if !ISPCTL_REC_SUMMARY_ONLY
#include "recording/reader/run_of_recording.h"
#include "tools/ispctl-rec/story.h"
#include "tools/trace/metadata_jsonl.h"
#include "tools/trace/trace_json.h"
#endif
#if ISPCTL_REC_REPORT
#include "tools/ispctl-sim/outputs/report_svg.h"
#endif

namespace {

// Only --help prints this text; usage_error merely points to it. The option names, the default of
// 50 and the exit statuses are repeated here by hand, so a change in parse_arguments, Arguments or
// run needs the same change here.
constexpr const char *kUsage =
    "usage: ispctl-rec RECORDING [--story] [--report OUT.svg] [--trace OUT.json] [--metadata OUT.jsonl]\n"
    "                  [--metadata-every N] [--trace-from S] [--trace-to S]\n"
    "       ispctl-rec --help | --version\n"
    "Prints a summary of a recording: calls per function, threads, drops, time span; the threads by\n"
    "role, the failed calls, the parameter-set loads, resets and the module's log lines.\n"
    "RECORDING is a recording file, or a flight recording's set: its PATH (read from PATH.0000,\n"
    "PATH.0001, ...) or the folder that holds it, read as one recording with its gaps named.\n"
    "  --story              print instead what happened in time order, as a replay tells it\n"
    "  --report FILE        draw the timeline chart (SVG), as ispctl-sim --report draws it\n"
    "  --trace FILE         write the calls as a Chrome trace-event JSON file (Perfetto UI:\n"
    "                       Open trace file), as ispctl-sim --trace writes it\n"
    "  --trace-from S, --trace-to S  the trace shows only what overlaps the window from S seconds\n"
    "                       (of the recording) to S seconds; only with --trace\n"
    "  --metadata FILE      write per-step metadata and the run's events as JSON lines\n"
    "  --metadata-every N   ISP steps between metadata lines (default 50)\n"
    "A FILE of - is standard output (the summary then goes to standard error).\n"
    "Errors go to standard error, each naming what was wrong.\n"
    "Exit status: 0 done; 1 a usage error or an output that cannot be written; 2 the file is no\n"
    "readable recording, or holds no whole record.\n";

#if !ISPCTL_REC_SUMMARY_ONLY
// Runs write on the opened stream only if open() succeeded, but calls close() in either case and
// lets its result alone decide success. A failure is reported here, so callers only need to keep
// the returned flag.
template <class Write>
bool write_output(const std::string &path, Write write) {
    ispctl::support::Output out;
    if (out.open(path)) write(out.stream());
    if (out.close()) return true;
    std::fprintf(stderr, "ispctl-rec: cannot write %s: %s\n", path.c_str(), out.why().c_str());
    return false;
}
#endif

// What the command line asks for.
struct Arguments {
    // An empty name means that the output was not asked for, and "-" means standard output.
    std::string path, trace, metadata, report;
    unsigned long every = 50;
    // Kept as typed, so that an error can quote the user's own spelling.
    std::string from_text, to_text;  // the trace's window, in seconds
    // A negative value means not given; the parser accepts only zero and above, so 0 is a real
    // bound.
    double from_s = -1, to_s = -1;
    bool story = false;
};

// A usage error: one line naming what was wrong, and the usage status.
int usage_error(const std::string &what) {
    std::fprintf(stderr, "ispctl-rec: %s (see --help)\n", what.c_str());
    return 1;
}

// Reads the command line; the status to end with when it says nothing to do or is wrong.
std::optional<int> parse_arguments(int argc, char **argv, Arguments &a) {
    std::string &path = a.path, &trace = a.trace, &metadata = a.metadata;
    unsigned long &every = a.every;
    bool positionals_only = false;  // after "--"
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Acts as soon as it is reached: "--help --bogus" prints the help, while "--bogus --help"
        // is a usage error.
        if (!positionals_only && (arg == "--help" || arg == "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!positionals_only && arg == "--version") {
            std::puts("ispctl-rec " ISPCTL_REC_VERSION);
            return 0;
        }
        // Lets a recording's name begin with a dash. A second "--" is no longer special and is
        // taken as a name.
        if (!positionals_only && arg == "--") {
            positionals_only = true;
            continue;
        }
        if (!positionals_only && arg == "--story") {
            a.story = true;
            continue;
        }
        const bool takes_value =
            !positionals_only &&
            (arg == "--trace" || arg == "--metadata" || arg == "--metadata-every" ||
             arg == "--report" || arg == "--trace-from" || arg == "--trace-to");
        if (takes_value) {
            // The next argument is taken whatever it looks like, which is what lets "--trace -"
            // name standard output. When an option is repeated, the last value wins.
            if (i + 1 >= argc) return usage_error(arg + ": needs a value");
            const std::string value = argv[++i];
            if (arg == "--trace")
                trace = value;
            else if (arg == "--report")
                a.report = value;
            else if (arg == "--metadata")
                metadata = value;
            else if (arg == "--trace-from" || arg == "--trace-to") {
                char *end = nullptr;
                const double seconds = std::strtod(value.c_str(), &end);
                // The range is tested in the negative so that "nan", which strtod accepts, fails
                // it too. Text left after the number, as in "5s", is refused. The upper limit also
                // keeps the later conversion small: 1e6 seconds are 1e12 microseconds, well within
                // 64 bits.
                if (value.empty() || *end != '\0' || !(seconds >= 0 && seconds <= 1e6))
                    return usage_error(arg + " " + value + ": not seconds from 0 to 1000000");
                (arg == "--trace-from" ? a.from_s : a.to_s) = seconds;
                (arg == "--trace-from" ? a.from_text : a.to_text) = value;
            } else {
                char *end = nullptr;
                every = std::strtoul(value.c_str(), &end, 10);
                // strtoul accepts a minus sign and wraps the result, so "-5" would become a huge
                // count; hence the look at the first character. "1.5" is refused because parsing
                // stops at the point.
                if (value.empty() || *end != '\0' || every == 0 || value[0] == '-')
                    return usage_error("--metadata-every " + value +
                                       ": not a positive whole number");
            }
        } else if (!positionals_only && arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is too short to be caught here and becomes the recording's name.
            return usage_error(arg + ": not an option of ispctl-rec");
        } else if (!path.empty()) {
            return usage_error(arg + ": one recording at a time (" + path + " is given)");
        } else if (arg.empty()) {
            // An empty path stands for no recording yet, so an empty name cannot be stored as one.
            return usage_error("an empty recording name");
        } else {
            path = arg;
        }
    }
    // These checks wait for the whole command line, so the options may come in any order.
    if (path.empty()) return usage_error("no recording given");
    if ((a.from_s >= 0 || a.to_s >= 0) && trace.empty())
        return usage_error(std::string(a.from_s >= 0 ? "--trace-from" : "--trace-to") +
                           ": only with --trace");
    // Equal bounds pass; 5 to 4 is refused.
    if (a.from_s >= 0 && a.to_s >= 0 && a.from_s > a.to_s)
        return usage_error("--trace-from " + a.from_text + " --trace-to " + a.to_text +
                           ": the window ends before it begins");
    // Each comparison counts as 0 or 1, so "-" for both the trace and the chart adds up to 2 and
    // is refused.
    if ((trace == "-") + (metadata == "-") + (a.report == "-") > 1)
        return usage_error("only one output can go to standard output");
    // Asked before the recording is read, so an output that cannot be written ends the run before
    // any other work.
    for (const auto &[option, file] :
         {std::pair{"--trace", &trace}, std::pair{"--metadata", &metadata},
          std::pair{"--report", &a.report}})
        if (!file->empty())
            if (const std::string why = ispctl::support::output_problem(*file); !why.empty()) {
                std::fprintf(stderr, "ispctl-rec: %s %s: cannot be written: %s\n", option,
                             file->c_str(), why.c_str());
                return 1;
            }
    return std::nullopt;
}

// Parses, reads, prints the summary or story, then writes the outputs asked for. Status 2 speaks
// of the recording, 1 of the command line or an output.
int run(int argc, char **argv) {
    Arguments a;
    // Tests whether a status is present, not its value: the 0 from --help ends the run as well.
    if (const std::optional<int> status = parse_arguments(argc, argv, a)) return *status;
    const std::string &path = a.path, &trace = a.trace, &metadata = a.metadata;
    ispctl::recording::SegmentSet set;
    const ispctl::recording::Recording recording =
        ispctl::recording::read_recording_or_set(path, &set);
    if (!recording.valid) {
        std::fprintf(stderr, "ispctl-rec: %s: not a readable recording: %s\n", path.c_str(),
                     recording.error.c_str());
        return 2;
    }
    // The summary goes where no output goes.
    std::FILE *const summary_to =
        trace == "-" || metadata == "-" || a.report == "-" ? stderr : stdout;
    std::ostringstream summary;
    // With --story the summary is left out, except when there are no calls: then no story is told,
    // and the summary is what the user gets.
    if (!a.story || !recording.valid || recording.calls.empty())
        ispctl::recording::print_set_summary(recording, set, summary);
#if !ISPCTL_REC_SUMMARY_ONLY
    ispctl::base::Run run = ispctl::recording::run_of_recording(recording, a.every);
    // Must come before the story and the outputs, which all read this run.
    ispctl::recording::add_gap_events(set, run);
    if (recording.valid && !recording.calls.empty()) {
        if (a.story)
            ispctl::rec::print_story(recording, run, summary);
        else
            ispctl::rec::print_insight(recording, run, summary);
    }
#endif
    std::fputs(summary.str().c_str(), summary_to);
    // Standard output may be buffered; flushing puts the summary ahead of any later message on
    // standard error.
    std::fflush(stdout);
    // A recording without calls still gets its summary, but no output file is written.
    if (!recording.valid || recording.calls.empty()) return 2;
    if (trace.empty() && metadata.empty() && a.report.empty()) return 0;
#if ISPCTL_REC_SUMMARY_ONLY
    std::fprintf(stderr, "ispctl-rec: this build writes no trace or metadata\n");
    return 1;
#else
    // Below, write_output stands to the left of &&, so each output is attempted even after an
    // earlier one failed, and one failure is enough for status 1.
    bool written = true;
    if (!a.report.empty()) {
#if ISPCTL_REC_REPORT
        ispctl::vcam::Scenario scenario;
        scenario.name = path;
        // Every step's sample, the chart drawn to the recording's last moment.
        ispctl::base::Run charted = ispctl::recording::run_of_recording(recording, 1);
        // The chart has a run of its own, so the gaps added to the other run must be added here
        // again.
        ispctl::recording::add_gap_events(set, charted);
        for (const ispctl::base::Call &c : recording.calls)
            charted.end_us = std::max(charted.end_us, ispctl::base::whole_us(c.end_us));
        // The end only ever moves later: a call ending after the run's own end extends the chart,
        // an earlier one leaves it alone.
        written = write_output(a.report,
                               [&](std::ostream &out) {
                                   ispctl::vcam::write_report_svg(out, scenario, charted);
                               }) &&
                  written;
#else
        // Counts as a failed output, yet the metadata and the trace are still written.
        std::fprintf(stderr, "ispctl-rec: this build draws no chart\n");
        written = false;
#endif
    }
    if (!metadata.empty())
        written = write_output(metadata,
                               [&](std::ostream &out) {
                                   ispctl::trace::write_metadata_jsonl(out, run);
                               }) &&
                  written;
    // Narrows the trace only. A bound not given keeps the window's default; 2.5 seconds become
    // 2500000 microseconds.
    ispctl::trace::TraceWindow window;
    if (a.from_s >= 0) window.from_us = static_cast<std::int64_t>(a.from_s * 1e6);
    if (a.to_s >= 0) window.to_us = static_cast<std::int64_t>(a.to_s * 1e6);
    if (!trace.empty())
        written = write_output(trace,
                               [&](std::ostream &out) {
                                   ispctl::trace::write_trace_json(out, run, window);
                               }) &&
                  written;
    return written ? 0 : 1;
#endif
}

}  // namespace

int main(int argc, char **argv) {
    // Nothing a file holds may end the tool otherwise than with a status and a reason.
    try {
        return run(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "ispctl-rec: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "ispctl-rec: an unexpected failure\n");
    }
    // Reached only after one of the handlers above has printed its reason.
    return 2;
}
