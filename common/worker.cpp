// Module threads that Exit stops and joins.
#include "common/worker.h"

#include "common/stop_wait.h"

namespace ispctl {

int Worker::start(Body body, void *arg) {
    stop_.store(0);
    finished_.store(false);
    body_ = body;
    arg_ = arg;
    const int rc = pthread_create(&thread_, nullptr, trampoline, this);
    if (rc == 0) running_.store(true);
    return rc;
}

void *Worker::trampoline(void *self) {
    auto *worker = static_cast<Worker *>(self);
    void *result = worker->body_(worker->arg_);
    worker->finished_.store(true);
    return result;
}

void Worker::stop_and_join() {
    if (!running_.load()) return;
    raise_stop(stop_);
    pthread_join(thread_, nullptr);
    running_.store(false);
    finished_.store(false);
}

}  // namespace ispctl
