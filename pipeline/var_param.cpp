// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// QV_ISP_SetVarParam, the operation the settings watcher calls on a change: it has nothing to do
// and reports success. Kept in an object file of its own so that a test suite can link its own
// operation in its place and see the watcher's calls.
#include "ispctl/ispctl.h"

ISPCTL_EXPORT int QV_ISP_SetVarParam(void) { return 0; }
