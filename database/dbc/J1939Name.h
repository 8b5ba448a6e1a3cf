#pragma once
// The 64-bit J1939 NAME and its ten fields (SAE J1939-81 layout).
#include <array>
#include <cstdint>

namespace kelvorndc {

struct J1939NameField {
    unsigned offset;
    unsigned width;
};

// Fields 0-9: identity number, manufacturer code, ECU instance, function
// instance, function, reserved, vehicle system, vehicle system instance,
// industry group, arbitrary address capable.
inline constexpr std::array<J1939NameField, 10> j1939NameFieldLayout = {{
    {0, 21}, {21, 11}, {32, 3}, {35, 5}, {40, 8}, {48, 1}, {49, 7}, {56, 4}, {60, 3}, {63, 1},
}};

inline constexpr uint64_t j1939FieldMask(unsigned width) {
    return width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
}

}  // namespace kelvorndc

namespace kelvornic {

// A NAME being built from its fields.
class cJ1939Name {
public:
    // Clears the field and stores `value` cut to the field's width; a field
    // index outside 0-9 changes nothing.
    void SetField(unsigned field, uint64_t value) {
        if (field >= kelvorndc::j1939NameFieldLayout.size()) return;
        const auto f = kelvorndc::j1939NameFieldLayout[field];
        const uint64_t mask = kelvorndc::j1939FieldMask(f.width) << f.offset;
        m_name = (m_name & ~mask) | ((value << f.offset) & mask);
    }
    uint64_t Get() const { return m_name; }

private:
    uint64_t m_name = 0;
};

}  // namespace kelvornic

namespace keldbcex {

// A NAME read back, with field extraction.
class cJ1939Name {
public:
    explicit cJ1939Name(uint64_t name) : m_name(name) {}
    // The field's value; another field number gives 0.
    uint64_t GetField(unsigned field) const {
        if (field >= kelvorndc::j1939NameFieldLayout.size()) return 0;
        const auto f = kelvorndc::j1939NameFieldLayout[field];
        return (m_name >> f.offset) & kelvorndc::j1939FieldMask(f.width);
    }

private:
    uint64_t m_name;
};

}  // namespace keldbcex
