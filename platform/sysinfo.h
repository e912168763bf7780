/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026 The ispctl authors */
/* The host's configuration record SysInfo: the byte offsets the module reads, and how it reads them.
 * The host owns the record and may change it at any time, so every field is read once per use,
 * with a relaxed atomic load, and never written.
 *
 * Plain C for the host: ISPCTL_SYSINFO_* are the offsets from the start of the record, and
 * IspctlSysInfoFields is a view of its first ISPCTL_SYSINFO_MIN_SIZE bytes with every field the
 * module reads at its offset (checked below on every ABI the header is compiled for). The record
 * itself may be larger; the rest of it is the host's. The two 16-bit fields are little-endian. */
#ifndef ISPCTL_PLATFORM_SYSINFO_H
#define ISPCTL_PLATFORM_SYSINFO_H

#include <stdint.h>

#include "ispctl/export.h"

#define ISPCTL_SYSINFO_BRIGHTNESS 1300
#define ISPCTL_SYSINFO_CONTRAST 1301
#define ISPCTL_SYSINFO_SATURATION 1302
#define ISPCTL_SYSINFO_SHARPNESS 1303
#define ISPCTL_SYSINFO_EXPOSURE_GAIN 1305
#define ISPCTL_SYSINFO_WHITE_BALANCE_MODE 1307
#define ISPCTL_SYSINFO_WHITE_BALANCE_R 1308
#define ISPCTL_SYSINFO_WHITE_BALANCE_G 1309
#define ISPCTL_SYSINFO_WHITE_BALANCE_B 1310
#define ISPCTL_SYSINFO_BACKLIGHT_CONTROL 1311
#define ISPCTL_SYSINFO_BACKLIGHT_LEVEL 1312
#define ISPCTL_SYSINFO_IMAGE_SOURCE 1313 /* lan_config.imagesource: 1 selects 25 fps */
#define ISPCTL_SYSINFO_WATCHED_BYTE 1316 /* only compared with its previous value */
#define ISPCTL_SYSINFO_ELECTRONIC_SHUTTER 1319
#define ISPCTL_SYSINFO_EXPOSURE_MODE 1320
#define ISPCTL_SYSINFO_WDR_ENABLE 1322
#define ISPCTL_SYSINFO_WDR_LEVEL 1323
#define ISPCTL_SYSINFO_DNR_MODE 1324
#define ISPCTL_SYSINFO_DNR_2D_STRENGTH 1325
#define ISPCTL_SYSINFO_DNR_3D_STRENGTH 1326
#define ISPCTL_SYSINFO_CONFIG_BYTE0 1327 /* 1327..1329, copied but not applied */
#define ISPCTL_SYSINFO_MIRROR 1367       /* lan_config.mirror: orientation code 0..3 */
#define ISPCTL_SYSINFO_VIDEO_WIDTH 3472  /* 16-bit little-endian */
#define ISPCTL_SYSINFO_VIDEO_HEIGHT 3474 /* 16-bit little-endian */

/* The smallest record that holds every field above. */
#define ISPCTL_SYSINFO_MIN_SIZE (ISPCTL_SYSINFO_VIDEO_HEIGHT + 2)

#ifdef __cplusplus
extern "C" {
#endif

/* The fields the module reads, at their offsets; reservedN is the host's, from byte N. */
typedef struct IspctlSysInfoFields {
    uint8_t reserved0[1300];
    uint8_t brightness;
    uint8_t contrast;
    uint8_t saturation;
    uint8_t sharpness;
    uint8_t reserved1304[1];
    uint8_t exposure_gain;
    uint8_t reserved1306[1];
    uint8_t white_balance_mode;
    uint8_t white_balance_r;
    uint8_t white_balance_g;
    uint8_t white_balance_b;
    uint8_t backlight_control;
    uint8_t backlight_level;
    uint8_t image_source;
    uint8_t reserved1314[2];
    uint8_t watched_byte;
    uint8_t reserved1317[2];
    uint8_t electronic_shutter;
    uint8_t exposure_mode;
    uint8_t reserved1321[1];
    uint8_t wdr_enable;
    uint8_t wdr_level;
    uint8_t dnr_mode;
    uint8_t dnr_2d_strength;
    uint8_t dnr_3d_strength;
    uint8_t config_bytes[3];
    uint8_t reserved1330[37];
    uint8_t mirror;
    uint8_t reserved1368[2104];
    uint16_t video_width; /* little-endian on the wire: on a big-endian host write the bytes */
    uint16_t video_height;
} IspctlSysInfoFields;

#ifdef __cplusplus
}  // extern "C"
#endif

ISPCTL_CHECK_SIZE(IspctlSysInfoFields, ISPCTL_SYSINFO_MIN_SIZE);
ISPCTL_CHECK_OFFSET(IspctlSysInfoFields, brightness, ISPCTL_SYSINFO_BRIGHTNESS);
ISPCTL_CHECK_OFFSET(IspctlSysInfoFields, contrast, ISPCTL_SYSINFO_CONTRAST);
ISPCTL_CHECK_OFFSET(IspctlSysInfoFields, saturation, ISPCTL_SYSINFO_SATURATION);
ISPCTL_CHECK_OFFSET(IspctlSysInfoFields, sharpness, ISPCTL_SYSINFO_SHARPNESS);
ISPCTL_CHECK_OFFSET(IspctlSysInfoFields, exposure_gain, ISPCTL_SYSINFO_EXPOSURE_GAIN);
ISPCTL_CHECK_OFFSET(IspctlSysInfoFields, white_balance_mode, ISPCTL_SYSINFO_WHITE_BALANCE_MODE);
ISPCTL_CHECK_OFFSET(IspctlSysInfoFields, white_balance_r, ISPCTL_SYSINFO_WHITE_BALANCE_R);
ISPCTL_CHECK_OFFSET(IspctlSysInfoFields, white_balance_g, ISPCTL_SYSINFO_WHITE_BALANCE_G);
ISPCTL_CHECK_OFFSET(IspctlSysInfoFields, white_balance_b, ISPCTL_SYSINFO_WHITE_BALANCE_B);
ISPCTL_CHECK_OFFSET(IspctlSysInfoFields, backlight_control, ISPCTL_SYSINFO_BACKLIGHT_CONTROL);
ISPCTL_CHECK_OFFSET(IspctlSysInfoFields, backlight_level, ISPCTL_SYSINFO_BACKLIGHT_LEVEL);
ISPCTL_CHECK_OFFSET(IspctlSysInfoFields, image_source, ISPCTL_SYSINFO_IMAGE_SOURCE);
ISPCTL_CHECK_OFFSET(IspctlSysInfoFields, watched_byte, ISPCTL_SYSINFO_WATCHED_BYTE);
ISPCTL_CHECK_OFFSET(IspctlSysInfoFields, electronic_shutter, ISPCTL_SYSINFO_ELECTRONIC_SHUTTER);
ISPCTL_CHECK_OFFSET(IspctlSysInfoFields, exposure_mode, ISPCTL_SYSINFO_EXPOSURE_MODE);
ISPCTL_CHECK_OFFSET(IspctlSysInfoFields, wdr_enable, ISPCTL_SYSINFO_WDR_ENABLE);
ISPCTL_CHECK_OFFSET(IspctlSysInfoFields, wdr_level, ISPCTL_SYSINFO_WDR_LEVEL);
ISPCTL_CHECK_OFFSET(IspctlSysInfoFields, dnr_mode, ISPCTL_SYSINFO_DNR_MODE);
ISPCTL_CHECK_OFFSET(IspctlSysInfoFields, dnr_2d_strength, ISPCTL_SYSINFO_DNR_2D_STRENGTH);
ISPCTL_CHECK_OFFSET(IspctlSysInfoFields, dnr_3d_strength, ISPCTL_SYSINFO_DNR_3D_STRENGTH);
ISPCTL_CHECK_OFFSET(IspctlSysInfoFields, config_bytes, ISPCTL_SYSINFO_CONFIG_BYTE0);
ISPCTL_CHECK_OFFSET(IspctlSysInfoFields, mirror, ISPCTL_SYSINFO_MIRROR);
ISPCTL_CHECK_OFFSET(IspctlSysInfoFields, video_width, ISPCTL_SYSINFO_VIDEO_WIDTH);
ISPCTL_CHECK_OFFSET(IspctlSysInfoFields, video_height, ISPCTL_SYSINFO_VIDEO_HEIGHT);

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>

namespace ispctl::sysinfo {

inline constexpr std::size_t kBrightness = ISPCTL_SYSINFO_BRIGHTNESS;
inline constexpr std::size_t kContrast = ISPCTL_SYSINFO_CONTRAST;
inline constexpr std::size_t kSaturation = ISPCTL_SYSINFO_SATURATION;
inline constexpr std::size_t kSharpness = ISPCTL_SYSINFO_SHARPNESS;
inline constexpr std::size_t kExposureGain = ISPCTL_SYSINFO_EXPOSURE_GAIN;
inline constexpr std::size_t kWhiteBalanceMode = ISPCTL_SYSINFO_WHITE_BALANCE_MODE;
inline constexpr std::size_t kWhiteBalanceR = ISPCTL_SYSINFO_WHITE_BALANCE_R;
inline constexpr std::size_t kWhiteBalanceG = ISPCTL_SYSINFO_WHITE_BALANCE_G;
inline constexpr std::size_t kWhiteBalanceB = ISPCTL_SYSINFO_WHITE_BALANCE_B;
inline constexpr std::size_t kBacklightControl = ISPCTL_SYSINFO_BACKLIGHT_CONTROL;
inline constexpr std::size_t kBacklightLevel = ISPCTL_SYSINFO_BACKLIGHT_LEVEL;
inline constexpr std::size_t kImageSource = ISPCTL_SYSINFO_IMAGE_SOURCE;
inline constexpr std::size_t kWatchedByte = ISPCTL_SYSINFO_WATCHED_BYTE;
inline constexpr std::size_t kElectronicShutter = ISPCTL_SYSINFO_ELECTRONIC_SHUTTER;
inline constexpr std::size_t kExposureMode = ISPCTL_SYSINFO_EXPOSURE_MODE;
inline constexpr std::size_t kWdrEnable = ISPCTL_SYSINFO_WDR_ENABLE;
inline constexpr std::size_t kWdrLevel = ISPCTL_SYSINFO_WDR_LEVEL;
inline constexpr std::size_t kDnrMode = ISPCTL_SYSINFO_DNR_MODE;
inline constexpr std::size_t kDnr2DStrength = ISPCTL_SYSINFO_DNR_2D_STRENGTH;
inline constexpr std::size_t kDnr3DStrength = ISPCTL_SYSINFO_DNR_3D_STRENGTH;
inline constexpr std::size_t kConfigByte0 = ISPCTL_SYSINFO_CONFIG_BYTE0;
inline constexpr std::size_t kMirror = ISPCTL_SYSINFO_MIRROR;
inline constexpr std::size_t kVideoWidth = ISPCTL_SYSINFO_VIDEO_WIDTH;
inline constexpr std::size_t kVideoHeight = ISPCTL_SYSINFO_VIDEO_HEIGHT;
inline constexpr std::size_t kMinSize = ISPCTL_SYSINFO_MIN_SIZE;

inline std::uint8_t u8(const void *record, std::size_t offset) {
    const auto *byte = static_cast<const std::uint8_t *>(record) + offset;
    return __atomic_load_n(byte, __ATOMIC_RELAXED);
}

inline std::uint16_t u16le(const void *record, std::size_t offset) {
    return static_cast<std::uint16_t>(u8(record, offset) | (u8(record, offset + 1) << 8));
}

}  // namespace ispctl::sysinfo
#endif

#endif
