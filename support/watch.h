// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// A thread that takes a look every period until its owner goes: the one body of the tests'
// watchdog, the virtual camera's and the replay's.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace ispctl::support {

class WatchThread {
public:
    // Calls look on the watch thread once every period, with the watch's lock held, until the
    // object goes; the destructor waits for a look in progress. Construct it after whatever look
    // reads (as a class's last member), so that the first look finds it made.
    WatchThread(std::chrono::milliseconds period, std::function<void()> look);
    ~WatchThread();
    WatchThread(const WatchThread &) = delete;
    WatchThread &operator=(const WatchThread &) = delete;

    // Runs change under the watch's lock, so that a look sees all of it or none.
    template <class Change>
    void locked(Change &&change) {
        std::lock_guard<std::mutex> lock(mutex_);
        change();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    const std::chrono::milliseconds period_;
    const std::function<void()> look_;
    std::thread thread_;
};

}  // namespace ispctl::support
