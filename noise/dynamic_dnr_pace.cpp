// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The dynamic-DNR worker's wait between passes: the whole period, then the next pass. Kept in an
// object file of its own so that a test suite can link its own wait in its place.
#include <unistd.h>

#include "noise/dynamic_dnr.h"

namespace ispctl::noise {

bool dynamic_dnr_next_pass() {
    sleep(kDynamicDnrPeriodUs / 1000000);
    return true;
}

}  // namespace ispctl::noise
