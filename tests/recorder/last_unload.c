/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026 The ispctl authors */
/* A library a test loads after the recording build: at the process's exit the C library unloads
   the loaded libraries in the order they were loaded, so this one's unload comes after the
   recording build's, and there it runs what the test asked to run last. */
static void (*g_last)(void);

__attribute__((visibility("default"))) void ispctl_test_run_at_last_unload(void (*fn)(void)) {
    g_last = fn;
}

__attribute__((destructor)) static void run_last(void) {
    if (g_last) g_last();
}
