// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The ISP lock itself.
#include "common/isp_lock.h"

namespace ispctl {

constinit Mutex gIspMutex;

}  // namespace ispctl
