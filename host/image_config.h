// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The picture configuration record built from the host's SysInfo, and the module's snapshot of it
// that the set operations of the operations table hand on to the attribute setters.
#pragma once

#include "ispctl/records.h"

namespace ispctl::host {

// The record as SysInfo describes it now; reserved bytes are zero. sys_info must not be null.
ImageConfig image_config_from_sysinfo(const void *sys_info);

// The snapshot taken by the last get_config; all zero until then. Only get_config writes it.
extern ImageConfig gImageConfig;

// A private copy of the snapshot, taken once at the start of a set operation.
ImageConfig image_config_snapshot();

}  // namespace ispctl::host
