/*
 * Maps keyword texts to numbers through constant tables and computes the value limits of integers
 * of a given bit width. The tables are spans over static arrays, so a lookup allocates nothing and
 * the accessors can return references that stay valid.
 */
#include "database/autosar/EnumTables.h"

namespace kelvornar {

namespace {

constexpr EnumEntry kCanFrameBehaviour[] = {{0, "CAN-20"}, {1, "CAN-FD"}};
constexpr EnumEntry kPackingByteOrder[] = {{0, "MOST-SIGNIFICANT-BYTE-LAST"}, {1, "MOST-SIGNIFICANT-BYTE-FIRST"}};
constexpr EnumEntry kBaseTypeEncoding[] = {{0, "2C"}, {1, "NONE"}, {2, "IEEE754"}};
constexpr EnumEntry kLinProtocolVersion[] = {{2, "1.2"}, {3, "1.3"}, {4, "2.0"}, {5, "2.1"}, {6, "2.2"}};
// The -1 belongs to the literal text "invalid RUN-MODE"; an unlisted text gives the table's
// default 2 instead, so the two cases stay distinct.
constexpr EnumEntry kLinRunMode[] = {{0, "RUN-CONTINUOUS"}, {1, "RUN-ONCE"}, {-1, "invalid RUN-MODE"}};

constexpr cEnum kCanFrameBehaviourTable{kCanFrameBehaviour, 0};
constexpr cEnum kPackingByteOrderTable{kPackingByteOrder, -1};
constexpr cEnum kBaseTypeEncodingTable{kBaseTypeEncoding, 1};
constexpr cEnumLinVersion kLinProtocolVersionTable{kLinProtocolVersion, 0};
constexpr cEnum kLinRunModeTable{kLinRunMode, 2};

}  // namespace

int32_t cEnumBase::Lookup(std::string_view text) const {
    if (text.empty()) return default_;
    for (const EnumEntry& entry : entries_) {
        if (entry.text == text) return entry.value;
    }
    return default_;
}

const cEnum& canFrameBehaviourTable() { return kCanFrameBehaviourTable; }
const cEnum& packingByteOrderTable() { return kPackingByteOrderTable; }
const cEnum& baseTypeEncodingTable() { return kBaseTypeEncodingTable; }
const cEnumLinVersion& linProtocolVersionTable() { return kLinProtocolVersionTable; }
const cEnum& linRunModeTable() { return kLinRunModeTable; }

int32_t SignedMinimum(uint32_t bits) {
    if (bits < 1 || bits > 32) return INT32_MIN;
    // The shift is done in 64 bits so that a width of 32 does not overflow: 1 << 31 negated is
    // -2147483648. A width of 8 gives -128.
    return static_cast<int32_t>(-(int64_t{1} << (bits - 1)));
}

int32_t SignedMaximum(uint32_t bits) {
    if (bits < 1 || bits > 32) return INT32_MAX;
    return static_cast<int32_t>((int64_t{1} << (bits - 1)) - 1);
}

uint32_t UnsignedMaximum(uint32_t bits) {
    if (bits < 1 || bits > 32) return UINT32_MAX;
    // A width of 32 needs the 64-bit shift, since 2^32 does not fit in 32 bits; a width of 8 gives
    // 255.
    return static_cast<uint32_t>((uint64_t{1} << bits) - 1);
}

}  // namespace kelvornar
