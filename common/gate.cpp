// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The gate: one futex word holds the closed mark and the count of threads inside, so that an entry
// and a closing are ordered by the word itself (an entry either comes first and is waited for, or
// sees the mark); waits block on that word until a change wakes them, with no polling.
#include "common/gate.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace ispctl {

namespace {

static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free,
              "the futex word is the gate's word itself");

// The calling thread's innermost pass through any gate; each pass links to the one before it.
__thread Gate::Pass *gGatePasses __attribute__((tls_model("initial-exec"))) = nullptr;

int *futex_word(std::atomic<int> &word) { return reinterpret_cast<int *>(&word); }

bool is_self(const std::atomic<pthread_t> &thread) {
    return pthread_equal(thread.load(), pthread_self()) != 0;
}

}  // namespace

Gate::Pass *Gate::counting_pass() const {
    for (Pass *pass = gGatePasses; pass != nullptr; pass = pass->outer_)
        if (pass->counted_ && &pass->gate_ == this) return pass;
    return nullptr;
}

bool Gate::count_in(bool keeper_too) {
    const int before = word_.fetch_add(1);
    if ((before & kClosed) == 0 || (keeper_too && is_self(closer_))) return true;
    count_out();
    return false;
}

void Gate::count_out() {
    // Leaving a closed gate wakes its keeper, which counts again: it may be inside itself, and so
    // wait for one thread fewer than all.
    if (((word_.fetch_sub(1) - 1) & kClosed) != 0) wake_all();
}

// The gate waits and wakes in the futex's bitset form (every waiter matches): a plain futex wake is
// a stop flag raised, which the recording build records for its replay; the gate's wakes depend on
// which setter happened to wait and are no part of a recording.
void Gate::wait_while(int word) {
    // Returns when woken, at once when the word no longer holds that value, or on a signal; the
    // caller tests the word again.
    syscall(SYS_futex, futex_word(word_), FUTEX_WAIT_BITSET_PRIVATE, word, nullptr, nullptr,
            FUTEX_BITSET_MATCH_ANY);
}

void Gate::wake_all() {
    syscall(SYS_futex, futex_word(word_), FUTEX_WAKE_BITSET_PRIVATE, INT_MAX, nullptr, nullptr,
            FUTEX_BITSET_MATCH_ANY);
}

void Gate::close_and_wait(const Mutex &) {
    closer_.store(pthread_self());
    word_.fetch_or(kClosed);
    const int own = counting_pass() != nullptr ? 1 : 0;  // never waits for itself
    for (int word = word_.load(); (word & kCount) > own; word = word_.load()) wait_while(word);
}

void Gate::open(const Mutex &) {
    word_.fetch_and(~kClosed);
    closer_.store(pthread_t{});
    wake_all();
}

void Gate::reset_in_child() {
    word_.store(counting_pass() != nullptr ? 1 : 0);
    closer_.store(pthread_t{});
}

bool Gate::Pass::enter() {
    if (entered_) return true;
    if (gate_.counting_pass() == nullptr) {
        if (!gate_.count_in(false)) return false;
        counted_ = true;
    }
    entered_ = true;
    outer_ = gGatePasses;
    gGatePasses = this;
    return true;
}

Gate::Pass::~Pass() {
    if (!entered_) return;
    gGatePasses = outer_;
    if (counted_) gate_.count_out();
}

Gate::Pause::Pause(Gate &gate) : gate_(gate), paused_(gate.counting_pass()) {
    if (paused_ == nullptr) return;
    paused_->counted_ = false;
    gate_.count_out();
}

Gate::Pause::~Pause() {
    if (paused_ == nullptr) return;
    // A gate closed by this very thread (an outer call of its own keeps it) is not waited for.
    while (!gate_.count_in(true)) {
        for (int word = gate_.word_.load(); (word & kClosed) != 0; word = gate_.word_.load())
            gate_.wait_while(word);
    }
    paused_->counted_ = true;
}

}  // namespace ispctl
