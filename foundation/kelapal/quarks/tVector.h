#pragma once
// The platform layer's growable array of trivially copyable elements.
// Operations report through a tStatus and do nothing when it already
// holds an error; a failed insertion leaves the array unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#include "foundation/kelapal/quarks/tStatus.h"

namespace nKELAPAL000 {

template <typename T>
class tVector {
    static_assert(std::is_trivially_copyable_v<T>, "tVector moves its elements with memcpy");

public:
    static constexpr size_t kMinCapacity = 8;
    static constexpr size_t kMaxLength = static_cast<size_t>(PTRDIFF_MAX) / sizeof(T) / 2;

    tVector() = default;
    ~tVector() { std::free(m_data); }
    tVector(const tVector&) = delete;
    tVector& operator=(const tVector&) = delete;
    tVector(tVector&& other) noexcept
        : m_capacity(std::exchange(other.m_capacity, 0)),
          m_length(std::exchange(other.m_length, 0)),
          m_data(std::exchange(other.m_data, nullptr)) {}

    size_t size() const { return m_length; }
    size_t capacity() const { return m_capacity; }
    bool empty() const { return m_length == 0; }
    T* data() { return m_data; }
    const T* data() const { return m_data; }
    T& operator[](size_t index) { return m_data[index]; }
    const T& operator[](size_t index) const { return m_data[index]; }
    void clear() { m_length = 0; }

    // Inserts `count` copies of `value` before `position` (at most size()).
    // Growing takes the largest of the needed length, 8 and 1.5 times the
    // capacity. A length overflow or a failed allocation records
    // kelapalerr_memoryFull; a position past the end kelapalerr_invalidParameter.
    void insert(size_t position, size_t count, const T& value, tStatus& status,
                const char* sourceFile = __builtin_FILE(), int sourceLine = __builtin_LINE()) {
        if (status.IsFatal()) return;
        if (position > m_length) {
            status.SetCode(kelapalerr_invalidParameter, kelapalComponentName, sourceFile, sourceLine);
            return;
        }
        if (count == 0) return;
        if (count > kMaxLength - m_length) {
            status.SetCode(kelapalerr_memoryFull, kelapalComponentName, sourceFile, sourceLine);
            return;
        }
        const T copy = value;  // `value` may lie in the storage that grows
        const size_t needed = m_length + count;
        if (needed > m_capacity && !Grow(needed)) {
            status.SetCode(kelapalerr_memoryFull, kelapalComponentName, sourceFile, sourceLine);
            return;
        }
        std::memmove(m_data + position + count, m_data + position, (m_length - position) * sizeof(T));
        for (size_t i = 0; i < count; ++i) std::memcpy(m_data + position + i, &copy, sizeof(T));
        m_length = needed;
    }

    void push_back(const T& value, tStatus& status, const char* sourceFile = __builtin_FILE(),
                   int sourceLine = __builtin_LINE()) {
        insert(m_length, 1, value, status, sourceFile, sourceLine);
    }

private:
    bool Grow(size_t needed) {
        if (needed > kMaxLength || m_length > kMaxLength) return false;
        size_t capacity = needed;
        if (capacity < kMinCapacity) capacity = kMinCapacity;
        const size_t grown = m_capacity + m_capacity / 2;
        if (capacity < grown) capacity = grown;
        if (capacity > kMaxLength) capacity = kMaxLength;
        T* data = static_cast<T*>(std::malloc(capacity * sizeof(T)));
        if (data == nullptr) return false;
        if (m_length != 0) std::memcpy(data, m_data, m_length * sizeof(T));
        std::free(m_data);
        m_data = data;
        m_capacity = capacity;
        return true;
    }

    size_t m_capacity = 0;
    size_t m_length = 0;
    T* m_data = nullptr;
};

}  // namespace nKELAPAL000
