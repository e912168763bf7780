// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The console's web server: the page and its files (built in), the live stream (server-sent
// events), the frame, the chart and the controls, behind a gate. Every request's head is read
// within bounds before the HTTP library parses it; only the bound address or localhost is taken
// as its Host (against DNS rebinding); a request that changes anything needs the page's per-run
// token and a same-origin Origin. No request reaches the file system.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace ispctl::vcam::serve {

class Session;

// Bounds of a request.
inline constexpr std::size_t kMaxLine = 4096;   // bytes of the request line and of a header line
inline constexpr std::size_t kMaxHeaders = 48;  // header lines
inline constexpr std::size_t kMaxHead = 16 * 1024;  // bytes of the whole head
inline constexpr std::size_t kMaxBody = 64 * 1024;  // bytes of a body
inline constexpr int kMaxStreams = 8;               // live streams at once

// The head of a request as received so far: complete (its length, with the blank line), not yet
// complete, or refused with a status.
struct HeadCheck {
    enum class Kind { Complete, Incomplete, Refused } kind = Kind::Incomplete;
    std::size_t length = 0;  // Complete: the head's bytes
    int status = 0;          // Refused: 400, 414 or 431
};
HeadCheck check_head(std::string_view received);

// The gate for one request: empty when it may pass, else the status and why.
struct Refusal {
    int status = 0;
    std::string why;
};
struct GateRequest {
    std::string method, path, host, origin, token, content_type;
    bool has_origin = false;
};
Refusal gate(const GateRequest &request, const std::string &bound_host, int port,
             const std::string &token);

class Server {
public:
    Server(Session &session, std::string address, int port);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Binds and starts serving on a thread of its own; "" when it does, else why not.
    std::string start();
    void stop();
    int port() const;  // the port bound (the one given, or the one chosen for 0)
    const std::string &token() const;

    // One request as bytes, answered as bytes, without a socket (tests and the fuzzer).
    std::string respond(std::string_view bytes);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The page's files, built into the program.
std::string_view page_html();
std::string_view page_js();
std::string_view page_css();

}  // namespace ispctl::vcam::serve
