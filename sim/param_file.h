// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The simulator's ISP parameter file format. The module treats the file as an opaque block of the
// parameter memory's size; the simulated SDK copies the block into its parameter memory and, when
// the block carries this format, takes its records from it.
//
//   byte    size  content
//   0       8     magic "ISPSIM01"
//   8       4     format version, 1
//   12      4     length of the block in bytes
//   56      4     low 16 bits: maximum integration time (the module patches it at bring-up)
//   100     4     bits 12..31: total gain, 64 = 1x (the AE engine publishes it)
//   256     24    ContrastCfg
//   288     20    SaturationCfg
//   320     144   ApcCfg
//   464     52    AeCfg
//   512     64    Nr3dCfg
//   1024    1024  AwbCfg
//   2048    1024  Nr2dCfg
//   4096    2048  LtmCfg
//   other bytes   zero
//
// All values are little-endian, as the records are laid out in memory on both ABIs.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/sim.h"

namespace sim::param_file {

inline constexpr char kMagic[8] = {'I', 'S', 'P', 'S', 'I', 'M', '0', '1'};
inline constexpr std::uint32_t kVersion = 1;
inline constexpr unsigned kInttMaxOffset = 56;
inline constexpr unsigned kTotalGainOffset = 100;
inline constexpr unsigned kContrastOffset = 256;
inline constexpr unsigned kSaturationOffset = 288;
inline constexpr unsigned kApcOffset = 320;
inline constexpr unsigned kAeCfgOffset = 464;
inline constexpr unsigned kNr3dOffset = 512;
inline constexpr unsigned kAwbCfgOffset = 1024;
inline constexpr unsigned kNr2dOffset = 2048;
inline constexpr unsigned kLtmOffset = 4096;
inline constexpr unsigned kMinSize = kLtmOffset + sizeof(LtmCfg);
static_assert(kMinSize <= kParamMemSize);

// The tuned records of the sample file: values a test can tell from the SDK's defaults.
struct Tuning {
    ContrastCfg contrast;
    SaturationCfg saturation;
    ApcCfg apc;
    AeCfg ae_cfg;
    Nr3dCfg nr3d;
    AwbCfg awb_cfg;
    Nr2dCfg nr2d;
    LtmCfg ltm;
};
Tuning sample_tuning();

// Builds a block of size bytes holding the tuning.
std::vector<std::uint8_t> build(const Tuning &tuning, unsigned size);

// Takes the records out of a block; false when the block does not carry the format.
bool parse(const std::uint8_t *block, unsigned size, State &state);

}  // namespace sim::param_file
