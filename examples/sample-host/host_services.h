/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026 The ispctl authors */
/* The sample host's side of its services: its SysInfo record and what it counts. */
#ifndef SAMPLE_HOST_SERVICES_H
#define SAMPLE_HOST_SERVICES_H

#include <ispctl/platform/sysinfo.h>

/* The fields of the host's SysInfo record that the module reads. */
IspctlSysInfoFields *host_sysinfo(void);
/* How often the module has called this host's GetSysInfo. */
unsigned host_sysinfo_calls(void);
/* How many parameter sets the module has had this host load. */
unsigned host_loads(void);

#endif
