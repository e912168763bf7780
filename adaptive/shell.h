// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Runs a command line through the system shell and waits for it.
#pragma once

namespace ispctl::adaptive {

// Runs line as "/bin/sh -c line" in a child process and waits for that child to end. Returns 0
// once the child has ended, whatever the command did; -1 for a null line or when no child
// process could be created.
int Command_System(const char *line);

}  // namespace ispctl::adaptive
