// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Module threads that Exit stops and joins.
#include "common/worker.h"

#include "common/stop_wait.h"

#include <cerrno>

namespace ispctl {

int Worker::start(const Mutex &owner_lock, Body body, void *arg) {
    if (running_.load()) {
        if (on_this_thread()) return EDEADLK;
        stop_and_join(owner_lock);
    }
    stop_.store(0);
    finished_.store(false);
    body_ = body;
    arg_ = arg;
    // Running before the thread exists: its body may call back into the module at once.
    running_.store(true);
    const int rc = pthread_create(&thread_, nullptr, trampoline, this);
    if (rc != 0) running_.store(false);
    return rc;
}

void *Worker::trampoline(void *self) {
    auto *worker = static_cast<Worker *>(self);
    worker->self_.store(pthread_self());
    void *result = worker->body_(worker->arg_);
    worker->finished_.store(true);
    return result;
}

bool Worker::on_this_thread() const {
    return running_.load() && pthread_equal(self_.load(), pthread_self()) != 0;
}

void Worker::stop_and_join(const Mutex &) {
    if (!running_.load()) return;
    raise_stop(stop_);
    if (on_this_thread()) return;  // a thread cannot wait for itself
    pthread_join(thread_, nullptr);
    self_.store(pthread_t{});
    running_.store(false);
    finished_.store(false);
}

void Worker::forget_in_child() {
    self_.store(pthread_t{});
    finished_.store(false);
    running_.store(false);
}

}  // namespace ispctl
