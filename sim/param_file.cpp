// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The simulator's ISP parameter file: the sample tuning, and building and parsing the format.
#include "sim/param_file.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace sim::param_file {
namespace {

// Where each record of the format lies, and which record of the tuning and of the SDK's state it
// is: one table for building a block and for taking the records out of one.
struct RecordPlace {
    unsigned offset;
    std::size_t size;
    const void *(*of_tuning)(const Tuning &);
    void *(*of_state)(State &);
};
template <class Record, Record Tuning::*tuning, Record State::*state>
constexpr RecordPlace place(unsigned offset) {
    return {offset, sizeof(Record), [](const Tuning &t) -> const void * { return &(t.*tuning); },
            [](State &s) -> void * { return &(s.*state); }};
}
constexpr RecordPlace kRecords[] = {
    place<ContrastCfg, &Tuning::contrast, &State::contrast>(kContrastOffset),
    place<SaturationCfg, &Tuning::saturation, &State::saturation>(kSaturationOffset),
    place<ApcCfg, &Tuning::apc, &State::apc>(kApcOffset),
    place<AeCfg, &Tuning::ae_cfg, &State::ae_cfg>(kAeCfgOffset),
    place<Nr3dCfg, &Tuning::nr3d, &State::nr3d>(kNr3dOffset),
    place<AwbCfg, &Tuning::awb_cfg, &State::awb_cfg>(kAwbCfgOffset),
    place<Nr2dCfg, &Tuning::nr2d, &State::nr2d>(kNr2dOffset),
    place<LtmCfg, &Tuning::ltm, &State::ltm>(kLtmOffset),
};

void put_u32(std::vector<std::uint8_t> &block, unsigned offset, std::uint32_t value) {
    std::memcpy(block.data() + offset, &value, sizeof value);
}

}  // namespace

Tuning sample_tuning() {
    Tuning t{};
    // Contrast, saturation and sharpening in table mode with rising tuned tables; their manual
    // values differ from the tables so that a test can tell which one is reported.
    t.contrast.u32Mode = 1;
    t.contrast.u08Manual = 90;
    t.contrast.u08Byte9 = 100;
    const std::uint8_t contrast[12] = {40, 52, 64, 76, 88, 100, 112, 124, 136, 148, 160, 172};
    std::memcpy(t.contrast.u08Table, contrast, sizeof contrast);

    t.saturation.u32Mode = 1;
    t.saturation.u08Manual = 70;
    const std::uint8_t saturation[12] = {96, 100, 104, 108, 112, 116, 120, 124, 118, 110, 90, 60};
    std::memcpy(t.saturation.u08Table, saturation, sizeof saturation);

    t.apc.u32Mode = 1;
    t.apc.u08Manual = 20;
    const std::uint8_t apc1[12] = {10, 14, 18, 22, 26, 30, 34, 38, 30, 24, 18, 12};
    const std::uint8_t apc2[12] = {8, 12, 16, 20, 24, 28, 32, 36, 28, 22, 16, 10};
    std::memcpy(t.apc.u08Table1, apc1, sizeof apc1);
    std::memcpy(t.apc.u08Table2, apc2, sizeof apc2);

    // AE: a luma reference other than 128, and the ceilings of the sensor and the ISP.
    t.ae_cfg.u08LumaRef = 60;
    t.ae_cfg.u16IspGainMax = 512;
    t.ae_cfg.u16SensorGainMax = 992;
    t.ae_cfg.u16InttMax = 1939;

    t.nr3d.bNR3DEn = 1;
    t.nr3d.u32StrengthMode = 1;
    t.nr3d.u08Str = 48;
    t.nr3d.u8MtStr = 20;

    t.awb_cfg.u32Mode = 1;

    t.nr2d.bNR2DEn = 1;
    t.nr2d.u32StrengthMode = 1;
    t.nr2d.u08Str = 6;

    t.ltm.bLtmEn = 1;
    t.ltm.u32MappingMode = 1;
    t.ltm.bLtmHwEn = 1;
    for (unsigned i = 0; i < 256; ++i)  // a plain rising curve, unlike the module's own
        t.ltm.u16Mapping[i] = static_cast<std::uint16_t>(0x1000 | (i * 16));
    return t;
}

std::vector<std::uint8_t> build(const Tuning &t, unsigned size) {
    std::vector<std::uint8_t> block(size > kMinSize ? size : kMinSize, 0);
    std::memcpy(block.data(), kMagic, sizeof kMagic);
    put_u32(block, 8, kVersion);
    put_u32(block, 12, static_cast<std::uint32_t>(block.size()));
    put_u32(block, kInttMaxOffset, t.ae_cfg.u16InttMax);
    put_u32(block, kTotalGainOffset, 64u << 12);
    for (const RecordPlace &r : kRecords)
        std::memcpy(block.data() + r.offset, r.of_tuning(t), r.size);
    block.resize(size);
    return block;
}

bool parse(const std::uint8_t *block, unsigned size, State &state) {
    if (size < kMinSize || std::memcmp(block, kMagic, sizeof kMagic) != 0) return false;
    std::uint32_t version = 0;
    std::memcpy(&version, block + 8, sizeof version);
    if (version != kVersion) return false;
    for (const RecordPlace &r : kRecords) std::memcpy(r.of_state(state), block + r.offset, r.size);
    return true;
}

}  // namespace sim::param_file

namespace sim {

std::vector<std::uint8_t> sample_param_file(unsigned size) {
    return param_file::build(param_file::sample_tuning(), size);
}

bool write_sample_param_file(const std::string &path, unsigned size) {
    const std::vector<std::uint8_t> block = sample_param_file(size);
    // Written to a neighbour and renamed into place, so a reader never sees half a file.
    const std::string partial = path + ".partial";
    std::FILE *file = std::fopen(partial.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(block.data(), 1, block.size(), file) == block.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) return false;
    return std::rename(partial.c_str(), path.c_str()) == 0;
}

}  // namespace sim
