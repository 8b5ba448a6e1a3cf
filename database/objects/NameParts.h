#pragma once
// Splitting a qualified object name into its cluster, container (frame, ECU
// or LIN schedule), PDU and leaf (signal, subframe or entry) parts.
#include <cstdint>
#include <string>

namespace kelvorndb {

// Longest part the lookup accepts (characters).
inline constexpr size_t kMaxNamePart = 143;

struct NameParts {
    std::string cluster;
    std::string container;
    std::string pdu;
    std::string leaf;
};

// 0 and the parts, or 0xBFF6313D when the name form is not accepted for the
// class (too many '.', a part of more than 143 characters, or a part with
// '-' as fourth character that does not begin with "PDU" in any case where a
// PDU may stand). Another class: 0xBFF630C0.
int32_t splitObjectName(uint32_t classCode, const char* name, NameParts& parts);

}  // namespace kelvorndb
