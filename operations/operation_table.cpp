// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The table of operations that the stress tests, the fuzz targets and the benchmarks drive.
// When a subsystem lands, append its setters and getters here; everything that uses the table
// picks them up.
#include "operations/operation_table.h"

#include "ispctl/ispctl.h"
#include "sim/sim.h"

namespace ispctl::operations {
namespace {

unsigned short reg(ArgSource &args) { return static_cast<unsigned short>(args.next()); }
int value(ArgSource &args) { return static_cast<int>(args.next()); }

// A user value for the picture setters: mostly 0..255, sometimes any word.
unsigned level(ArgSource &args) {
    const std::uint32_t v = args.next();
    return (v & 0x7) == 0 ? args.next() : (v >> 3) % 256;
}

// The record a setter is handed: now and then none, often a fixed valid one, otherwise bytes
// from the argument source.
template <class R>
const R *record(ArgSource &args, const R &valid, R &storage) {
    switch (args.next() % 8) {
    case 0:
        return nullptr;
    case 1:
    case 2:
    case 3:
        storage = valid;
        return &storage;
    default: {
        auto *bytes = reinterpret_cast<unsigned char *>(&storage);
        for (std::size_t i = 0; i < sizeof storage; i += 4) {
            const std::uint32_t word = args.next();
            for (std::size_t j = 0; j < 4 && i + j < sizeof storage; ++j)
                bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
        }
        return &storage;
    }
    }
}

constexpr ExposureAttr kExposure{0, 128, 8};
constexpr WBAttr kWhiteBalance{1, 120, 128, 136, 0};
constexpr BLCAttr kBacklight{1, 1};
constexpr WDRAttr kWdr{1, 0};  // automatic: reads the temperature register
constexpr DNRAttr kDnr{1, 128, 96};
constexpr DefogAttr kDefog{1, 1, 128};

// A set operation of the host's table: it copies the configuration snapshot once at its start.
template <int (*op)(void)>
constexpr Operation table_operation(const char *name, bool waits) {
    return {name, Kind::HostTable, waits, [](ArgSource &) { return op(); }, true};
}

// Sensor register traffic, gain readouts, the parameter-memory utilities, the attribute setters
// and getters, the configuration record and the host's table. A new exported operation the host
// may call while the module is up goes here.
constexpr Operation kOperations[] = {
    {"QV_Write_Sensor_Register_Func", Kind::Register, false,
     [](ArgSource &a) {
         const unsigned short r = reg(a);
         return QV_Write_Sensor_Register_Func(r, value(a));
     }},
    {"QV_Write_SensorBlackPointFunc", Kind::Register, false,
     [](ArgSource &a) { return QV_Write_SensorBlackPointFunc(value(a)); }},
    {"QV_Write_Sensor_Register_0X85_Func", Kind::Register, false,
     [](ArgSource &a) { return QV_Write_Sensor_Register_0X85_Func(value(a)); }},
    {"QV_Read_Sensor_Register_Func", Kind::Register, false,
     [](ArgSource &a) { return QV_Read_Sensor_Register_Func(reg(a)); }},
    {"QV_Write_Sensor_Register_BIT_Func", Kind::Register, false,
     [](ArgSource &a) {
         const unsigned short r = reg(a);
         const unsigned short bits = reg(a);
         return QV_Write_Sensor_Register_BIT_Func(r, bits, reg(a));
     }},
    {"QV_Read_SensorTMP_4A_4F_Func", Kind::Register, false,
     [](ArgSource &) {
         IspTMPInfo info{};
         return QV_Read_SensorTMP_4A_4F_Func(&info);
     }},
    {"QV_ISP_GetCurSensorGain", Kind::Getter, false,
     [](ArgSource &) {
         double x = 0, db = 0;
         return QV_ISP_GetCurSensorGain(&x, &db);
     }},
    {"QV_ISP_GetCurIspGain", Kind::Getter, false,
     [](ArgSource &) {
         double x = 0, db = 0;
         return QV_ISP_GetCurIspGain(&x, &db);
     }},
    {"QV_ISP_GetCurTotalGain", Kind::Getter, false,
     [](ArgSource &) {
         double x = 0, db = 0;
         return QV_ISP_GetCurTotalGain(&x, &db);
     }},
    {"FHEX_SetIspParamByMask", Kind::ParamMemory, false,
     [](ArgSource &a) {
         // Mostly offsets inside the parameter memory, sometimes far outside it.
         const std::uint32_t pick = a.next();
         const unsigned offset = (pick & 0xf) == 0 ? a.next() : (pick >> 4) % sim::kParamMemSize;
         const unsigned data = a.next();
         return FHEX_SetIspParamByMask(offset, data, a.next());
     }},
    {"FHEX_UpdateSensorInttMax", Kind::ParamMemory, false,
     [](ArgSource &) { return FHEX_UpdateSensorInttMax(); }},

    // ---- Picture ----
    {"QV_ISP_SetBrightAttr", Kind::Setter, true,
     [](ArgSource &a) { return QV_ISP_SetBrightAttr(level(a)); }},
    {"QV_ISP_SetContrastAttr", Kind::Setter, true,
     [](ArgSource &a) { return QV_ISP_SetContrastAttr(level(a)); }},
    {"QV_ISP_SetSaturationAttr", Kind::Setter, true,
     [](ArgSource &a) { return QV_ISP_SetSaturationAttr(level(a)); }},
    {"QV_ISP_SetSharpnessAttr", Kind::Setter, true,
     [](ArgSource &a) { return QV_ISP_SetSharpnessAttr(level(a)); }},
    {"QV_Isp_GetBrightness", Kind::Getter, false,
     [](ArgSource &) {
         unsigned v = 0;
         return QV_Isp_GetBrightness(&v);
     }},
    {"QV_Isp_GetContrast", Kind::Getter, false,
     [](ArgSource &) {
         unsigned mode = 0, v = 0;
         return QV_Isp_GetContrast(&mode, &v);
     }},
    {"QV_Isp_GetSaturation", Kind::Getter, false,
     [](ArgSource &) {
         unsigned mode = 0, v = 0;
         return QV_Isp_GetSaturation(&mode, &v);
     }},
    {"QV_Isp_GetSharpeness", Kind::Getter, false,
     [](ArgSource &) {
         unsigned mode = 0, v = 0;
         return QV_Isp_GetSharpeness(&mode, &v);
     }},

    // ---- Exposure, backlight, defog, flicker ----
    {"QV_ISP_SetExposureAttr", Kind::Setter, true,
     [](ArgSource &a) {
         ExposureAttr attr{};
         return QV_ISP_SetExposureAttr(record(a, kExposure, attr));
     }},
    {"QV_ISP_GetExposureAttr", Kind::Getter, false,
     [](ArgSource &) {
         unsigned char out[12] = {};
         return QV_ISP_GetExposureAttr(out);
     }},
    {"QV_ISP_SetBLCAttr", Kind::Setter, true,
     [](ArgSource &a) {
         BLCAttr attr{};
         return QV_ISP_SetBLCAttr(record(a, kBacklight, attr));
     }},
    {"QV_ISP_GetBLCAttr", Kind::Getter, false,
     [](ArgSource &) {
         unsigned mode = 0;
         return QV_ISP_GetBLCAttr(&mode);
     }},
    {"AdjIspLumaref", Kind::Setter, false, [](ArgSource &) { return AdjIspLumaref(); }},
    {"QV_ISP_SetDefogAttr", Kind::Setter, true,
     [](ArgSource &a) {
         DefogAttr attr{};
         return QV_ISP_SetDefogAttr(record(a, kDefog, attr));
     }},
    {"QV_ISP_SetFlickerAttr", Kind::Setter, true,
     [](ArgSource &) { return QV_ISP_SetFlickerAttr(); }},

    // ---- White balance, wide dynamic range ----
    {"QV_ISP_SetWBAttr", Kind::Setter, true,
     [](ArgSource &a) {
         WBAttr attr{};
         return QV_ISP_SetWBAttr(record(a, kWhiteBalance, attr));
     }},
    {"QV_ISP_SetAutoWBctrl", Kind::Setter, true,
     [](ArgSource &) { return QV_ISP_SetAutoWBctrl(); }},
    {"QV_ISP_GetWBAttr", Kind::Getter, false,
     [](ArgSource &) {
         WBReport report{};
         return QV_ISP_GetWBAttr(&report);
     }},
    {"QV_ISP_SetWDRAttr", Kind::Setter, true,
     [](ArgSource &a) {
         WDRAttr attr{};
         return QV_ISP_SetWDRAttr(record(a, kWdr, attr));
     }},

    // ---- Noise reduction ----
    {"QV_ISP_SetDNRAttr", Kind::Setter, true,
     [](ArgSource &a) {
         DNRAttr attr{};
         return QV_ISP_SetDNRAttr(record(a, kDnr, attr));
     }},
    {"QV_ISP_Get3DCtrl", Kind::Getter, false,
     [](ArgSource &) {
         unsigned char strength = 0;
         return QV_ISP_Get3DCtrl(&strength);
     }},
    {"QV_ISP_SetDynamicDNRAttr", Kind::Setter, false,
     [](ArgSource &a) {
         // Mostly levels around the valid 0..9, sometimes any word.
         const std::uint32_t pick = a.next();
         const int level = (pick & 0xf) == 0 ? value(a) : static_cast<int>((pick >> 4) % 12) - 1;
         return QV_ISP_SetDynamicDNRAttr(level, static_cast<int>(a.next() % 3));
     }},

    // ---- Local time ----
    {"QV_ISP_GetSysTime", Kind::Getter, false,
     [](ArgSource &) {
         IspSysTime time{};
         return QV_ISP_GetSysTime(&time);
     }},

    // ---- Configuration record, the host's table, orientation ----
    {"QV_ISP_GetConfig", Kind::Getter, false,
     [](ArgSource &) {
         ImageConfig cfg{};
         return QV_ISP_GetConfig(&cfg) == &cfg ? 0 : -1;
     }},
    table_operation<get_config>("get_config", false),
    table_operation<set_exposure>("set_exposure", true),
    table_operation<set_awb>("set_awb", true),
    table_operation<set_wdr>("set_wdr", true),
    table_operation<set_blc>("set_blc", true),
    table_operation<set_flcker>("set_flcker", false),
    table_operation<set_dnr>("set_dnr", true),
    table_operation<set_iris>("set_iris", false),
    table_operation<set_defog>("set_defog", false),
    table_operation<set_sharpness>("set_sharpness", true),
    table_operation<set_brightness>("set_brightness", true),
    table_operation<set_Contrast>("set_Contrast", true),
    table_operation<set_Saturation>("set_Saturation", true),
    table_operation<QV_SyncImageParam>("QV_SyncImageParam", true),
    {"QV_SetVideoInversion", Kind::HostTable, true,
     [](ArgSource &) { return QV_SetVideoInversion(); }, true},
};

}  // namespace

std::span<const Operation> operations() { return kOperations; }

}  // namespace ispctl::operations
