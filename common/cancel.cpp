// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The run wait's sleep in the caller's cancellation state.
#include "common/cancel.h"

#include <unistd.h>

namespace ispctl {

void CancelHold::sleep_as_caller(unsigned microseconds) const {
    int held;
    pthread_setcancelstate(caller_, &held);
    usleep(microseconds);
    pthread_setcancelstate(held, nullptr);
}

}  // namespace ispctl
