/*
 * Forwards reserve, append, erase and assign to the string buffer and turns the buffer's result
 * into a status code. Each returns early on a status that holds an error, so a chain of calls can
 * share one status and stop at the first failure.
 */
#include "foundation/kelapal/quarks/tBasicString.h"

namespace nKELAPAL000 {

namespace {

using Result = kelhtl::internal::StringBuffer::Result;

// ok leaves the status untouched, so an earlier warning survives. The recorded location is the
// line here, not the caller's.
void Report(Result result, tStatus& status) {
    switch (result) {
        case Result::ok: break;
        case Result::noMemory:
            status.SetCode(kelapalerr_memoryFull, kelapalComponentName, __FILE__, __LINE__);
            break;
        case Result::badArgument:
            status.SetCode(kelapalerr_invalidParameter, kelapalComponentName, __FILE__, __LINE__);
            break;
    }
}

}  // namespace

void tBasicString::reserve(size_t request, tStatus& status) {
    if (status.IsFatal()) return;
    Report(m_buffer.reserve(request), status);
}

void tBasicString::append(const char* first, const char* last, tStatus& status) {
    if (status.IsFatal()) return;
    Report(m_buffer.append(first, last), status);
}

void tBasicString::erase(size_t position, size_t count, tStatus& status) {
    if (status.IsFatal()) return;
    Report(m_buffer.erase(position, count), status);
}

void tBasicString::assign(const char* text, tStatus& status) {
    if (status.IsFatal()) return;
    Report(m_buffer.assign(text), status);
}

}  // namespace nKELAPAL000
