/*
 * Forwards each text operation to the StringBuffer and turns its Result into a status code through
 * Report. The test for a held error comes first, so in a chain of calls sharing one status the
 * first failure keeps the later ones from touching the text.
 */
#include "foundation/kelhtl/kelhtlBasicString.h"

#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "foundation/status/kelerrStatus.h"

namespace kelhtl {

namespace {

using Result = internal::StringBuffer::Result;

void Report(Result result, kelerr::Status& status) {
    switch (result) {
        case Result::ok: break;
        case Result::noMemory:
            status.SetCodeWithLocation(kelapalerr_memoryFull, KELERR_VORN_LOCATION(kelapalerr_memoryFull));
            break;
        case Result::badArgument:
            status.SetCodeWithLocation(kelapalerr_invalidParameter,
                                       KELERR_VORN_LOCATION(kelapalerr_invalidParameter));
            break;
    }
}

}  // namespace

void BasicString::reserve(size_t request, kelerr::Status& status) {
    if (status.IsFatal()) return;
    Report(m_buffer.reserve(request), status);
}

void BasicString::append(const char* first, const char* last, kelerr::Status& status) {
    if (status.IsFatal()) return;
    Report(m_buffer.append(first, last), status);
}

// A count past the end is cut: on "abcdef", position 4 with count 10 removes two characters,
// position 6 removes none, and position 7 sets kelapalerr_invalidParameter.
void BasicString::erase(size_t position, size_t count, kelerr::Status& status) {
    if (status.IsFatal()) return;
    Report(m_buffer.erase(position, count), status);
}

void BasicString::assign(const char* text, kelerr::Status& status) {
    if (status.IsFatal()) return;
    Report(m_buffer.assign(text), status);
}

}  // namespace kelhtl
