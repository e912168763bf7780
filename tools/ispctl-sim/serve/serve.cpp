// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// ispctl-sim --serve.
#include "tools/ispctl-sim/serve/serve.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>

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
    std::fprintf(options.out, "Console: http://%s:%d/ (%s; Ctrl-C ends the run)\n",
                 address.address.c_str(), server.port(),
                 address.address.rfind("127.", 0) == 0 ? "this machine only"
                                                       : "reachable from the network");
    std::fflush(options.out);
    options.live = &session;
    const int status = run_camera(scenario, options);
    server.stop();
    return status;
}

}  // namespace ispctl::vcam
