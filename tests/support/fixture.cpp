// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Shared test fixtures.
#include "tests/support/fixture.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <regex>
#include <thread>

#include "support/threads.h"

namespace ispctl::test {

// Helpers for tests that deal with threads, standard output and temporary files. eventually is the
// shared way to wait: thread_count uses it to see a joined thread leave /proc, and exits_cleanly
// uses it to let module threads wind down before it compares the journal's length. capture_stdout
// collects raw text, which split_printed cuts into messages and printed_texts reduces to their
// bodies. The count passed to exits_cleanly must be taken before the module starts.
bool eventually(const std::function<bool()> &pred, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        // One last look after the deadline: the condition may have come true during a sleep that
        // overran it. Even a timeout of zero calls pred twice before giving up.
        if (std::chrono::steady_clock::now() >= deadline) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void at_once(const std::vector<std::function<void()>> &bodies) {
    std::atomic<int> ready{0};
    // Declared after ready, so destroyed before it: the jthread destructors join here, which is
    // how the function waits, and the counter outlives the threads that refer to it.
    std::vector<std::jthread> threads;
    for (const std::function<void()> &body : bodies)
        threads.emplace_back([&, body] {
            ready.fetch_add(1);
            while (ready.load() < static_cast<int>(bodies.size())) std::this_thread::yield();
            body();
        });
}

int thread_count() {
    // A sanitizer's runtime may start a thread of its own along with the first thread the
    // program creates: one thread made and joined first keeps it out of the difference of two
    // counts.
    // The thread is gone from the count only once the system has released it, an instant
    // after the join returns (longer under an emulator).
    static const bool primed = [] {
        std::atomic<long> tid{0};
        std::jthread([&] { tid.store(support::this_thread_id()); }).join();
        const std::string task = "/proc/self/task/" + std::to_string(tid.load());
        return eventually([&] { return access(task.c_str(), F_OK) != 0; }, std::chrono::seconds(2));
    }();
    (void)primed;
    return support::thread_count();
}

::testing::AssertionResult exits_cleanly(const std::function<int()> &exit_call,
                                         int threads_before) {
    const int rc = exit_call();
    // Taken before the wait for the threads, so a platform call made by one still winding down
    // shows up as a longer journal below.
    const std::size_t calls = sim::journal().size();
    if (rc != 0) return ::testing::AssertionFailure() << "Exit returned " << rc;
    if (!eventually([&] { return thread_count() == threads_before; }, std::chrono::seconds(5)))
        return ::testing::AssertionFailure() << thread_count() << " threads after Exit, "
                                             << threads_before << " before the module started";
    const std::vector<sim::Call> after = sim::journal();
    if (after.size() != calls)
        return ::testing::AssertionFailure()
               << after.size() - calls << " platform calls after Exit, "
               << "the first " << after[calls].fn;
    return ::testing::AssertionSuccess();
}

std::string capture_stdout(const std::function<void()> &f) {
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

TempFile::TempFile(const std::string &stem) {
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name()
                                       : std::string("test");
    // Parameterized tests have slashes in their names, as in Cases/UserChanges; left in, they
    // would be taken for folders.
    for (char &c : name)
        if (c == '/') c = '_';
    path_ = ::testing::TempDir() + "ispctl-" + name + "-" + std::to_string(getpid()) + "-" + stem;
}

TempFile::~TempFile() { std::remove(path_.c_str()); }

bool TempFile::write(const std::vector<std::uint8_t> &bytes) const {
    std::FILE *file = std::fopen(path_.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the expression, so the file is closed even after a short write; its
    // own failure counts, as buffered bytes may be lost there.
    return std::fclose(file) == 0 && ok;
}

}  // namespace ispctl::test

namespace ispctl::test {

std::vector<Printed> split_printed(const std::string &out) {
    // A message starts a line with "[name - line]: "; lines without it continue the message.
    static const std::regex prefix(R"(^\[([A-Za-z0-9_]+) - ([0-9]+)\]: )");
    std::vector<Printed> messages;
    std::size_t pos = 0;
    while (pos < out.size()) {
        std::size_t end = out.find('\n', pos);
        // Keeps the newline with its line: "ab\ncd" gives "ab\n" and then "cd", where pos reaches
        // 5 and the loop ends.
        end = end == std::string::npos ? out.size() : end + 1;
        const std::string line = out.substr(pos, end - pos);
        std::smatch match;
        if (std::regex_search(line, match, prefix)) {
            messages.push_back({match[1].str(), std::stoi(match[2].str()), match.suffix().str()});
        } else if (!messages.empty()) {
            messages.back().text += line;
        } else {
            messages.push_back({"", 0, line});
        }
        pos = end;
    }
    return messages;
}

std::vector<std::string> printed_texts(const std::string &out) {
    std::vector<std::string> texts;
    for (const Printed &message : split_printed(out)) texts.push_back(message.text);
    return texts;
}

}  // namespace ispctl::test
