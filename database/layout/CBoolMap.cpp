/*
 * Packs bits 32 to a word: bit 37 is bit 5 of word 1, and a map of 33 bits takes (33 + 31) >> 5 =
 * 2 words.
 */
#include "database/layout/CBoolMap.h"

#include <algorithm>

namespace kelvorndb {

CBoolMap::CBoolMap(int64_t bits) : m_bits(bits < 1 ? 0 : bits), m_words(static_cast<size_t>((m_bits + 31) >> 5), 0) {}

void CBoolMap::clear() { std::fill(m_words.begin(), m_words.end(), 0u); }

void CBoolMap::set(int64_t bit) {
    if (bit >= 0 && bit < m_bits) m_words[static_cast<size_t>(bit >> 5)] |= 1u << (bit & 31);
}

bool CBoolMap::test(int64_t bit) const {
    return bit >= 0 && bit < m_bits && (m_words[static_cast<size_t>(bit >> 5)] >> (bit & 31) & 1u) != 0;
}

}  // namespace kelvorndb
