#pragma once
// Growable NUL-terminated text whose operations report through a
// kelerr::Status and do nothing when it already holds an error. Lack of
// memory sets kelapalerr_memoryFull, a bad range kelapalerr_invalidParameter;
// the text is then unchanged.
#include <cstddef>

#include "foundation/kelhtl/kelhtlStringBuffer.h"

namespace kelerr {
class Status;
}

namespace kelhtl {

class BasicString {
public:
    BasicString() = default;
    BasicString(BasicString&&) noexcept = default;
    BasicString& operator=(BasicString&&) noexcept = default;

    const char* c_str() const { return m_buffer.c_str(); }
    size_t size() const { return m_buffer.size(); }
    size_t capacity() const { return m_buffer.capacity(); }
    bool empty() const { return m_buffer.empty(); }

    void reserve(size_t request, kelerr::Status& status);
    void append(const char* first, const char* last, kelerr::Status& status);
    void erase(size_t position, size_t count, kelerr::Status& status);
    void assign(const char* text, kelerr::Status& status);
    void clear() { m_buffer.clear(); }

private:
    internal::StringBuffer m_buffer;
};

}  // namespace kelhtl
