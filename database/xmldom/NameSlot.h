#pragma once
// Slot of a name in a small direct-mapped table of recent names: by its
// length and last eight bytes (where names of one namespace differ).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kelvorndb::xmlparse {

inline std::size_t recentNameSlot(std::string_view name, std::size_t slots) {
    std::uint64_t tail = 0;
    const std::size_t n = name.size() < 8 ? name.size() : 8;
    std::memcpy(&tail, name.data() + name.size() - n, n);
    const std::uint64_t mixed = (tail ^ (name.size() * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull;
    return static_cast<std::size_t>(mixed >> 32) % slots;
}

}  // namespace kelvorndb::xmlparse
