// The host's configuration record SysInfo: the byte offsets the module reads, and how it reads them.
// The host owns the record and may change it at any time, so every field is read once per use,
// with a relaxed atomic load, and never written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ispctl::sysinfo {

inline constexpr std::size_t kBrightness = 1300;
inline constexpr std::size_t kContrast = 1301;
inline constexpr std::size_t kSaturation = 1302;
inline constexpr std::size_t kSharpness = 1303;
inline constexpr std::size_t kExposureGain = 1305;
inline constexpr std::size_t kWhiteBalanceMode = 1307;
inline constexpr std::size_t kWhiteBalanceR = 1308;
inline constexpr std::size_t kWhiteBalanceG = 1309;
inline constexpr std::size_t kWhiteBalanceB = 1310;
inline constexpr std::size_t kBacklightControl = 1311;
inline constexpr std::size_t kBacklightLevel = 1312;
inline constexpr std::size_t kImageSource = 1313;  // lan_config.imagesource: 1 selects 25 fps
inline constexpr std::size_t kWatchedByte = 1316;  // only compared with its previous value
inline constexpr std::size_t kElectronicShutter = 1319;
inline constexpr std::size_t kExposureMode = 1320;
inline constexpr std::size_t kWdrEnable = 1322;
inline constexpr std::size_t kWdrLevel = 1323;
inline constexpr std::size_t kDnrMode = 1324;
inline constexpr std::size_t kDnr2DStrength = 1325;
inline constexpr std::size_t kDnr3DStrength = 1326;
inline constexpr std::size_t kConfigByte0 = 1327;  // 1327..1329, copied but not applied
inline constexpr std::size_t kMirror = 1367;       // lan_config.mirror: orientation code 0..3
inline constexpr std::size_t kVideoWidth = 3472;   // 16-bit little-endian
inline constexpr std::size_t kVideoHeight = 3474;  // 16-bit little-endian

// The smallest record that holds every field above.
inline constexpr std::size_t kMinSize = kVideoHeight + 2;

inline std::uint8_t u8(const void *record, std::size_t offset) {
    const auto *byte = static_cast<const std::uint8_t *>(record) + offset;
    return __atomic_load_n(byte, __ATOMIC_RELAXED);
}

inline std::uint16_t u16le(const void *record, std::size_t offset) {
    return static_cast<std::uint16_t>(u8(record, offset) | (u8(record, offset + 1) << 8));
}

}  // namespace ispctl::sysinfo
