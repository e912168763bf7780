// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The console's web server.
#include "tools/ispctl-sim/serve/http.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "sim/picture/render.h"
#include "sim/picture/scene.h"
#include "tools/ispctl-sim/scenario/scenario.h"
#include "tools/ispctl-sim/serve/png_bytes.h"
#include "tools/ispctl-sim/serve/session.h"

namespace ispctl::vcam::serve {
namespace {

using nlohmann::json;

constexpr int kHeadTimeoutMs = 5000;  // the whole head, however slowly it comes
constexpr int kIoTimeoutMs = 5000;    // each read or write after it
// Enough workers for the live streams and the requests beside them.
constexpr std::size_t kWorkers = kMaxStreams + 8;

// The threads of this process.
std::size_t thread_count() {
    // Each thread of the process has one entry in this directory, and the names starting with a
    // dot are the directory's own links. If it cannot be opened the count is 0, and start() then
    // waits out its whole time limit.
    std::size_t n = 0;
    if (DIR *dir = ::opendir("/proc/self/task")) {
        while (const dirent *e = ::readdir(dir))
            if (e->d_name[0] != '.') ++n;
        ::closedir(dir);
    }
    return n;
}

// Phrases for the status line that refusal_bytes() writes by hand. A status with no case here
// still gives a well-formed line, with "Error" as its phrase.
const char *reason(int status) {
    switch (status) {
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

// A refusal sent before the library sees the request.
std::string refusal_bytes(int status, const std::string &why) {
    // The newline is added before the size is taken, so Content-Length covers it: "the request's
    // head is refused" is 29 characters and is announced as 30.
    const std::string body = why + "\n";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Differences are gathered with OR over the full length instead of returning at the first one, so
// the time taken does not tell how many leading characters matched. Only a difference in length
// returns early.
bool equal_constant_time(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool is_ipv4(std::string_view text) {
    in_addr addr{};
    return inet_pton(AF_INET, std::string(text).c_str(), &addr) == 1;
}

std::string new_token() {
    unsigned char bytes[24];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    std::string token;
    // Two digits and the terminator. Every byte gives exactly two characters, leading zero
    // included, so 24 bytes make a token of 48.
    char hex[3];
    for (unsigned char b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        token += hex;
    }
    return token;
}

// A stream over a socket: first the bytes already read with the head, then the socket, each
// read and write within kIoTimeoutMs.
class SocketStream final : public httplib::Stream {
public:
    SocketStream(int sock, std::string already) : sock_(sock), buffer_(std::move(already)) {}
    // Bytes left in the buffer count as readable without asking the socket: a small request may
    // have arrived whole with its head, and polling for more would then wait for nothing.
    bool is_readable() const override { return pos_ < buffer_.size() || wait(POLLIN); }
    bool is_writable() const override { return wait(POLLOUT); }
    ssize_t read(char *ptr, size_t size) override {
        // The buffer is used up before the socket is touched, which keeps the bytes in order. One
        // call never mixes the two, so a read may return less than size while more is to come.
        if (pos_ < buffer_.size()) {
            const std::size_t n = std::min(size, buffer_.size() - pos_);
            std::copy_n(buffer_.data() + pos_, n, ptr);
            pos_ += n;
            return static_cast<ssize_t>(n);
        }
        // A client silent for kIoTimeoutMs is reported as a read error, which frees the worker; 0
        // from recv means the client has closed its side.
        if (!wait(POLLIN)) return -1;
        return ::recv(sock_, ptr, size, 0);
    }
    ssize_t write(const char *ptr, size_t size) override {
        if (!wait(POLLOUT)) return -1;
        // Without MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE, which by
        // default ends the process; with it, send returns an error.
        return ::send(sock_, ptr, size, MSG_NOSIGNAL);
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override {
        address(true, ip, port);
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override {
        address(false, ip, port);
    }
    socket_t socket() const override { return sock_; }

private:
    bool wait(short events) const {
        pollfd p{sock_, events, 0};
        // True only if the asked event itself is reported within the time. A hang-up that comes
        // together with POLLIN still passes, so the last bytes sent before a close can be read.
        return ::poll(&p, 1, kIoTimeoutMs) == 1 && (p.revents & (POLLERR | POLLNVAL)) == 0 &&
               ((p.revents & events) != 0);
    }
    void address(bool remote, std::string &ip, int &port) const {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        const int rc = remote ? ::getpeername(sock_, reinterpret_cast<sockaddr *>(&a), &len)
                              : ::getsockname(sock_, reinterpret_cast<sockaddr *>(&a), &len);
        char text[INET_ADDRSTRLEN] = "";
        // On failure the text stays empty and the port becomes 0, so the caller's variables are
        // set either way.
        if (rc == 0) inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        ip = text;
        port = rc == 0 ? ntohs(a.sin_port) : 0;
    }
    int sock_;
    std::string buffer_;
    std::size_t pos_ = 0;
};

// A stream over bytes in memory, for respond().
class MemoryStream final : public httplib::Stream {
public:
    // Only a view is kept: the bytes must outlive the stream.
    explicit MemoryStream(std::string_view in) : in_(in) {}
    bool is_readable() const override { return true; }
    // The answer is held to about 8 MiB (8 << 20 = 8388608 bytes), which also brings an endless
    // answer such as the live stream to an end. The size is tested before each append, so the last
    // write accepted may go past it.
    bool is_writable() const override { return out.size() < (8u << 20); }
    ssize_t read(char *ptr, size_t size) override {
        // Once the input is used up n is 0, which the reader takes as the end of the input, not as
        // an error.
        const std::size_t n = std::min(size, in_.size() - pos_);
        std::copy_n(in_.data() + pos_, n, ptr);
        pos_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char *ptr, size_t size) override {
        if (!is_writable()) return -1;
        out.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override {
        // There is no peer, so fixed loopback values stand for the two ends.
        ip = "127.0.0.1", port = 1;
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override {
        ip = "127.0.0.1", port = 2;
    }
    socket_t socket() const override { return INVALID_SOCKET; }
    std::string out;

private:
    std::string_view in_;
    std::size_t pos_ = 0;
};

}  // namespace

// Scans from the first byte on every call and keeps nothing between calls, so the caller passes
// all it has received so far. For "GET / HTTP/1.1\r\n\r\n" the first line moves begin to 16 and
// the blank one to 18: Complete, with length 18. Bytes after the blank line are not looked at.
HeadCheck check_head(std::string_view received) {
    HeadCheck check;
    std::size_t begin = 0, lines = 0;
    for (;;) {
        const std::size_t end = received.find('\n', begin);
        // The length of the line so far, even when its end has not come, so an overlong line is
        // refused without waiting for its newline. The count includes the CR.
        const std::size_t available =
            (end == std::string_view::npos ? received.size() : end) - begin;
        if (available > kMaxLine) {
            check.kind = HeadCheck::Kind::Refused;
            // While lines is 0 the line being read is the request line, so its length is blamed on
            // the URI; later ones are headers.
            check.status = lines == 0 ? 414 : 431;
            return check;
        }
        if (end == std::string_view::npos) {
            // With no further newline, everything received belongs to the head, so the total size
            // can be held against the limit.
            if (received.size() > kMaxHead) {
                check.kind = HeadCheck::Kind::Refused;
                check.status = 431;
            }
            return check;  // incomplete
        }
        // The view leaves out the LF but keeps the CR, which is why a blank line has size 1 below.
        const std::string_view line = received.substr(begin, end - begin);
        // Lines end in CR LF; a bare LF, a CR inside a line or a NUL is no HTTP.
        if (line.empty() || line.back() != '\r' ||
            line.substr(0, line.size() - 1).find_first_of(std::string_view("\r\0", 2)) !=
                std::string_view::npos) {
            check.kind = HeadCheck::Kind::Refused;
            check.status = 400;
            return check;
        }
        begin = end + 1;
        // Measured up to the end of this line, not over all of received, so body bytes that came
        // along with the head do not count against it.
        if (begin > kMaxHead) {
            check.kind = HeadCheck::Kind::Refused;
            check.status = 431;
            return check;
        }
        if (line.size() == 1) {     // the blank line
            if (lines == 0) break;  // a head must begin with its request line
            check.kind = HeadCheck::Kind::Complete;
            check.length = begin;
            return check;
        }
        // No header folded onto the line before it.
        if (lines > 0 && (line[0] == ' ' || line[0] == '\t')) break;
        // The request line is counted too, hence the + 1: kMaxHeaders header lines pass and one
        // more is refused.
        if (++lines > kMaxHeaders + 1) {
            check.kind = HeadCheck::Kind::Refused;
            check.status = 431;
            return check;
        }
    }
    // Reached by the two breaks above: a blank line before any request line, or a header line
    // starting with a space or tab.
    check.kind = HeadCheck::Kind::Refused;
    check.status = 400;
    return check;
}

Refusal gate(const GateRequest &r, const std::string &bound_host, int port,
             const std::string &token) {
    // The Host names this server: its address, localhost, or (bound to every address) any
    // address written as numbers; never a DNS name that could have been made to point here.
    const std::string suffix = ":" + std::to_string(port);
    bool host_ok = false;
    // The port must be spelled out, with a name before it. For port 8080, "localhost:8080" leaves
    // the name "localhost", while "localhost" and ":8080" are both refused.
    if (r.host.size() > suffix.size() && r.host.substr(r.host.size() - suffix.size()) == suffix) {
        const std::string name = r.host.substr(0, r.host.size() - suffix.size());
        host_ok =
            name == bound_host || name == "localhost" || (bound_host == "0.0.0.0" && is_ipv4(name));
    }
    if (!host_ok) return {403, "the Host header does not name this console"};
    if (r.method == "GET" || r.method == "HEAD") {
        // Browsers leave Origin out of many plain reads, so a missing one is accepted here; one
        // that is present must match.
        if (r.has_origin && r.origin != "http://" + std::string(r.host))
            return {403, "a request from another origin"};
        return {};
    }
    if (r.method != "POST") return {405, "only GET and POST are served"};
    // For a change the Origin is required, so leaving it out is refused just like a wrong one.
    if (!r.has_origin || r.origin != "http://" + std::string(r.host))
        return {403, "a change needs the console's own Origin"};
    if (!equal_constant_time(r.token, token)) return {403, "a change needs the page's token"};
    // "application/json" is 16 characters; comparing only those lets a parameter follow, as in
    // "application/json; charset=utf-8". A plain HTML form cannot send this type.
    if (r.content_type.substr(0, 16) != "application/json")
        return {415, "a change is sent as application/json"};
    return {};
}

// Derives from the library's server to replace how a connection is read and to call
// process_request() directly. Handlers run on several workers at once, so what they change here is
// atomic or held under frame_mutex. The session is only referred to and must outlive this object.
struct Server::Impl final : public httplib::Server {
    Impl(Session &s, std::string a, int p)
        : session(s), address(std::move(a)), port(p), token(new_token()) {}

    Session &session;
    std::string address;
    int port;
    // Made once per server and constant after that, so workers read it without a lock. A page
    // loaded from an earlier server holds another token, and its changes are refused until it is
    // loaded again.
    const std::string token;
    std::thread thread;
    // Live streams now open, over all workers. Each holds a worker for as long as it lasts, so the
    // limit keeps some free for other requests.
    std::atomic<int> streams{0};
    std::atomic<bool> stopping{false};

    // Guards the three members below: the encoded frame, the publication it was made from and the
    // scenes.
    std::mutex frame_mutex;
    std::uint64_t frame_seq = 0;
    std::string frame_png;
    // Scenes by width and height, built at the first frame of that size and kept from then on.
    std::map<std::pair<unsigned, unsigned>, std::shared_ptr<const sim::picture::Scene>> scenes;

    // The head read within its bounds, then the request handed to the library; one request per
    // connection.
    bool process_and_close_socket(socket_t sock) override {
        std::string head;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kHeadTimeoutMs);
        HeadCheck check;
        char buffer[4096];
        while (check.kind == HeadCheck::Kind::Incomplete) {
            // What is left of one deadline, worked out again before each wait: after 3200 ms of
            // the 5000, poll gets 1800. A client sending a byte at a time therefore gains no extra
            // time.
            const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  deadline - std::chrono::steady_clock::now())
                                                  .count());
            pollfd p{sock, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, left) != 1) {
                check = {HeadCheck::Kind::Refused, 0, 408};
                break;
            }
            const ssize_t n = ::recv(sock, buffer, sizeof buffer, 0);
            // The client closed or the read failed. The check is still Incomplete, so neither
            // branch below runs and the socket is closed without an answer.
            if (n <= 0) break;
            head.append(buffer, static_cast<std::size_t>(n));
            check = check_head(head);
        }
        if (check.kind == HeadCheck::Kind::Refused) {
            const std::string bytes = refusal_bytes(check.status, "the request's head is refused");
            [[maybe_unused]] const ssize_t n =
                ::send(sock, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            // The refusal, then what the client still sends read and dropped for a moment: closed
            // with unread input, the socket would reset the connection and lose the refusal.
            ::shutdown(sock, SHUT_WR);
            std::size_t dropped = 0;
            pollfd p{sock, POLLIN, 0};
            // Two bounds end this: 200 ms with nothing arriving, or kMaxHead * 16 bytes dropped. A
            // client that keeps sending cannot hold the worker for good.
            while (dropped < kMaxHead * 16 && ::poll(&p, 1, 200) == 1) {
                const ssize_t got = ::recv(sock, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                dropped += static_cast<std::size_t>(got);
            }
        } else if (check.kind == HeadCheck::Kind::Complete) {
            // The whole buffer goes to the stream, not just check.length bytes: it may already
            // hold the start of the body.
            SocketStream stream(sock, std::move(head));
            bool closed = false;
            process_request(stream, true, closed, nullptr);
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return true;
    }

    // Answers a request given as bytes, through the same head check, gate and routes as a
    // connection but without a socket. No more bytes can follow, so an incomplete head is an error
    // here instead of a reason to wait.
    std::string respond(std::string_view bytes) {
        const HeadCheck check = check_head(bytes);
        if (check.kind == HeadCheck::Kind::Refused)
            return refusal_bytes(check.status, "the request's head is refused");
        if (check.kind == HeadCheck::Kind::Incomplete)
            return refusal_bytes(400, "the request's head is incomplete");
        MemoryStream stream(bytes);
        bool closed = false;
        process_request(stream, true, closed, nullptr);
        return stream.out;
    }

    // A view newer than the last one (published at the host's next pass, at most a moment
    // away), or the last one while time is held.
    View fresh_view() {
        // The number is read before the view is asked for. Read afterwards, it could already be
        // that of the new view, and the call below would wait for yet another one.
        const std::uint64_t seen = session.view(0, 0).seq;
        session.want_view();
        return session.view(seen, 250);
    }

    void routes();
    void frame(httplib::Response &res);
    void stream(httplib::Response &res);
};

namespace {

void text(httplib::Response &res, int status, const std::string &body) {
    res.status = status;
    res.set_content(body + "\n", "text/plain; charset=utf-8");
}

// A change's answer: 204, or 400 with why.
void changed(httplib::Response &res, const std::string &why) {
    if (why.empty())
        res.status = 204;
    else
        text(res, 400, why);
}

}  // namespace

void Server::Impl::routes() {
    set_payload_max_length(kMaxBody);
    set_read_timeout(kIoTimeoutMs / 1000, 0);
    set_write_timeout(kIoTimeoutMs / 1000, 0);
    // The library takes ownership of the pool and deletes it. start() counts on its having
    // kWorkers threads.
    new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    set_default_headers(
        {{"Cache-Control", "no-store"},
         {"X-Content-Type-Options", "nosniff"},
         {"X-Frame-Options", "DENY"},
         {"Referrer-Policy", "no-referrer"},
         {"Content-Security-Policy",
          "default-src 'self'; img-src 'self'; object-src 'self'; frame-ancestors 'none'"}});
    // Runs before any route is looked up, so each route below can take it that the gate has
    // passed. Handled sends the response as filled in here; Unhandled goes on to the route.
    set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        GateRequest g;
        g.method = req.method;
        g.path = req.path;
        g.host = req.get_header_value("Host");
        g.has_origin = req.has_header("Origin");
        g.origin = req.get_header_value("Origin");
        g.token = req.get_header_value("X-Console-Token");
        g.content_type = req.get_header_value("Content-Type");
        // One of each of the headers the gate reads: a second one would be a way round it.
        for (const char *h : {"Host", "Origin", "X-Console-Token", "Content-Type"})
            if (req.get_header_value_count(h) > 1) {
                text(res, 400, std::string("more than one ") + h + " header");
                return HandlerResponse::Handled;
            }
        if (req.headers.size() > kMaxHeaders) {
            text(res, 431, "too many header lines");
            return HandlerResponse::Handled;
        }
        const Refusal refusal = gate(g, address, port, token);
        if (refusal.status == 0) return HandlerResponse::Unhandled;
        text(res, refusal.status, refusal.why);
        return HandlerResponse::Handled;
    });
    // The exception's own text is not passed on; the client gets a fixed sentence.
    set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        text(res, 500, "the request could not be answered");
    });

    Get("/", [this](const httplib::Request &, httplib::Response &res) {
        // A copy, because the token is written into it. Only the first mark is replaced, so the
        // page must carry it once. This is how the page gets the value that the gate wants back in
        // X-Console-Token.
        std::string html(page_html());
        const std::string mark = "@TOKEN@";
        if (const std::size_t at = html.find(mark); at != std::string::npos)
            html.replace(at, mark.size(), token);
        res.set_content(html, "text/html; charset=utf-8");
    });
    Get("/console.js", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(std::string(page_js()), "text/javascript; charset=utf-8");
    });
    Get("/console.css", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(std::string(page_css()), "text/css; charset=utf-8");
    });
    Get("/api/settings", [](const httplib::Request &, httplib::Response &res) {
        json list = json::array();
        for (const SettingInfo &s : settings()) {
            json w = json::object();
            for (const NamedValue &v : words(s.words)) w[v.name] = v.value;
            list.push_back(
                {{"key", s.key}, {"max", s.max}, {"words", w}, {"applied_by", slot_name(s.slot)}});
        }
        json loaders_list = json::array();
        for (const LoaderInfo &l : vcam::loaders())
            loaders_list.push_back({{"name", l.name}, {"set", l.set}});
        res.set_content(json{{"settings", list}, {"loaders", loaders_list}}.dump(),
                        "application/json");
    });
    Get("/api/state", [this](const httplib::Request &, httplib::Response &res) {
        const View v = fresh_view();
        res.set_content(v.state_json.empty() ? "{}" : v.state_json, "application/json");
    });
    Get("/api/events", [this](const httplib::Request &, httplib::Response &res) { stream(res); });
    Get("/frame.png", [this](const httplib::Request &, httplib::Response &res) { frame(res); });
    Get("/chart.svg", [this](const httplib::Request &, httplib::Response &res) {
        // The chart is asked for and the current view taken at once, so the first request may get
        // 503 and has to be repeated. The stream's chart_seq tells a page when a chart has
        // changed.
        session.want_chart();
        const View v = session.view(0, 0);
        if (v.chart_svg.empty()) {
            text(res, 503, "the chart is being made");
            return;
        }
        res.set_content(v.chart_svg, "image/svg+xml");
    });
    Post("/api/control", [this](const httplib::Request &req, httplib::Response &res) {
        changed(res, session.control(req.body));
    });
    Post("/api/time", [this](const httplib::Request &req, httplib::Response &res) {
        // With false as the last argument a syntax error gives a discarded value instead of an
        // exception, so bad input ends as a 400 with an explanation and not as the general 500.
        const json body = json::parse(req.body, nullptr, false);
        if (body.is_discarded() || !body.is_object() || !body.contains("action") ||
            !body["action"].is_string())
            return changed(res,
                           "a time request is {\"action\": \"pause\"|\"run\"|\"step\"|\"next\"}");
        changed(res, session.time_action(body["action"].get<std::string>()));
    });
    Post("/api/speed", [this](const httplib::Request &req, httplib::Response &res) {
        const json body = json::parse(req.body, nullptr, false);
        if (!body.is_discarded() && body.is_object() && body.contains("speed")) {
            const json &s = body["speed"];
            if (s.is_string() && s.get<std::string>() == "max")
                return changed(res, session.set_speed(0));
            if (s.is_number()) {
                // Only numbers above 0 go through: a plain 0 would otherwise be taken for "max".
                const double v = s.get<double>();
                if (v > 0) return changed(res, session.set_speed(v));
            }
        }
        changed(res, "a speed request is {\"speed\": 1|10|100|\"max\"}");
    });
    Post("/api/load", [this](const httplib::Request &req, httplib::Response &res) {
        const json body = json::parse(req.body, nullptr, false);
        if (body.is_discarded() || !body.is_object() || !body.contains("scenario") ||
            !body["scenario"].is_string())
            return changed(res, "a load is {\"scenario\": \"the scenario's YAML\"}");
        changed(res, session.load(body["scenario"].get<std::string>()));
    });
    Post("/api/seek", [this](const httplib::Request &req, httplib::Response &res) {
        const json body = json::parse(req.body, nullptr, false);
        if (body.is_discarded() || !body.is_object() || !body.contains("t") ||
            !body["t"].is_number())
            return changed(res, "a seek is {\"t\": scenario seconds}");
        changed(res, session.seek(body["t"].get<double>()));
    });
    Post("/api/save", [this](const httplib::Request &, httplib::Response &res) {
        std::string why;
        const std::string yaml = session.save(&why);
        // An empty result is the sign of failure, with the reason in why.
        if (yaml.empty()) return text(res, 500, why);
        res.set_header("Content-Disposition", "attachment; filename=\"session.yaml\"");
        res.set_content(yaml, "application/yaml");
    });
}

// The frame of the latest publication, rendered once per publication by the picture model.
void Server::Impl::frame(httplib::Response &res) {
    const View v = fresh_view();
    if (!v.picture) return text(res, 503, "no frame yet: the camera has not started");
    // Held while rendering too, so when several pages ask for the same publication one worker
    // renders it and the others wait and then send the same PNG.
    std::lock_guard<std::mutex> lock(frame_mutex);
    if (frame_seq != v.seq || frame_png.empty()) {
        const sim::picture::Size size =
            sim::picture::preview_size(v.picture->capture_width, v.picture->capture_height);
        // operator[] adds a null pointer for a size not seen before. The reference points into the
        // map, so filling it in stores the scene for the next frame.
        std::shared_ptr<const sim::picture::Scene> &scene = scenes[{size.width, size.height}];
        if (!scene)
            scene = std::make_shared<const sim::picture::Scene>(
                sim::picture::Scene::built_in(size.width, size.height));
        sim::picture::Frame f;
        sim::picture::render(*v.picture, *scene, f);
        frame_png = png_bytes(f);
        frame_seq = v.seq;
    }
    if (frame_png.empty()) return text(res, 500, "the frame could not be encoded");
    res.set_header("X-Frame-Seq", std::to_string(frame_seq));
    res.set_content(frame_png, "image/png");
}

// The live stream: one event per publication, the state with the story lines new since the last.
void Server::Impl::stream(httplib::Response &res) {
    // Adding first and looking at the old value means two requests cannot both take the last
    // place. With kMaxStreams already open the old value is kMaxStreams, so this one gives its
    // place back and is refused.
    if (streams.fetch_add(1) >= kMaxStreams) {
        streams.fetch_sub(1);
        return text(res, 503, "too many live streams open");
    }
    struct Cursor {
        // What this client has been sent: the last publication, the number of the next story line,
        // and the run they belong to.
        std::uint64_t seq = 0, story = 0, run = 1;
    };
    // Shared because the library calls the provider after this function has returned.
    auto cursor = std::make_shared<Cursor>();
    session.watch(true);
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, cursor](std::size_t, httplib::DataSink &sink) {
            // Returning false breaks the stream off. The wait below is at most 500 ms, so a stop
            // is noticed soon even when nothing is published.
            if (stopping.load()) return false;
            const View v = session.view(cursor->seq, 500);
            // The same number means the wait ran out with nothing new. If the session is over,
            // done() closes the chunked body properly.
            if (v.seq == cursor->seq) {
                if (session.over()) {
                    sink.done();
                    return true;
                }
                // In an event stream a line starting with a colon is a comment, which browsers
                // ignore.
                const std::string beat = ": still here\n\n";  // finds a page that has gone
                return sink.write(beat.data(), beat.size());
            }
            cursor->seq = v.seq;
            if (v.run != cursor->run) {  // a run begun again: its story from its start
                cursor->run = v.run;
                cursor->story = 0;
            }
            std::uint64_t first = 0;
            const std::vector<std::string> lines = session.story_since(cursor->story, &first);
            // Counted from the number the session reports for the first line returned: first 3
            // with two lines gives 5, the line to ask for next.
            cursor->story = first + lines.size();
            // The state is pasted in as text, so it must be JSON without line breaks: a newline
            // would end the data field early. The story is dumped without indentation, and bytes
            // that are not UTF-8 are replaced, where dump() would otherwise throw.
            const std::string message =
                "data: {\"state\":" + (v.state_json.empty() ? std::string("{}") : v.state_json) +
                ",\"story_first\":" + std::to_string(first) +
                ",\"story\":" + json(lines).dump(-1, ' ', false, json::error_handler_t::replace) +
                ",\"chart_seq\":" + std::to_string(v.chart_seq) + "}\n\n";
            return sink.write(message.data(), message.size());
        },
        [this](bool) {
            // Run by the library when the response is finished, however it ended. It undoes the
            // watch(true) and the place counted in streams.
            session.watch(false);
            streams.fetch_sub(1);
        });
}

Server::Server(Session &session, std::string address, int port)
    : impl_(std::make_unique<Impl>(session, std::move(address), port)) {
    // Done at construction, so respond() works on a server that was never started.
    impl_->routes();
}

Server::~Server() { stop(); }

std::string Server::start() {
    if (impl_->port == 0) {
        const int chosen = impl_->bind_to_any_port(impl_->address);
        if (chosen <= 0) return "cannot listen on " + impl_->address + ": no free port";
        // The port really bound replaces the 0, because the gate compares it with the one in each
        // Host header.
        impl_->port = chosen;
    } else if (!impl_->bind_to_port(impl_->address, impl_->port)) {
        return "cannot listen on " + impl_->address + ":" + std::to_string(impl_->port) +
               " (in use, or not an address of this machine)";
    }
    // Taken before the listening thread is made, so the wait below can count that thread and the
    // kWorkers of its pool as new. If they do not all appear within two seconds, start() goes on
    // regardless.
    const std::size_t threads_before = thread_count();
    impl_->thread = std::thread([this] { impl_->listen_after_bind(); });
    // Serving, its workers made, before the caller goes on: the virtual clock leaves alone the
    // threads that exist before it begins (and would wait for those born later).
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while ((!impl_->is_running() || thread_count() < threads_before + 1 + kWorkers) &&
           std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return {};
}

void Server::stop() {
    // Set before the join: the listening thread ends only once its workers have, and a worker in a
    // live stream leaves when it sees this flag.
    impl_->stopping.store(true);
    // False when the server was never started or has already been stopped, so the destructor can
    // call stop() again without harm.
    if (impl_->thread.joinable()) {
        impl_->httplib::Server::stop();
        impl_->thread.join();
    }
}

// With port 0 asked for, this is 0 until start() has bound one.
int Server::port() const { return impl_->port; }
const std::string &Server::token() const { return impl_->token; }
std::string Server::respond(std::string_view bytes) { return impl_->respond(bytes); }

}  // namespace ispctl::vcam::serve
