// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The ispctl authors
// The SoC vendor's ISP and video-processing SDK as the module calls it, and the SDK's records.
// Only the fields the module uses are named; every other byte is a reserved array that the module
// passes back to the SDK exactly as read. Records whose full size the SDK owns are declared with a
// generous reserved tail so that an SDK writing more than we know of cannot overrun our buffer.
// Plain C, for hosts and SDK substitutes written in C or C++.
#ifndef ISPCTL_PLATFORM_ISP_SDK_H
#define ISPCTL_PLATFORM_ISP_SDK_H

#include <stdint.h>

#include "ispctl/records.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Sensor registration records ----

typedef struct SensorList {
    const SensorInfo *infos;
    int count;
} SensorList;
ISPCTL_CHECK_SIZE(SensorList, 2 * ISPCTL_WORD);
ISPCTL_CHECK_OFFSET(SensorList, count, ISPCTL_WORD);

// Filled by FHAdv_Isp_SensorInit, in the shape of the descriptor: word 0 points to the sensor's
// name, word 3 is what API_ISP_SensorRegCb registers. The other words are the SDK's.
typedef struct SensorRecord {
    const char *name;
    uintptr_t word1;
    uintptr_t word2;
    void *sensor;
    uintptr_t word4_8[5];
} SensorRecord;
ISPCTL_CHECK_SIZE(SensorRecord, 9 * ISPCTL_WORD);
ISPCTL_CHECK_OFFSET(SensorRecord, sensor, 3 * ISPCTL_WORD);

// ---- Video input ----

// API_ISP_GetViAttr, 24 bytes.
typedef struct IspViAttr {
    uint16_t u16FrameHeight;  // sensor frame height in lines
    uint8_t reserved2[10];
    uint16_t u16PicSize12;  // picture size field, mirrored by VPSS word 1
    uint16_t u16PicSize14;  // picture size field, mirrored by VPSS word 0
    uint8_t reserved16[8];
} IspViAttr;
ISPCTL_CHECK_SIZE(IspViAttr, 24);
ISPCTL_CHECK_OFFSET(IspViAttr, u16PicSize12, 12);
ISPCTL_CHECK_OFFSET(IspViAttr, u16PicSize14, 14);

// API_ISP_GetVIState, 28 bytes.
typedef struct ViState {
    uint8_t reserved0[20];
    uint32_t u32State;  // the word the run loop watches for change
    uint8_t reserved24[4];
} ViState;
ISPCTL_CHECK_SIZE(ViState, 28);
ISPCTL_CHECK_OFFSET(ViState, u32State, 20);

// FH_VPSS_GetViAttr / FH_VPSS_SetViAttr: two words.
typedef struct VpssViAttr {
    uint32_t u32Size0;  // corresponds to IspViAttr byte 14
    uint32_t u32Size1;  // corresponds to IspViAttr byte 12
} VpssViAttr;
ISPCTL_CHECK_SIZE(VpssViAttr, 8);

// ---- Exposure ----

// API_ISP_GetAeCfg, 52 bytes.
typedef struct AeCfg {
    uint8_t reserved0[12];
    uint8_t u08LumaRef;  // AE luma reference: the target the AE loop steers to
    uint8_t reserved13[3];
    uint16_t u16IspGainMax;     // 64 = 1x
    uint16_t u16SensorGainMax;  // 64 = 1x
    uint16_t u16InttMax;        // integration-time ceiling in lines
    uint8_t reserved22[3];
    uint8_t u08MeteringMode;  // 3 = backlight metering
    uint8_t u08MeteringLevel;
    uint8_t reserved27[25];
} AeCfg;
ISPCTL_CHECK_SIZE(AeCfg, 52);
ISPCTL_CHECK_OFFSET(AeCfg, u08LumaRef, 12);
ISPCTL_CHECK_OFFSET(AeCfg, u16IspGainMax, 16);
ISPCTL_CHECK_OFFSET(AeCfg, u16SensorGainMax, 18);
ISPCTL_CHECK_OFFSET(AeCfg, u16InttMax, 20);
ISPCTL_CHECK_OFFSET(AeCfg, u08MeteringMode, 25);
ISPCTL_CHECK_OFFSET(AeCfg, u08MeteringLevel, 26);

// API_ISP_GetAeInfo / API_ISP_SetAeInfo, 88 bytes; gains 64 = 1x.
typedef struct AeInfo {
    uint32_t u32Intt;  // integration time in lines
    uint32_t u32IspGain;
    uint32_t u32Word8;
    uint32_t u32SensorGain;
    uint32_t u32TotalGain;
    uint32_t reserved20[17];
} AeInfo;
ISPCTL_CHECK_SIZE(AeInfo, 88);
ISPCTL_CHECK_OFFSET(AeInfo, u32IspGain, 4);
ISPCTL_CHECK_OFFSET(AeInfo, u32Word8, 8);
ISPCTL_CHECK_OFFSET(AeInfo, u32SensorGain, 12);
ISPCTL_CHECK_OFFSET(AeInfo, u32TotalGain, 16);

// ---- White balance ----

// API_ISP_GetAwbCfg: only the first word is known; the SDK owns the size.
typedef struct AwbCfg {
    uint32_t u32Mode;  // 1 = the engine runs automatically
    uint8_t reserved4[1020];
} AwbCfg;
ISPCTL_CHECK_OFFSET(AwbCfg, reserved4, 4);

// ---- Picture ----

// API_ISP_GetContrastCfg / API_ISP_SetContrastCfg, 24 bytes.
typedef struct ContrastCfg {
    uint8_t reserved0[4];
    uint32_t u32Mode;  // 1 = the table drives contrast, else the manual value
    uint8_t u08Manual;
    uint8_t u08Byte9;  // set to 128 whenever table mode is selected
    uint8_t u08Table[12];
    uint8_t reserved22[2];
} ContrastCfg;
ISPCTL_CHECK_SIZE(ContrastCfg, 24);
ISPCTL_CHECK_OFFSET(ContrastCfg, u32Mode, 4);
ISPCTL_CHECK_OFFSET(ContrastCfg, u08Manual, 8);
ISPCTL_CHECK_OFFSET(ContrastCfg, u08Byte9, 9);
ISPCTL_CHECK_OFFSET(ContrastCfg, u08Table, 10);

// API_ISP_GetSaturation / API_ISP_SetSaturation, 20 bytes.
typedef struct SaturationCfg {
    uint32_t u32Mode;  // 1 = table, else the manual value
    uint8_t u08Manual;
    uint8_t reserved5[2];
    uint8_t u08Table[12];
    uint8_t reserved19[1];
} SaturationCfg;
ISPCTL_CHECK_SIZE(SaturationCfg, 20);
ISPCTL_CHECK_OFFSET(SaturationCfg, u08Manual, 4);
ISPCTL_CHECK_OFFSET(SaturationCfg, u08Table, 7);

// API_ISP_GetApcCfg / API_ISP_SetApcCfg (sharpening), 144 bytes.
typedef struct ApcCfg {
    uint8_t reserved0[32];
    uint32_t u32Mode;  // 1 = tables, else the manual value
    uint8_t u08Manual;
    uint8_t reserved37[35];
    uint8_t u08Table1[12];
    uint8_t u08Table2[12];
    uint8_t reserved96[48];
} ApcCfg;
ISPCTL_CHECK_SIZE(ApcCfg, 144);
ISPCTL_CHECK_OFFSET(ApcCfg, u32Mode, 32);
ISPCTL_CHECK_OFFSET(ApcCfg, u08Manual, 36);
ISPCTL_CHECK_OFFSET(ApcCfg, u08Table1, 72);
ISPCTL_CHECK_OFFSET(ApcCfg, u08Table2, 84);

// ---- Tone and noise ----

// API_ISP_GetLtmCfg / API_ISP_SetLtmCfg: the SDK owns the size.
typedef struct LtmCfg {
    uint32_t bLtmEn;
    uint32_t u32MappingMode;  // 2 = the curve below is the module's own
    uint16_t u16Mapping[256];
    uint8_t reserved520[12];
    uint32_t bLtmHwEn;
    uint8_t reserved536[1512];
} LtmCfg;
ISPCTL_CHECK_OFFSET(LtmCfg, u32MappingMode, 4);
ISPCTL_CHECK_OFFSET(LtmCfg, u16Mapping, 8);
ISPCTL_CHECK_OFFSET(LtmCfg, bLtmHwEn, 532);

// API_ISP_GetNR2DCfg / API_ISP_SetNR2DCfg: the SDK owns the size.
typedef struct Nr2dCfg {
    uint32_t bNR2DEn;
    uint32_t u32StrengthMode;  // 1 = the SDK's strength, 0 = u08Str
    uint8_t reserved8[3];
    uint8_t u08Str;  // 0..15
    uint8_t reserved12[1012];
} Nr2dCfg;
ISPCTL_CHECK_OFFSET(Nr2dCfg, u32StrengthMode, 4);
ISPCTL_CHECK_OFFSET(Nr2dCfg, u08Str, 11);

// API_ISP_GetNR3D / API_ISP_SetNR3D, 64 bytes.
typedef struct Nr3dCfg {
    uint32_t bNR3DEn;
    uint32_t u32StrengthMode;  // 1 = the SDK's strength, 0 = u08Str
    uint8_t reserved8[2];
    uint8_t u08Str;  // 0..255
    uint8_t reserved11[13];
    uint16_t u8MtStr;  // at most 0x7F
    uint8_t reserved26[38];
} Nr3dCfg;
ISPCTL_CHECK_SIZE(Nr3dCfg, 64);
ISPCTL_CHECK_OFFSET(Nr3dCfg, u32StrengthMode, 4);
ISPCTL_CHECK_OFFSET(Nr3dCfg, u08Str, 10);
ISPCTL_CHECK_OFFSET(Nr3dCfg, u8MtStr, 24);

// ---- Calls ----
// Each call says from which threads the module makes it: "host" (the host's calling threads, in
// Init, Exit and the operations), "run loop", "adaptive worker", "watcher". Calls marked "under
// the ISP lock" are made only while gIspMutex is held (through pipeline/locked_calls.h); every
// other call is made without it.

// Bring-up: host, in Init
int API_ISP_MemInit(unsigned width, unsigned height);
int API_ISP_EnableCircularErrStopFlow(void);
int API_ISP_GetBinAddr(uintptr_t *base, unsigned *size);  // the ISP parameter memory; also host
                                                          // threads in the masked write and the
                                                          // total-gain readout
int FHAdv_Isp_SensorInit(SensorList *list, SensorRecord *rec);  // negative = failure
int API_ISP_SensorRegCb(unsigned id, void *sensor);
int API_ISP_SensorInit(void);
int API_ISP_SetSensorFmt(unsigned format);
int API_ISP_Init(void);
int API_ISP_LoadIspParam(char *buffer);

// Running: run loop
int API_ISP_Run(void);                   // under the ISP lock; 0 = a good step
int API_ISP_GetVIState(ViState *state);  // under the ISP lock, right after the step
int API_ISP_CLEAN_CIRCLUAR_BUFF(void);   // under the ISP lock, inside the step
int API_ISP_DetectPicSize(void);         // non-zero = the picture size needs recovery
int API_ISP_Pause(void);
int API_ISP_Resume(void);
int API_ISP_KickStart(void);
int API_ISP_Exit(void);  // also host, in Exit
int FH_VPSS_Reset(void);
int FH_VPSS_GetViAttr(VpssViAttr *attr);
int FH_VPSS_SetViAttr(VpssViAttr *attr);
int API_ISP_GetViAttr(IspViAttr *attr);  // also host (exposure setter, integration-time patch)

// Exposure: host
int API_ISP_GetAeCfg(AeCfg *cfg);
int API_ISP_GetAeInfo(AeInfo *info);  // also the watcher and the adaptive worker
int API_ISP_SetAeInfo(AeInfo *info);
int API_ISP_AESendCmd(unsigned cmd, void *data);
int API_ISP_AEAlgEn(unsigned enable);
int API_ISP_SetSensorFrameRate(int value);

// White balance: host
int API_ISP_GetAwbCfg(AwbCfg *cfg);
int API_ISP_AWBSendCmd(unsigned cmd, void *data);

// Picture: host
int API_ISP_GetContrastCfg(ContrastCfg *cfg);
int API_ISP_SetContrastCfg(ContrastCfg *cfg);
int API_ISP_GetSaturation(SaturationCfg *cfg);
int API_ISP_SetSaturation(SaturationCfg *cfg);
int API_ISP_GetApcCfg(ApcCfg *cfg);
int API_ISP_SetApcCfg(ApcCfg *cfg);
int API_ISP_SetMirrorAndflip(unsigned mirror, unsigned flip);

// Tone and noise: host
int API_ISP_GetLtmCfg(LtmCfg *cfg);
int API_ISP_SetLtmCfg(LtmCfg *cfg);
int API_ISP_GetNR2DCfg(Nr2dCfg *cfg);
int API_ISP_SetNR2DCfg(Nr2dCfg *cfg);
int API_ISP_GetNR3D(Nr3dCfg *cfg);
int API_ISP_SetNR3D(Nr3dCfg *cfg);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif
