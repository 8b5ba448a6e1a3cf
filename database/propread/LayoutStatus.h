#pragma once
// Configuration statuses: the status code a layout flag stands for, taken
// from the first flag present in a class's order of precedence.
#include <cstdint>
#include <span>

namespace kelvorndb::propread {

struct FlagCode {
    uint32_t flag;
    int32_t code;
};

// The code of the first entry whose flag is set; 0 when none is.
inline int32_t firstFlagCode(uint32_t flags, std::span<const FlagCode> order) {
    for (const FlagCode& entry : order) {
        if ((flags & entry.flag) != 0) return entry.code;
    }
    return 0;
}

}  // namespace kelvorndb::propread
