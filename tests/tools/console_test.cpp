// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The console's web server against hostile requests: heads past their bounds, foreign Hosts
// (DNS rebinding), changes without the token or from another origin, malformed controls; each
// refused with a 4xx and nothing changed, while good requests still pass. Requests go through the
// HTTP library's own parser, as bytes, without a socket.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tools/ispctl-sim/serve/http.h"
#include "tools/ispctl-sim/serve/session.h"

namespace ispctl::vcam::serve {
namespace {

// The port is spelled out again inside kHost and kOrigin, and the server is built from this
// number, so all three change together; otherwise the good requests would carry a foreign Host and
// get 403.
constexpr int kPort = 8642;
const std::string kHost = "127.0.0.1:8642";
const std::string kOrigin = "http://127.0.0.1:8642";

// "HTTP/1.1 " is nine characters, so the three digits at offset 9 are the status: "HTTP/1.1 204
// ..." gives 204. Any other beginning gives -1, which no case expects, so a malformed response
// fails its comparison.
int status_of(const std::string &response) {
    if (response.rfind("HTTP/1.1 ", 0) != 0) return -1;
    return std::stoi(response.substr(9, 3));
}

// GoogleTest builds a new fixture for each test, so controls queued by one test cannot show up in
// another's take().
class ConsoleServer : public ::testing::Test {
protected:
    // The base scenario holds one event, at 1, which the save test looks for again in the saved
    // text.
    ConsoleServer()
        : session_("name: base\ntimeline:\n  - at: 1\n    note: one\n", 1, nullptr),
          server_(session_, "127.0.0.1", kPort) {}

    // Builds a change that is right in every header, so that a test can spoil one thing at a time.
    // An empty token stands for the server's own, so this helper cannot send an empty one. `extra`
    // goes in as it is before Content-Length and must consist of whole lines, each ending in CRLF.
    std::string post(const std::string &path, const std::string &body,
                     const std::string &extra = {}, const std::string &token = "") {
        return "POST " + path + " HTTP/1.1\r\nHost: " + kHost + "\r\nOrigin: " + kOrigin +
               "\r\nX-Console-Token: " + (token.empty() ? server_.token() : token) +
               "\r\nContent-Type: application/json\r\n" + extra +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    // Declared before server_, which is constructed from it: members are initialised in this order
    // and destroyed in reverse.
    Session session_;
    Server server_;
};

TEST(ConsoleHead, BoundsAndFraming) {
    // One character past the bound before any prefix is added, so each line built from it is too
    // long.
    const std::string line(kMaxLine + 1, 'a');
    std::string many = "GET / HTTP/1.1\r\n";
    for (std::size_t i = 0; i < kMaxHeaders + 1; ++i) many += "X-" + std::to_string(i) + ": 1\r\n";
    struct Case {
        // A std::string, since one head contains a NUL. That case passes its length, 29, because
        // construction from a plain literal would stop at the NUL.
        std::string head;
        HeadCheck::Kind kind;
        // 0 where the head is not refused, whether complete or still waiting for more bytes.
        int status;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", HeadCheck::Kind::Complete, 0},
        {"GET / HTTP/1.1\r\nHost: a\r\n", HeadCheck::Kind::Incomplete, 0},
        {"GET /" + line + " HTTP/1.1\r\n\r\n", HeadCheck::Kind::Refused, 414},
        {"GET / HTTP/1.1\r\nX: " + line + "\r\n\r\n", HeadCheck::Kind::Refused, 431},
        {"GET / HTTP/1.1\r\nX: " + line, HeadCheck::Kind::Refused, 431},  // a line never ending
        {many + "\r\n", HeadCheck::Kind::Refused, 431},
        {"GET / HTTP/1.1\nHost: a\n\n", HeadCheck::Kind::Refused, 400},  // bare LF
        {"GET / HTTP/1.1\r\nHost: a\rb\r\n\r\n", HeadCheck::Kind::Refused, 400},
        {std::string("GET / HTTP/1.1\r\nHost: a\0b\r\n\r\n", 29), HeadCheck::Kind::Refused, 400},
        {"GET / HTTP/1.1\r\nHost: a\r\n folded\r\n\r\n", HeadCheck::Kind::Refused, 400},
        {"\r\n", HeadCheck::Kind::Refused, 400},
    };
    for (const Case &c : cases) {
        const HeadCheck check = check_head(c.head);
        // The message is cut to 60 characters because some heads run past kMaxLine.
        EXPECT_EQ(check.kind, c.kind) << c.head.substr(0, 60);
        EXPECT_EQ(check.status, c.status) << c.head.substr(0, 60);
    }
    // A complete head ends where its blank line does, whatever follows.
    EXPECT_EQ(check_head("GET / HTTP/1.1\r\n\r\nBODY").length, 18u);
}

TEST_F(ConsoleServer, RefusesForeignHostsOriginsAndChangesWithoutTheToken) {
    // A valid change, so the cases that send it are refused for their headers and not for their
    // content.
    const std::string body = R"({"set": {"brightness": 200}})";
    struct Case {
        const char *what;
        // Built inside the test because some requests need the token of this server. Where a
        // header is replaced, post() is called twice with the same arguments: the offset found in
        // one string holds for the other.
        std::string request;
        int status;
    } cases[] = {
        {"page", "GET / HTTP/1.1\r\nHost: " + kHost + "\r\n\r\n", 200},
        {"page by localhost", "GET / HTTP/1.1\r\nHost: localhost:8642\r\n\r\n", 200},
        {"rebound name", "GET /api/state HTTP/1.1\r\nHost: evil.example:8642\r\n\r\n", 403},
        {"other port", "GET / HTTP/1.1\r\nHost: 127.0.0.1:80\r\n\r\n", 403},
        {"no host", "GET / HTTP/1.1\r\n\r\n", 403},
        {"two hosts", "GET / HTTP/1.1\r\nHost: " + kHost + "\r\nHost: evil.example:8642\r\n\r\n",
         400},
        {"read from another origin",
         "GET /api/state HTTP/1.1\r\nHost: " + kHost + "\r\nOrigin: http://evil.example\r\n\r\n",
         403},
        {"no path to files", "GET /../../etc/passwd HTTP/1.1\r\nHost: " + kHost + "\r\n\r\n", 404},
        {"unknown path", "GET /api/nothing HTTP/1.1\r\nHost: " + kHost + "\r\n\r\n", 404},
        {"other method", "DELETE /api/control HTTP/1.1\r\nHost: " + kHost + "\r\n\r\n", 405},
        {"not HTTP", "HELLO\r\n\r\n", 400},
        {"wrong token", post("/api/control", body, "", std::string(48, '0')), 403},
        {"no origin",
         "POST /api/control HTTP/1.1\r\nHost: " + kHost + "\r\nX-Console-Token: " +
             server_.token() + "\r\nContent-Type: application/json\r\nContent-Length: " +
             std::to_string(body.size()) + "\r\n\r\n" + body,
         403},
        {"another origin",
         post("/api/control", body, "")
             .replace(post("/api/control", body).find(kOrigin), kOrigin.size(),
                      "http://evil.example"),
         403},
        {"a form, not JSON",
         post("/api/control", body)
             .replace(post("/api/control", body).find("application/json"), 16, "text/plain......"),
         415},
        {"body past the bound", post("/api/control", std::string(kMaxBody + 1, ' ')), 413},
        {"not JSON", post("/api/control", "{set"), 400},
        {"not an event's key", post("/api/control", R"({"expect": {"ae_luma": {"min": 1}}})"), 400},
        {"a time of its own", post("/api/control", R"({"at": 3, "set": {"brightness": 1}})"), 400},
        {"value out of range", post("/api/control", R"({"set": {"brightness": 256}})"), 400},
        {"unknown loader", post("/api/control", R"({"loader_failure": {"loader": "rm -rf /"}})"),
         400},
        {"unknown call", post("/api/control", R"({"platform_failure": {"call": "system"}})"), 400},
        {"time action", post("/api/time", R"({"action": "rewind"})"), 400},
        {"speed", post("/api/speed", R"({"speed": 3})"), 400},
    };
    for (const Case &c : cases)
        EXPECT_EQ(status_of(server_.respond(c.request)), c.status) << c.what;
    // The refusals must also leave no trace: a single control queued by any request above would
    // come out here as an event.
    EXPECT_TRUE(session_.take(2).empty()) << "a refused control reached the camera";
}

TEST_F(ConsoleServer, GoodChangesPassAndAreSaved) {
    // 204 is the success status of a change, which has no content to return; the save below
    // answers 200 because it returns the scenario text.
    EXPECT_EQ(status_of(server_.respond(post("/api/control", R"({"set": {"brightness": 200}})"))),
              204);
    EXPECT_EQ(status_of(server_.respond(
                  post("/api/control", R"({"scene": {"light": 0.2, "day_night": "night"}})"))),
              204);
    // Pause and speed are accepted but queue no event, which is why four changes give only two
    // events below.
    EXPECT_EQ(status_of(server_.respond(post("/api/time", R"({"action": "pause"})"))), 204);
    EXPECT_EQ(status_of(server_.respond(post("/api/speed", R"({"speed": "max"})"))), 204);
    // The host applies the controls at its pass: they become events at that time.
    const std::vector<Event> events = session_.take(2.5);
    // ASSERT stops the test here if an event is absent, before the lines below index into the
    // vector.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].user.at(0).value, 200);
    // The scene's "night" arrives as the number 1.
    EXPECT_EQ(events[1].day_night, 1);
    // Saved after take(), since the expected text carries the time the controls received there,
    // 2.5.
    const std::string saved = server_.respond(post("/api/save", "{}"));
    EXPECT_EQ(status_of(saved), 200);
    // The base scenario's own event is still in the saved text, beside the new ones.
    EXPECT_THAT(saved, ::testing::HasSubstr("at: 1"));
    EXPECT_THAT(saved, ::testing::HasSubstr("{at: 2.500000, set: {brightness: 200}}"));
    // The saved run lasts until 2.5, past the base event at 1, so a replay of it reaches the added
    // controls.
    EXPECT_THAT(saved, ::testing::HasSubstr("duration: 2.500000"));
}

}  // namespace
}  // namespace ispctl::vcam::serve
