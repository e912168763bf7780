// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Compiled only to be fed to the state-table check: module state that the table does not list, one
// object of namespace scope and one in an anonymous namespace, both of which the check must name.
int gStateProbeUnlisted = 0;

namespace {
int gStateProbeHidden = 1;
}  // namespace

int state_probe_touches_its_state() { return ++gStateProbeHidden + ++gStateProbeUnlisted; }
