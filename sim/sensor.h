// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// Test API of the simulated sensor driver and shell: the temperature register model, registers
// with read-only bits, and redirection of the shell's command lines.
//
// Register 0x4C reads the sensor's die temperature model: it follows State::sensor_temperature
// (in degrees, clamped to 0..255). Each time the temperature differs from the one last applied,
// the next read of 0x4C sets the register to it; a value a test sets with set_sensor_register
// stays until the temperature changes (after reset, a register set non-zero before its first read
// is kept). 0x4C is read-only to Sensor_Write.
//
// The parameter-set loaders (QV_ISP_LoadDayCfg and the other seven) take fail() and script():
// a non-zero value is their result, and a successful load records the kind of the set in force.
// GetSysInfo returns null for a call that fail() selects.
#pragma once

#include <string>

namespace sim {

// The value register 0x4C reads at a die temperature.
int temperature_register_value(int temperature);

// Bits of reg that Sensor_Write leaves as they are (0: all writable). Reset: 0x4C all read-only.
void set_read_only_bits(unsigned short reg, unsigned short mask);

// Shell command lines ("/bin/sh -c line") run with every occurrence of from replaced by to
// (empty from: no rewriting). The module's parameter-set log goes to a test's own file this way.
void redirect_shell_path(std::string from, std::string to);

// The program executed instead of "/bin/sh" (empty: /bin/sh itself), for example a missing one.
void set_shell(std::string path);

}  // namespace sim
