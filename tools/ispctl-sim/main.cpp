// ispctl-sim, the virtual camera: runs the ISP control module as the camera's main application
// runs it, against the simulated platform, and plays a scenario (the built-in one by default).
#include <CLI/CLI.hpp>

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <iostream>

#include "tools/ispctl-sim/camera.h"
#include "tools/ispctl-sim/replay.h"
#include "tools/ispctl-sim/scenario.h"

namespace {

std::atomic<bool> g_interrupt{false};

extern "C" void on_signal(int) { g_interrupt.store(true); }

void catch_interrupts() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char **argv) {
    using namespace ispctl::vcam;
    CLI::App app{"ispctl-sim: the ISP control module in a virtual camera. Plays a scenario (the "
                 "built-in one unless a file is given) and prints the module's story as it happens."};
    std::string scenario_path;
    Options options;
    options.module_path = ISPCTL_SIM_DEFAULT_MODULE;
    options.hex_log = ISPCTL_SIM_HEX_LOG;
    bool print_default = false, check_only = false;
    app.add_option("scenario", scenario_path, "Scenario file (YAML); default: the built-in scenario");
    app.add_option("--module", options.module_path, "The libispctl.so to load")
        ->capture_default_str();
    app.add_option("--speed", options.speed,
                   "Scenario seconds per real second (default: the scenario's own)")
        ->check(CLI::Range(0.01, 1000.0));
    app.add_option("--duration", options.duration, "End the run after this many scenario seconds")
        ->check(CLI::PositiveNumber);
    app.add_flag("-v,--verbose", options.verbose,
                 "Print every module log line and every platform call with its result");
    app.add_option("--report", options.report_svg, "Write a timeline chart (SVG) to this file");
    app.add_option("--junit", options.junit, "Write the expectations' results as JUnit XML to this file");
    app.add_option("--metadata", options.metadata,
                   "Write per-step metadata and the run's events as JSON lines to this file");
    app.add_option("--metadata-every", options.metadata_every,
                   "ISP steps between metadata lines (default 50: one per scenario second)")
        ->check(CLI::Range(1, 1000000));
    app.add_option("--trace", options.trace,
                   "Write a Chrome trace-event JSON file (Perfetto UI: Open trace file)");
    std::string replay;
    app.add_option("--replay", replay,
                   "Replay a recording of the recording build against the module (--module): the "
                   "simulator answers from the recording; exit 3 where the module's calls diverge");
    app.add_flag("--print-default", print_default, "Print the built-in scenario and exit");
    app.add_flag("--check", check_only, "Only read the scenario and report what is wrong with it");
    CLI11_PARSE(app, argc, argv);

    if (!replay.empty()) return run_replay({replay, options.module_path});
    if (print_default) {
        std::cout << default_scenario_text();
        return kExitOk;
    }
    const ReadResult read = scenario_path.empty()
                                ? read_scenario(default_scenario_text(), "default.yaml")
                                : read_scenario_file(scenario_path);
    if (!read.scenario) {
        std::cerr << read.error << "\n";
        return kExitBadScenario;
    }
    if (check_only) {
        std::cout << (scenario_path.empty() ? "default.yaml" : scenario_path) << ": "
                  << read.scenario->timeline.size() << " events, " << read.scenario->end_time()
                  << " s\n";
        return kExitOk;
    }
    if (!scenario_path.empty()) options.scenario_file = scenario_path;
    catch_interrupts();
    options.interrupt = &g_interrupt;
    return run_camera(*read.scenario, options);
}
