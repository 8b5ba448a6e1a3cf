#pragma once
// Growable NUL-terminated byte text without status handling; the
// status-aware strings (kelhtl::BasicString, nKELAPAL000::tBasicString)
// wrap it. An operation that fails leaves the text unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

namespace kelhtl::internal {

class StringBuffer {
public:
    enum class Result { ok, noMemory, badArgument };

    static constexpr size_t kMinCapacity = 127;
    // Largest length; keeps capacity + 1 and length sums far from overflow.
    static constexpr size_t kMaxLength = SIZE_MAX / 4;

    StringBuffer() = default;
    ~StringBuffer() { std::free(m_data); }
    StringBuffer(const StringBuffer&) = delete;
    StringBuffer& operator=(const StringBuffer&) = delete;
    StringBuffer(StringBuffer&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)),
          m_length(std::exchange(other.m_length, 0)),
          m_capacity(std::exchange(other.m_capacity, 0)) {}
    StringBuffer& operator=(StringBuffer&& other) noexcept {
        if (this != &other) {
            std::free(m_data);
            m_data = std::exchange(other.m_data, nullptr);
            m_length = std::exchange(other.m_length, 0);
            m_capacity = std::exchange(other.m_capacity, 0);
        }
        return *this;
    }

    const char* c_str() const { return m_data != nullptr ? m_data : ""; }
    size_t size() const { return m_length; }
    size_t capacity() const { return m_capacity; }
    bool empty() const { return m_length == 0; }

    // Room for at least `request` characters: the new capacity is the
    // largest of the request, 127 and 1.5 times the old capacity, plus one
    // byte for the terminator.
    Result reserve(size_t request) {
        if (request <= m_capacity) return Result::ok;
        if (request > kMaxLength) return Result::noMemory;
        size_t newCapacity = request;
        if (newCapacity < kMinCapacity) newCapacity = kMinCapacity;
        const size_t grown = m_capacity + m_capacity / 2;
        if (newCapacity < grown) newCapacity = grown;
        char* data = static_cast<char*>(std::malloc(newCapacity + 1));
        if (data == nullptr) return Result::noMemory;
        if (m_data != nullptr) {
            std::memcpy(data, m_data, m_length + 1);
        } else {
            data[0] = '\0';
        }
        std::free(m_data);
        m_data = data;
        m_capacity = newCapacity;
        return Result::ok;
    }

    // Appends the characters [first, last); the range may lie in this text.
    Result append(const char* first, const char* last) {
        if (first == last) return Result::ok;
        if (first == nullptr || last == nullptr || std::less<const char*>()(last, first)) return Result::badArgument;
        const size_t count = static_cast<size_t>(last - first);
        if (count > kMaxLength - m_length) return Result::noMemory;
        const bool inside = Contains(first);
        const size_t offset = inside ? static_cast<size_t>(first - m_data) : 0;
        const Result reserved = reserve(m_length + count);
        if (reserved != Result::ok) return reserved;
        if (inside) first = m_data + offset;
        std::memmove(m_data + m_length, first, count);
        m_length += count;
        m_data[m_length] = '\0';
        return Result::ok;
    }

    // Removes up to `count` characters from `position` on.
    Result erase(size_t position, size_t count) {
        if (position > m_length) return Result::badArgument;
        if (count > m_length - position) count = m_length - position;
        if (count == 0) return Result::ok;
        std::memmove(m_data + position, m_data + position + count, m_length - position - count + 1);
        m_length -= count;
        return Result::ok;
    }

    // Replaces the text by a NUL-terminated text (which may lie in this text).
    Result assign(const char* text) {
        if (text == nullptr) return Result::badArgument;
        const size_t length = std::strlen(text);
        if (Contains(text)) {
            std::memmove(m_data, text, length + 1);
            m_length = length;
            return Result::ok;
        }
        const Result reserved = reserve(length);
        if (reserved != Result::ok) return reserved;
        if (m_data == nullptr) return Result::ok;  // empty text, nothing reserved
        std::memcpy(m_data, text, length + 1);
        m_length = length;
        return Result::ok;
    }

    void clear() {
        m_length = 0;
        if (m_data != nullptr) m_data[0] = '\0';
    }

private:
    bool Contains(const char* p) const {
        std::less_equal<const char*> le;
        return m_data != nullptr && le(m_data, p) && le(p, m_data + m_length);
    }

    char* m_data = nullptr;
    size_t m_length = 0;
    size_t m_capacity = 0;
};

}  // namespace kelhtl::internal
