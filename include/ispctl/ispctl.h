/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026 The ispctl authors */
/* The ISP control module's exported operations and data: everything a host may call by name.
 * Every function returns 0 on success unless its comment says otherwise. */
#ifndef ISPCTL_ISPCTL_H
#define ISPCTL_ISPCTL_H

#include "ispctl/records.h"

/* ---- Operations table and configuration sync ---- */
ISPCTL_EXPORT IspDev *CreateIspDev(IspDev *dev);
ISPCTL_EXPORT int QV_SyncImageParam(void);

/* ---- Configuration record ---- */
ISPCTL_EXPORT ImageConfig *QV_ISP_GetConfig(ImageConfig *cfg);
ISPCTL_EXPORT int get_config(void);

/* ---- Bring-up and shutdown ---- */
ISPCTL_EXPORT int QV_ISP_Init(void);
ISPCTL_EXPORT int QV_ISP_Exit(void);
ISPCTL_EXPORT void get_isp_sensor_info(SensorInfo **infos, int *count);
ISPCTL_EXPORT int FHEX_SetIspParamByMask(unsigned offset, unsigned data, unsigned mask);
ISPCTL_EXPORT int FHEX_UpdateSensorInttMax(void);

/* ---- Settings watcher and video orientation ---- */
ISPCTL_EXPORT int QV_ISP_Start(void);
ISPCTL_EXPORT void *QV_ISP_Proc(void *unused);
ISPCTL_EXPORT int QV_ISP_SetVarParam(void);
ISPCTL_EXPORT int QV_SetVideoInversion(void);

/* ---- Picture ---- */
ISPCTL_EXPORT int FHAdvB_Isp_EffectValueReset(void);
ISPCTL_EXPORT int QV_ISP_SetBrightAttr(unsigned value);
ISPCTL_EXPORT int QV_ISP_SetContrastAttr(unsigned value);
ISPCTL_EXPORT int QV_ISP_SetSaturationAttr(unsigned value);
ISPCTL_EXPORT int QV_ISP_SetSharpnessAttr(unsigned value);
ISPCTL_EXPORT int QV_Isp_GetBrightness(unsigned *value);
ISPCTL_EXPORT int QV_Isp_GetContrast(unsigned *mode, unsigned *value);
ISPCTL_EXPORT int QV_Isp_GetSaturation(unsigned *mode, unsigned *value);
ISPCTL_EXPORT int QV_Isp_GetSharpeness(unsigned *mode, unsigned *value);

/* ---- Exposure ---- */
ISPCTL_EXPORT int QV_ISP_SetExposureAttr(const ExposureAttr *attr);
ISPCTL_EXPORT int QV_ISP_GetExposureAttr(void *out); /* copies 12 bytes */
ISPCTL_EXPORT int QV_ISP_SetBLCAttr(const BLCAttr *attr);
ISPCTL_EXPORT int QV_ISP_GetBLCAttr(unsigned *ctrlMode);
ISPCTL_EXPORT int AdjIspLumaref(void);
ISPCTL_EXPORT int QV_ISP_GetCurSensorGain(double *xGain, double *dbGain);
ISPCTL_EXPORT int QV_ISP_GetCurIspGain(double *xGain, double *dbGain);
ISPCTL_EXPORT int QV_ISP_GetCurTotalGain(double *xGain, double *dbGain);
ISPCTL_EXPORT int QV_ISP_SetDefogAttr(const DefogAttr *attr);
ISPCTL_EXPORT int QV_ISP_SetFlickerAttr(void);

/* ---- Colour and tone ---- */
ISPCTL_EXPORT int QV_ISP_SetWBAttr(const WBAttr *attr);
ISPCTL_EXPORT int QV_ISP_SetAutoWBctrl(void);
ISPCTL_EXPORT int QV_ISP_GetWBAttr(WBReport *report);
ISPCTL_EXPORT int QV_ISP_SetWDRAttr(const WDRAttr *attr);

/* ---- Noise reduction ---- */
ISPCTL_EXPORT int QV_ISP_SetDNRAttr(const DNRAttr *attr);
ISPCTL_EXPORT int QV_ISP_Get3DCtrl(unsigned char *strength);
ISPCTL_EXPORT int QV_ISP_SetDynamicDNRAttr(int level, int dayNight);

/* ---- Sensor registers and local time ---- */
ISPCTL_EXPORT int QV_Write_Sensor_Register_Func(unsigned short reg, int value);
ISPCTL_EXPORT int QV_Write_SensorBlackPointFunc(int value);
ISPCTL_EXPORT int QV_Write_Sensor_Register_0X85_Func(int value);
ISPCTL_EXPORT int QV_Read_Sensor_Register_Func(unsigned short reg);
ISPCTL_EXPORT int QV_Write_Sensor_Register_BIT_Func(unsigned short reg, unsigned short bits,
                                                    unsigned short mask);
ISPCTL_EXPORT int QV_Read_SensorTMP_4A_4F_Func(IspTMPInfo *info);
ISPCTL_EXPORT int QV_ISP_GetSysTime(IspSysTime *time);

/* ---- Set operations of the table (slots 4..16) ---- */
ISPCTL_EXPORT int set_exposure(void);
ISPCTL_EXPORT int set_awb(void);
ISPCTL_EXPORT int set_wdr(void);
ISPCTL_EXPORT int set_blc(void);
ISPCTL_EXPORT int set_flcker(void);
ISPCTL_EXPORT int set_dnr(void);
ISPCTL_EXPORT int set_iris(void);
ISPCTL_EXPORT int set_defog(void);
ISPCTL_EXPORT int set_sharpness(void);
ISPCTL_EXPORT int set_brightness(void);
ISPCTL_EXPORT int set_Contrast(void);
ISPCTL_EXPORT int set_Saturation(void);

/* ---- Exported data ---- */
ISPCTL_EXPORT_DATA int g_isp_format;          /* sensor format chosen at bring-up */
ISPCTL_EXPORT_DATA int g_ispSensorFrameRate;  /* frames per second chosen with it */
ISPCTL_EXPORT_DATA unsigned g_sensor;         /* for the host; the module never touches it */
ISPCTL_EXPORT_DATA SensorInfo g_sensor_infos; /* the sensor descriptor */
ISPCTL_EXPORT_DATA unsigned short sLtmMapping00[256];
ISPCTL_EXPORT_DATA unsigned short sLtmMapping01[256];
ISPCTL_EXPORT_DATA unsigned short sLtmMapping02[256];
ISPCTL_EXPORT_DATA unsigned short sLtmMapping03[256];
ISPCTL_EXPORT_DATA unsigned short sLtmMapping04[256];

#endif
