#pragma once
// Where the expert's failures and trace records come from.
#include <cstdint>

namespace kelvornsae {

inline constexpr uint32_t kComponent = 18;
inline constexpr uint32_t kFileExpert = 23;
inline constexpr uint32_t kFileModel = 7;
inline constexpr uint32_t kFileBinding = 15;
inline constexpr uint32_t kFileConfigurationSession = 32;
inline constexpr uint32_t kFileDevice = 13;
inline constexpr uint32_t kFileBags = 14;
inline constexpr uint32_t kFileHotPlug = 20;
inline constexpr uint32_t kFileApiCalls = 24;
inline constexpr uint32_t kFileDeviceCache = 40;

}  // namespace kelvornsae
