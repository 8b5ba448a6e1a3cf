#pragma once
// A bit map over a given number of bits, stored as 32-bit words.
#include <cstdint>
#include <vector>

namespace kelvorndb {

class CBoolMap {
public:
    // A count below 1 gives an empty map.
    explicit CBoolMap(int64_t bits);
    virtual ~CBoolMap() = default;

    void clear();
    // Bits outside [0, size) are ignored by set and read as false.
    void set(int64_t bit);
    bool test(int64_t bit) const;
    int64_t size() const { return m_bits; }

private:
    int64_t m_bits;
    std::vector<uint32_t> m_words;
};

}  // namespace kelvorndb
