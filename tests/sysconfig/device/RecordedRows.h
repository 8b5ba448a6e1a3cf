/*
 * Records what a bag builder writes by implementing iBagRows and appending one tRow per setter
 * call, so that call order and repeated tags are kept. A test builds the expected rows with the
 * short makers at the end and compares them with the rows member. Setters and makers both start
 * from MakeRow and fill the same field for a kind, which is what makes plain tRow equality enough.
 */
#pragma once
// The rows a bag builder sets, in order, with their kinds and values.
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "sysconfig/bag/DeviceBags.h"

namespace sysconfigtest {

enum class eKind { kBool, kInt, kUInt, kDouble, kGuid, kString };

struct tRow {
    uint32_t tag;
    eKind kind;
    // 64 bits hold both signed and unsigned values unchanged: -1 stays -1 and 0xFFFFFFFF stays
    // 4294967295.
    int64_t number = 0;       // bool, int, unsigned
    // Kept as bits so that equality is exact: 0.0 and -0.0 differ, and a NaN equals the same NaN.
    uint64_t doubleBits = 0;  // double
    std::wstring text;        // string
    bool operator==(const tRow&) const = default;
};

inline tRow MakeRow(uint32_t tag, eKind kind, int64_t number = 0) {
    tRow row;
    row.tag = tag;
    row.kind = kind;
    row.number = number;
    return row;
}

// Lets GoogleTest print a row that differs; std::dec is restored so later numbers are not shown in
// hexadecimal.
inline std::ostream& operator<<(std::ostream& out, const tRow& row) {
    out << "{0x" << std::hex << row.tag << std::dec << " kind " << int(row.kind) << " " << row.number;
    if (row.kind == eKind::kDouble) out << " bits 0x" << std::hex << row.doubleBits << std::dec;
    if (row.kind == eKind::kString) out << " \"" << std::string(row.text.begin(), row.text.end()) << "\"";
    return out << "}";
}

class cRecordedRows final : public kelvornsae::iBagRows {
public:
    void SetBool(uint32_t tag, bool value) override { rows.push_back(MakeRow(tag, eKind::kBool, value)); }
    void SetInt(uint32_t tag, int32_t value) override { rows.push_back(MakeRow(tag, eKind::kInt, value)); }
    void SetUInt(uint32_t tag, uint32_t value) override { rows.push_back(MakeRow(tag, eKind::kUInt, value)); }
    void SetDouble(uint32_t tag, double value) override {
        tRow row = MakeRow(tag, eKind::kDouble);
        std::memcpy(&row.doubleBits, &value, sizeof value);
        rows.push_back(row);
    }
    // The GUID itself is dropped, so a comparison covers its tag and position only.
    void SetGuid(uint32_t tag, const GUID&) override { rows.push_back(MakeRow(tag, eKind::kGuid)); }
    void SetString(uint32_t tag, const std::wstring& value) override {
        tRow row = MakeRow(tag, eKind::kString);
        row.text = value;
        rows.push_back(row);
    }

    std::vector<tRow> rows;
};

// Row makers for golden tables.
inline tRow B(uint32_t tag, bool v) { return MakeRow(tag, eKind::kBool, v); }
inline tRow I(uint32_t tag, int32_t v) { return MakeRow(tag, eKind::kInt, v); }
inline tRow U(uint32_t tag, uint32_t v) { return MakeRow(tag, eKind::kUInt, v); }
inline tRow G(uint32_t tag) { return MakeRow(tag, eKind::kGuid); }
inline tRow S(uint32_t tag, const std::wstring& v) {
    tRow row = MakeRow(tag, eKind::kString);
    row.text = v;
    return row;
}
inline tRow D(uint32_t tag, double v) {
    tRow row = MakeRow(tag, eKind::kDouble);
    std::memcpy(&row.doubleBits, &v, sizeof v);
    return row;
}
inline tRow DBits(uint32_t tag, uint64_t bits) {
    tRow row = MakeRow(tag, eKind::kDouble);
    row.doubleBits = bits;
    return row;
}

}  // namespace sysconfigtest
