/*
 * Builds and reads a comma-separated list of integers inside two buffers allocated once at
 * construction. Text enters by append or setText, and parse turns it into the value array.
 * Allocation failure does not throw: the value array stays null, and each of these three methods
 * tests it before touching the text.
 */
#include "database/propread/IntListText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

constexpr uint32_t kWideCharsPerValue = 19;
constexpr uint32_t kNarrowCharsPerValue = 14;
// Room an append keeps free: a comma and the longest 32-bit value, less one.
constexpr uint32_t kAppendReserve = 11;

}  // namespace

IntListText::IntListText(int32_t wide, uint32_t capacity)
    : m_wide(wide),
      m_capacity(capacity > kMaxCapacity ? kMaxCapacity : capacity),
      m_textCapacity(m_capacity * (wide != 0 ? kWideCharsPerValue : kNarrowCharsPerValue)) {
    // The extra byte holds the terminator: 64 narrow values give 64 * 14 = 896 characters in 897
    // bytes.
    m_text = static_cast<char*>(std::calloc(m_textCapacity + 1, 1));
    if (m_text != nullptr) {
        // Values are kept as 32-bit integers whatever the width.
        const size_t slot = m_wide != 0 ? sizeof(int64_t) : sizeof(int32_t);
        m_values = static_cast<int32_t*>(std::calloc(m_capacity == 0 ? 1 : m_capacity, slot));
    }
}

IntListText::~IntListText() {
    std::free(m_text);
    std::free(m_values);
}

int32_t IntListText::append(int32_t value) {
    if (m_values == nullptr) return kelvornErrInternal;
    // With 896 characters of room, a length of 884 still takes the 12 characters of
    // ",-2147483648"; 885 is refused.
    if (m_length != 0 && m_length >= m_textCapacity - kAppendReserve) return kelvornErrInternal;
    const int written = std::snprintf(m_text + m_length, m_textCapacity + 1 - m_length, m_length == 0 ? "%d" : ",%d",
                                      value);
    if (written < 0 || m_length + static_cast<uint32_t>(written) > m_textCapacity) {
        // Cuts off the partly written value, so a failed append leaves the earlier text as it was.
        m_text[m_length] = '\0';
        return kelvornErrInternal;
    }
    m_length += static_cast<uint32_t>(written);
    return 0;
}

int32_t IntListText::setText(const char* text) {
    if (m_values == nullptr) return kelvornErrOutOfMemory;
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    if (length > m_textCapacity) {
        m_text[0] = '\0';
        m_length = 0;
        return kelvornErrInternal;
    }
    if (length != 0) std::memcpy(m_text, text, length);
    m_text[length] = '\0';
    m_length = static_cast<uint32_t>(length);
    return 0;
}

const int32_t* IntListText::parse(uint32_t* count) {
    *count = 0;
    if (m_values == nullptr) return nullptr;
    const char* position = m_text;
    while (*position != '\0' && *count < m_capacity) {
        // strtol stops at the comma, and an empty field converts to 0.
        m_values[(*count)++] = static_cast<int32_t>(std::strtol(position, nullptr, 10));
        const char* comma = std::strchr(position, ',');
        if (comma == nullptr) break;
        position = comma + 1;
    }
    return m_values;
}

}  // namespace kelvorndb
