// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Fuzz target: the virtual camera's console, a request as bytes: its head checked within its
// bounds, then parsed by the HTTP library, gated (Host, Origin, token) and routed to the
// controls, which read their bodies as scenario events. Whatever the bytes, the answer is one HTTP
// response with a status; a refused head is a 4xx; and nothing but a request with the page's
// token and the console's own Host and Origin may reach the camera.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/ispctl-sim/serve/http.h"
#include "tools/ispctl-sim/serve/session.h"

namespace {

using namespace ispctl::vcam::serve;

constexpr std::size_t kMaxInput = 1 << 17;

struct Console {
    Console()
        : session("name: fuzz\ntimeline:\n  - at: 1\n    note: one\n", 1, nullptr),
          server(session, "127.0.0.1", 8642) {
        // A run that is over: a live stream then ends at once instead of waiting for news.
        session.ended();
    }
    Session session;
    Server server;
};

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "console fuzzer: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size > kMaxInput) return -1;
    static Console console;
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const HeadCheck head = check_head(bytes);
    const std::string response = console.server.respond(bytes);
    if (response.rfind("HTTP/1.1 ", 0) != 0 || response.size() < 12) fail("no HTTP response");
    const int status = std::atoi(response.substr(9, 3).c_str());
    if (status < 100 || status > 599) fail("a status out of range");
    if (head.kind == HeadCheck::Kind::Refused &&
        (status != head.status || status < 400 || status > 499))
        fail("a refused head not answered with its 4xx");
    if (head.kind == HeadCheck::Kind::Incomplete && status != 400)
        fail("an incomplete head not refused");
    // The token is random per run: a fuzzed request cannot know it, so no change may pass.
    if (!console.session.take(2).empty()) fail("a control without the token reached the camera");
    if (status == 204) fail("a change without the token was taken");
    return 0;
}
