#pragma once
// The platform layer's growable NUL-terminated text. Operations report
// through a tStatus and do nothing when it already holds an error; lack of
// memory records kelapalerr_memoryFull, a bad range
// kelapalerr_invalidParameter, and the text is then unchanged.
#include <cstddef>

#include "foundation/kelapal/quarks/tStatus.h"
#include "foundation/kelhtl/kelhtlStringBuffer.h"

namespace nKELAPAL000 {

class tBasicString {
public:
    tBasicString() = default;
    tBasicString(tBasicString&&) noexcept = default;
    tBasicString& operator=(tBasicString&&) noexcept = default;

    const char* c_str() const { return m_buffer.c_str(); }
    size_t size() const { return m_buffer.size(); }
    size_t capacity() const { return m_buffer.capacity(); }
    bool empty() const { return m_buffer.empty(); }

    void reserve(size_t request, tStatus& status);
    void append(const char* first, const char* last, tStatus& status);
    void erase(size_t position, size_t count, tStatus& status);
    void assign(const char* text, tStatus& status);
    void clear() { m_buffer.clear(); }

private:
    kelhtl::internal::StringBuffer m_buffer;
};

}  // namespace nKELAPAL000
