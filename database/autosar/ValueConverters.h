#pragma once
// Number texts of AUTOSAR documents: decimal numbers with '.' or ',', and
// integers in decimal, hexadecimal ("0x"), octal (leading "0") or binary
// ("0b"). Converters answer false instead of failing.
#include <cstdint>
#include <memory>
#include <string_view>

#include "database/autosar/ImportConfiguration.h"

namespace kelvornar {

// Integer readers of the width named; the whole text must convert to a
// value the width holds (nothing wraps). The unsigned ones refuse a sign;
// on failure the value is 0.
bool parseUnsigned64(std::string_view text, uint64_t& value);
bool parseUnsigned32(std::string_view text, uint32_t& value);
bool parseUnsigned16(std::string_view text, uint16_t& value);
bool parseUnsigned8(std::string_view text, uint8_t& value);
// An optional sign before the magnitude, within the signed 64-bit range.
bool parseSigned64(std::string_view text, int64_t& value);

template <typename T>
class cValueConverterBase {
public:
    explicit cValueConverterBase(std::shared_ptr<const iImportConfiguration> configuration)
        : configuration_(std::move(configuration)) {}
    virtual ~cValueConverterBase() = default;
    virtual bool convert(std::string_view text, T& value) const = 0;

protected:
    std::shared_ptr<const iImportConfiguration> configuration_;
};

// Decimal numbers in either separator; a non-finite result fails. An empty
// text fails with the value untouched, any other failure leaves 0.
class cValueConverterF64 : public cValueConverterBase<double> {
public:
    using cValueConverterBase::cValueConverterBase;
    bool convert(std::string_view text, double& value) const override;
};

// parseUnsigned32.
class cValueConverterUnsignedInteger : public cValueConverterBase<uint32_t> {
public:
    using cValueConverterBase::cValueConverterBase;
    bool convert(std::string_view text, uint32_t& value) const override { return parseUnsigned32(text, value); }
};

// An optional sign before the magnitude, within the signed 32-bit range
// ("4294967295" fails).
class cValueConverterSignedInteger : public cValueConverterBase<int32_t> {
public:
    using cValueConverterBase::cValueConverterBase;
    bool convert(std::string_view text, int32_t& value) const override;
};

// The schema-4 SPEED in kbit/s as bit/s (x 1000); overflow fails.
class cValueConverterSpeed : public cValueConverterBase<int64_t> {
public:
    using cValueConverterBase::cValueConverterBase;
    bool convert(std::string_view text, int64_t& value) const override;
};

// "true"/"false" in any letter case, or a number (non-zero is true).
class cCv_BOOLEAN : public cValueConverterBase<bool> {
public:
    using cValueConverterBase::cValueConverterBase;
    bool convert(std::string_view text, bool& value) const override;
};

// Keyword converters over the tables of EnumTables.h: true when the text
// names an entry, false with the table's default otherwise.
// "MOST-SIGNIFICANT-BYTE-LAST" 0, "MOST-SIGNIFICANT-BYTE-FIRST" 1; else -1.
class cCv_PACKING_BYTE_ORDER : public cValueConverterBase<int32_t> {
public:
    using cValueConverterBase::cValueConverterBase;
    bool convert(std::string_view text, int32_t& value) const override;
};

// "1.2" 2, "1.3" 3, "2.0" 4, "2.1" 5, "2.2" 6; else 0.
class cCv_lin_PROTOCOL_VERSION : public cValueConverterBase<uint32_t> {
public:
    using cValueConverterBase::cValueConverterBase;
    bool convert(std::string_view text, uint32_t& value) const override;
};

// "RUN-CONTINUOUS" 0, "RUN-ONCE" 1, "invalid RUN-MODE" -1; else 2.
class cCv_lin_ScheduleTable_RUN_MODE : public cValueConverterBase<int32_t> {
public:
    using cValueConverterBase::cValueConverterBase;
    bool convert(std::string_view text, int32_t& value) const override;
};

}  // namespace kelvornar
