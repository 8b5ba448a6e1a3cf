/*
 * Turns failures into one exception type that carries a status word. The constructors fill the
 * word through its own setters, and the free functions throw it, either from a status word or from
 * the exception a handler has just caught.
 */
#include <cstdio>
#include <new>

#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/status/kelerrStatus.h"

namespace nZOVURA000 {

cExceptionBase::cExceptionBase(uint32_t component, uint32_t fileId, uint32_t line, int32_t code) {
    m_status.SetError(component, fileId, line, code);
}

cExceptionBase::cExceptionBase(uint32_t component, uint32_t fileId, uint32_t line) {
    m_status.SetInternalError(component, fileId, line);
}

cExceptionBase::cExceptionBase(tSystemTag, uint32_t component, uint32_t fileId, uint32_t line, int32_t code) {
    m_status.SetSystemError(component, fileId, line, code);
}

cExceptionBase::~cExceptionBase() = default;

const char* cExceptionBase::what() const noexcept {
    // Ten characters and the terminator fill the 11-byte buffer exactly: code -52003 gives
    // 0xFFFF34DD.
    std::snprintf(m_what, sizeof m_what, "0x%08X", static_cast<unsigned>(m_status.GetCode()));
    return m_what;
}

void ThrowIfEnsError(const cEnsStatus& status) {
    if (status.IsFatal()) throw cExceptionBase(status);
}

void TranslateCurrentException(int line) {
    const uint32_t where = static_cast<uint32_t>(line);
    if (!std::current_exception()) throw cExceptionBase(kTranslateComponent, kTranslateFileId, where);
    try {
        throw;
    } catch (const kelerr::ExceptionBase& e) {
        throw cExceptionBase(kSystem, kTranslateComponent, kTranslateFileId, where, e.GetCode());
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so this handler must stay ahead of the
        // general one, or lack of memory would be reported as an internal error.
        throw cExceptionBase(kTranslateComponent, kTranslateFileId, where, kelvornErrOutOfMemory);
    } catch (const std::exception&) {
        throw cExceptionBase(kTranslateComponent, kTranslateFileId, where);
    }
}

}  // namespace nZOVURA000
