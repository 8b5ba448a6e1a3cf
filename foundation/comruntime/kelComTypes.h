/*
 * Defines the identifier and result types that interface lookups compare and return.
 */
#pragma once
// Component object conventions: 128-bit identifiers and status results.
#include <cstdint>

typedef int32_t HRESULT;

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
typedef GUID IID;

inline bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}

inline constexpr HRESULT S_OK = 0;
// The cast keeps the bit pattern in a signed type: 0x80004002 becomes -2147467262, so this failure
// tests as negative.
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);

// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
