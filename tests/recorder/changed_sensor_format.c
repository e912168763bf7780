/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026 The ispctl authors */
/* A test-only behaviour change of the module, linked in with --wrap=API_ISP_SetSensorFmt: the
   module sets a sensor format one above the one it means. The module's own code is unchanged. */
int __real_API_ISP_SetSensorFmt(unsigned format);
int __wrap_API_ISP_SetSensorFmt(unsigned format);

int __wrap_API_ISP_SetSensorFmt(unsigned format) { return __real_API_ISP_SetSensorFmt(format + 1); }
