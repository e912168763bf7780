/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026 The ispctl authors */
/* Records that cross the module's exported interface. Their layout is fixed to the byte and
 * checked at compile time; the 32-bit ARM target is the reference, and records that hold
 * pointers are laid out in pointer-sized words so that x86-64 keeps the same word positions. */
#ifndef ISPCTL_RECORDS_H
#define ISPCTL_RECORDS_H

#include <stdint.h>

#include "ispctl/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Attribute records taken by the setters (sub-records of ImageConfig) ---- */

typedef struct ExposureAttr {
    uint32_t ExposureMode;      /* 0 automatic exposure, any other value manual */
    uint32_t gain;              /* manual gain 0..255 */
    uint32_t ElectronicShutter; /* shutter code 0..16 */
} ExposureAttr;
ISPCTL_CHECK_SIZE(ExposureAttr, 12);
ISPCTL_CHECK_OFFSET(ExposureAttr, gain, 4);
ISPCTL_CHECK_OFFSET(ExposureAttr, ElectronicShutter, 8);

typedef struct WBAttr {
    uint32_t nWhiteBalance; /* 0 automatic, 1 manual, 2..5 sensor presets 0..3 */
    uint8_t R;
    uint8_t G;
    uint8_t B;
    uint8_t reserved7;
} WBAttr;
ISPCTL_CHECK_SIZE(WBAttr, 8);
ISPCTL_CHECK_OFFSET(WBAttr, R, 4);
ISPCTL_CHECK_OFFSET(WBAttr, G, 5);
ISPCTL_CHECK_OFFSET(WBAttr, B, 6);

typedef struct BLCAttr {
    uint8_t nBacklightControl; /* 0 off, other on */
    uint8_t nBackLight;        /* level 0..2 */
} BLCAttr;
ISPCTL_CHECK_SIZE(BLCAttr, 2);
ISPCTL_CHECK_OFFSET(BLCAttr, nBackLight, 1);

typedef struct WDRAttr {
    uint8_t WideDynamicEable; /* logged only */
    uint8_t WideDynamicLevel; /* 0 automatic, 1 off, 2..5 built-in curves */
} WDRAttr;
ISPCTL_CHECK_SIZE(WDRAttr, 2);
ISPCTL_CHECK_OFFSET(WDRAttr, WideDynamicLevel, 1);

typedef struct DNRAttr {
    uint8_t DNRModel;      /* 0..3 */
    uint8_t DNR2DStrength; /* 0..255 */
    uint8_t DNR3DStrength; /* 0..255 */
} DNRAttr;
ISPCTL_CHECK_SIZE(DNRAttr, 3);
ISPCTL_CHECK_OFFSET(DNRAttr, DNR2DStrength, 1);
ISPCTL_CHECK_OFFSET(DNRAttr, DNR3DStrength, 2);

typedef struct DefogAttr {
    uint8_t DefogEnable;
    uint8_t DefogMode;
    uint8_t DefogStrength;
} DefogAttr;
ISPCTL_CHECK_SIZE(DefogAttr, 3);
ISPCTL_CHECK_OFFSET(DefogAttr, DefogMode, 1);
ISPCTL_CHECK_OFFSET(DefogAttr, DefogStrength, 2);

/* ---- The picture configuration, built from the host's SysInfo ---- */

typedef struct ImageConfig {
    uint8_t reserved0[8];
    ExposureAttr stExposureAttr; /* SysInfo 1320, 1305, 1319 */
    WBAttr stWBAttr;             /* mode 0/1 from SysInfo 1307; R, G, B from 1308..1310 */
    uint8_t reserved28[28];
    BLCAttr stBLCAttr;   /* SysInfo 1311, 1312 */
    WDRAttr stWDRAttr;   /* SysInfo 1322, 1323 */
    uint8_t imagesource; /* SysInfo 1313; not applied by the module */
    uint8_t reserved61[2];
    uint8_t u8ConfigByte[3]; /* SysInfo 1327..1329; copied, not applied */
    DNRAttr stDNRAttr;       /* SysInfo 1324..1326 */
    uint8_t reserved69[3];
    uint32_t nSharpness;  /* SysInfo 1303 */
    uint32_t nBrightness; /* SysInfo 1300 */
    uint32_t nContrast;   /* SysInfo 1301 */
    uint32_t nSaturation; /* SysInfo 1302 */
} ImageConfig;
ISPCTL_CHECK_SIZE(ImageConfig, 88);
ISPCTL_CHECK_OFFSET(ImageConfig, stExposureAttr, 8);
ISPCTL_CHECK_OFFSET(ImageConfig, stWBAttr, 20);
ISPCTL_CHECK_OFFSET(ImageConfig, reserved28, 28);
ISPCTL_CHECK_OFFSET(ImageConfig, stBLCAttr, 56);
ISPCTL_CHECK_OFFSET(ImageConfig, stWDRAttr, 58);
ISPCTL_CHECK_OFFSET(ImageConfig, imagesource, 60);
ISPCTL_CHECK_OFFSET(ImageConfig, reserved61, 61);
ISPCTL_CHECK_OFFSET(ImageConfig, u8ConfigByte, 63);
ISPCTL_CHECK_OFFSET(ImageConfig, stDNRAttr, 66);
ISPCTL_CHECK_OFFSET(ImageConfig, reserved69, 69);
ISPCTL_CHECK_OFFSET(ImageConfig, nSharpness, 72);
ISPCTL_CHECK_OFFSET(ImageConfig, nBrightness, 76);
ISPCTL_CHECK_OFFSET(ImageConfig, nContrast, 80);
ISPCTL_CHECK_OFFSET(ImageConfig, nSaturation, 84);

/* ---- The host's device operations table: 17 operations, in this slot order ---- */

typedef int (*IspOperation)(void);

typedef struct IspDev {
    IspOperation Init;              /* slot 0:  QV_ISP_Init */
    IspOperation Exit;              /* slot 1:  QV_ISP_Exit */
    IspOperation SetVideoInversion; /* slot 2:  QV_SetVideoInversion */
    IspOperation Start;             /* slot 3:  QV_ISP_Start */
    IspOperation set_exposure;      /* slot 4 */
    IspOperation set_awb;           /* slot 5 */
    IspOperation set_wdr;           /* slot 6 */
    IspOperation set_blc;           /* slot 7 */
    IspOperation set_flcker;        /* slot 8 */
    IspOperation set_dnr;           /* slot 9 */
    IspOperation set_iris;          /* slot 10 */
    IspOperation set_defog;         /* slot 11 */
    IspOperation set_sharpness;     /* slot 12 */
    IspOperation set_brightness;    /* slot 13 */
    IspOperation set_Contrast;      /* slot 14 */
    IspOperation set_Saturation;    /* slot 15 */
    IspOperation get_config;        /* slot 16 */
} IspDev;
ISPCTL_CHECK_SIZE(IspDev, 17 * ISPCTL_WORD);
ISPCTL_CHECK_OFFSET(IspDev, Start, 3 * ISPCTL_WORD);
ISPCTL_CHECK_OFFSET(IspDev, set_exposure, 4 * ISPCTL_WORD);
ISPCTL_CHECK_OFFSET(IspDev, set_sharpness, 12 * ISPCTL_WORD);
ISPCTL_CHECK_OFFSET(IspDev, set_brightness, 13 * ISPCTL_WORD);
ISPCTL_CHECK_OFFSET(IspDev, set_Saturation, 15 * ISPCTL_WORD);
ISPCTL_CHECK_OFFSET(IspDev, get_config, 16 * ISPCTL_WORD);

/* ---- Sensor registers 0x4A..0x4F; u32BLC_4C is the temperature indication ---- */

typedef struct IspTMPInfo {
    uint32_t u32BLC_4A;
    uint32_t u32BLC_4B;
    uint32_t u32BLC_4C;
    uint32_t u32BLC_4D;
    uint32_t u32BLC_4E;
    uint32_t u32BLC_4F;
} IspTMPInfo;
ISPCTL_CHECK_SIZE(IspTMPInfo, 24);
ISPCTL_CHECK_OFFSET(IspTMPInfo, u32BLC_4B, 4);
ISPCTL_CHECK_OFFSET(IspTMPInfo, u32BLC_4C, 8);
ISPCTL_CHECK_OFFSET(IspTMPInfo, u32BLC_4D, 12);
ISPCTL_CHECK_OFFSET(IspTMPInfo, u32BLC_4E, 16);
ISPCTL_CHECK_OFFSET(IspTMPInfo, u32BLC_4F, 20);

/* ---- Local time, seven unsigned bytes ---- */

typedef struct IspSysTime {
    uint8_t u8Year;    /* years since 1900, low 8 bits */
    uint8_t u8Month;   /* 1..12 */
    uint8_t u8Day;     /* 1..31 */
    uint8_t u8WeekDay; /* 0..6, 0 = Sunday */
    uint8_t u8Hour;    /* 0..23 */
    uint8_t u8Minute;  /* 0..59 */
    uint8_t u8Second;  /* 0..59 */
} IspSysTime;
ISPCTL_CHECK_SIZE(IspSysTime, 7);
ISPCTL_CHECK_OFFSET(IspSysTime, u8WeekDay, 3);
ISPCTL_CHECK_OFFSET(IspSysTime, u8Second, 6);

/* ---- White-balance report ---- */

typedef struct WBReport {
    uint32_t nWhiteBalance; /* 0 while the engine runs automatically, else as the caller set it */
    uint32_t R;
    uint32_t G;
    uint32_t B;
} WBReport;
ISPCTL_CHECK_SIZE(WBReport, 16);
ISPCTL_CHECK_OFFSET(WBReport, R, 4);
ISPCTL_CHECK_OFFSET(WBReport, G, 8);
ISPCTL_CHECK_OFFSET(WBReport, B, 12);

/* ---- The sensor descriptor handed to the SDK: nine pointer-sized words ----
 * The driver entries other than GetSensorAwbGain are never called by the module;
 * only their addresses are stored, so their type here is a generic one. */

typedef void (*SensorEntry)(void);

typedef struct SensorInfo {
    const char *name;
    uintptr_t reserved[3]; /* always zero */
    SensorEntry Sensor_Create;
    SensorEntry GetMirrorFlipBayerFormat;
    void *(*GetSensorAwbGain)(int preset);
    SensorEntry GetSensorLtmCurve;
    SensorEntry GetDefaultParam;
} SensorInfo;
ISPCTL_CHECK_SIZE(SensorInfo, 9 * ISPCTL_WORD);
ISPCTL_CHECK_OFFSET(SensorInfo, reserved, 1 * ISPCTL_WORD);
ISPCTL_CHECK_OFFSET(SensorInfo, Sensor_Create, 4 * ISPCTL_WORD);
ISPCTL_CHECK_OFFSET(SensorInfo, GetMirrorFlipBayerFormat, 5 * ISPCTL_WORD);
ISPCTL_CHECK_OFFSET(SensorInfo, GetSensorAwbGain, 6 * ISPCTL_WORD);
ISPCTL_CHECK_OFFSET(SensorInfo, GetSensorLtmCurve, 7 * ISPCTL_WORD);
ISPCTL_CHECK_OFFSET(SensorInfo, GetDefaultParam, 8 * ISPCTL_WORD);

#ifdef __cplusplus
}
#endif

#endif
