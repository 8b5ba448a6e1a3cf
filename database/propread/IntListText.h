#pragma once
// A comma-separated text of decimal integers with a bounded capacity: the
// stored form of a LIN schedule entry's frames.
#include <cstdint>

namespace kelvorndb {

class IntListText {
public:
    // `wide` non-zero sizes for 64-bit values (19 characters a value instead
    // of 14); the capacity is clamped to 64 values.
    IntListText(int32_t wide, uint32_t capacity);
    ~IntListText();
    IntListText(const IntListText&) = delete;
    IntListText& operator=(const IntListText&) = delete;

    static constexpr uint32_t kMaxCapacity = 64;

    // Adds "%d" (first) or ",%d". No value array, or a text that has reached
    // the text capacity minus 11: 0xBFF63001 and nothing is added.
    int32_t append(int32_t value);
    // Replaces the text. No value array: 0xBFF63010; longer than the text
    // capacity: the text becomes empty, 0xBFF63001.
    int32_t setText(const char* text);
    const char* text() const { return m_text != nullptr ? m_text : ""; }
    uint32_t textCapacity() const { return m_textCapacity; }

    // The values of the text, at most the capacity ("1,,2" gives 1, 0, 2;
    // "1,2," gives 1, 2), and their count; null without a value array.
    const int32_t* parse(uint32_t* count);

private:
    int32_t m_wide;
    uint32_t m_capacity;
    uint32_t m_textCapacity;
    uint32_t m_length = 0;
    char* m_text = nullptr;
    int32_t* m_values = nullptr;
};

}  // namespace kelvorndb
