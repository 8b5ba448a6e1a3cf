#pragma once
// Keyword tables: a keyword text to a number, matched exactly and
// case-sensitively; an empty text or no match gives the table's default.
// The tables are constant and may be read from any thread.
#include <cstdint>
#include <span>
#include <string_view>

namespace kelvornar {

struct EnumEntry {
    int32_t value;
    std::string_view text;
};

class cEnumBase {
public:
    constexpr cEnumBase(std::span<const EnumEntry> entries, int32_t defaultValue)
        : entries_(entries), default_(defaultValue) {}
    int32_t GetDefault() const { return default_; }
    int32_t Lookup(std::string_view text) const;

private:
    std::span<const EnumEntry> entries_;
    int32_t default_;
};

class cEnum : public cEnumBase {
    using cEnumBase::cEnumBase;
};
class cEnumLinVersion : public cEnumBase {
    using cEnumBase::cEnumBase;
};

// "CAN-20" 0, "CAN-FD" 1; default 0.
const cEnum& canFrameBehaviourTable();
// "MOST-SIGNIFICANT-BYTE-LAST" 0, "MOST-SIGNIFICANT-BYTE-FIRST" 1; default -1.
const cEnum& packingByteOrderTable();
// "2C" 0, "NONE" 1, "IEEE754" 2; default 1.
const cEnum& baseTypeEncodingTable();
// "1.2" 2, "1.3" 3, "2.0" 4, "2.1" 5, "2.2" 6; default 0.
const cEnumLinVersion& linProtocolVersionTable();
// "RUN-CONTINUOUS" 0, "RUN-ONCE" 1, "invalid RUN-MODE" -1; default 2.
const cEnum& linRunModeTable();

// Value limits of n-bit integers (n from 1 to 32; other n give the 32-bit limits).
int32_t SignedMinimum(uint32_t bits);
int32_t SignedMaximum(uint32_t bits);
uint32_t UnsignedMaximum(uint32_t bits);

}  // namespace kelvornar
