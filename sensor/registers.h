// Sensor register numbers the module uses.
#pragma once

namespace ispctl {

inline constexpr unsigned short kRegBlackPoint = 0x8C;
inline constexpr unsigned short kReg85 = 0x85;
// 0x4A..0x4F are read as one block; 0x4C is the temperature indication.
inline constexpr unsigned short kRegBlockFirst = 0x4A;
inline constexpr unsigned short kRegTemperature = 0x4C;

}  // namespace ispctl
