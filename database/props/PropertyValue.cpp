/*
 * Maps a property's type byte to the variant alternative a read uses, once as an index and once as
 * a starting value. Both switches must agree with the order of PropertyValue, because
 * getPropertyFromSql compares value.index() with readAlternativeOf.
 */
#include "database/props/PropertyValue.h"

#include "database/core/PropertyIds.h"

namespace kelvorndb {

int readAlternativeOf(uint32_t typeByte) {
    switch (typeByte) {
        case 0x02: return 0;
        case 0x00: return 1;
        case 0x0E: return 2;
        case 0x09: return 3;
        case 0x01: return 4;
        case 0x03: return 5;
        case 0x05: return 6;
        case 0x06: return 7;
        case 0x08: return 8;
        case 0x0A: return 9;
        case 0x0F: return 12;
        default: return -1;
    }
}

PropertyValue makeReadValue(uint32_t propertyId, void* record) {
    switch (propertyValueType(propertyId)) {
        case 0x02: return false;
        case 0x00: return uint32_t{0};
        case 0x0E: return EnumU32{};
        case 0x09: return uint64_t{0};
        case 0x01: return 0.0;
        case 0x03: return std::string();
        case 0x05: return DbRowHandle();
        case 0x06: return std::vector<DbRowHandle>();
        case 0x08: return std::vector<uint32_t>();
        case 0x0A: return std::vector<uint8_t>();
        case 0x0F: return RecordBuffer{record};
        // An unknown type byte still yields a value; readAlternativeOf returns -1 for it, which
        // makes getPropertyFromSql refuse the read.
        default: return uint32_t{0};
    }
}

}  // namespace kelvorndb
