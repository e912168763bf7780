/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026 The ispctl authors */
/* A host that defines none of the host services: linked with the simulator, it leaves every one
 * of them to the simulator's defaults, as the host check must then say. */
int main(void) { return 0; }
