// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// ispctl-sim --serve.
#include "tools/ispctl-sim/serve/serve.h"

#include <arpa/inet.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "support/watch.h"
#include "tools/ispctl-sim/serve/http.h"
#include "tools/ispctl-sim/serve/session.h"

namespace ispctl::vcam {

std::optional<ServeAddress> parse_serve_address(const std::string &text, std::string *why) {
    ServeAddress a;
    if (text.empty()) return a;
    const std::size_t colon = text.rfind(':');
    const std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
    if (colon != std::string::npos) a.address = text.substr(0, colon);
    in_addr addr{};
    if (inet_pton(AF_INET, a.address.c_str(), &addr) != 1) {
        *why = "--serve " + text + ": " + a.address + " is not an IPv4 address (as 127.0.0.1)";
        return std::nullopt;
    }
    char *end = nullptr;
    const long value = port.empty() ? -1 : std::strtol(port.c_str(), &end, 10);
    // The empty test comes first because end is still null for an empty port. The digit test
    // refuses what strtol accepts, such as "+80" or a leading space; a number too big for a long
    // comes back as LONG_MAX and fails the range.
    if (port.empty() || *end != '\0' || value < 0 || value > 65535 ||
        port.find_first_not_of("0123456789") != std::string::npos) {
        *why = "--serve " + text + ": the port is a number from 0 (any free port) to 65535";
        return std::nullopt;
    }
    a.port = static_cast<int>(value);
    return a;
}

int serve_camera(const Scenario &scenario, const std::string &scenario_text, Options options,
                 const ServeAddress &address) {
    const double speed = options.speed > 0 ? options.speed : scenario.speed;
    serve::Session session(scenario_text, speed, options.interrupt);
    serve::Server server(session, address.address, address.port);
    if (const std::string why = server.start(); !why.empty()) {
        std::fprintf(options.err, "ispctl-sim: --serve: %s\n", why.c_str());
        return kExitUsage;
    }
    // The port is asked of the server, not of address, since a port of 0 is only settled when it
    // binds.
    std::fprintf(options.out, "Console: http://%s:%d/ (%s; Ctrl-C ends the run)\n",
                 address.address.c_str(), server.port(),
                 address.address.rfind("127.", 0) == 0 ? "this machine only"
                                                       : "reachable from the network");
    std::fflush(options.out);
    options.live = &session;
    // Each run ends at Ctrl-C, at its duration, or when the page loads a scenario or seeks; the
    // run's stop flag follows the interrupt (a watch made before virtual time begins).
    const std::atomic<bool> *interrupt = options.interrupt;
    // The lambda holds its own copy of the caller's pointer: options.interrupt is turned to the
    // session's flag just below, and a watch reading that would follow itself.
    const support::WatchThread follow(std::chrono::milliseconds(50), [&session, interrupt] {
        if (interrupt != nullptr && interrupt->load()) session.stop_flag().store(true);
    });
    options.interrupt = &session.stop_flag();
    int status = run_camera(scenario, options);
    // next_run() also lowers the stop flag and clears the last run's state, so it must be called
    // between runs and not during one. It gives nothing after an interrupt, or when neither a load
    // nor a seek asked for another run.
    while (std::optional<serve::Session::NextRun> next = session.next_run()) {
        options.speed = next->speed;
        options.scenario_file = "the scenario chosen in the console";
        std::fprintf(options.out, "Console: %s\n",
                     std::isinf(next->speed)
                         ? "the session again from the start, at full speed, to the moment sought"
                         : "the scenario chosen in the page, from its start");
        std::fflush(options.out);
        status = run_camera(next->scenario, options);
    }
    server.stop();
    // An interrupt outranks the status of the last run.
    return interrupt != nullptr && interrupt->load() ? kExitInterrupted : status;
}

}  // namespace ispctl::vcam
