// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The watch thread.
#include "support/watch.h"

#include <utility>

namespace ispctl::support {

// Waits on a thread of its own and calls look_ each time period_ passes without done_ being set;
// the destructor sets done_ under the same mutex, notifies and joins, ending the wait early.
WatchThread::WatchThread(std::chrono::milliseconds period, std::function<void()> look)
    : period_(period), look_(std::move(look)), thread_([this] {
          std::unique_lock<std::mutex> lock(mutex_);
          while (!changed_.wait_for(lock, period_, [this] { return done_; })) look_();
      }) {}

WatchThread::~WatchThread() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

}  // namespace ispctl::support
