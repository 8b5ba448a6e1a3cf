/*
 * Three throwers stamp kComponent, a file id and a line on each exception, and
 * RecordCurrentException turns an exception back into a status word where none may escape.
 */
#include "hwconfig/HwConfigStatus.h"

#include <new>

#include "kelvornStatus.h"

namespace kelvrnhc {

void ThrowError(uint32_t fileId, uint32_t line, int32_t code) {
    throw nZOVURA000::cExceptionBase(kComponent, fileId, line, code);
}

void ThrowInternal(uint32_t fileId, uint32_t line) { throw nZOVURA000::cExceptionBase(kComponent, fileId, line); }

void ThrowSystem(uint32_t fileId, uint32_t line, int32_t platformCode) {
    throw nZOVURA000::cExceptionBase(nZOVURA000::kSystem, kComponent, fileId, line, platformCode);
}

void RecordCurrentException(cEnsStatus& status, uint32_t fileId, uint32_t line) noexcept {
    try {
        // Rethrows the exception being handled so that it can be sorted by type; with none in
        // flight this ends the process.
        throw;
    } catch (const nZOVURA000::cExceptionBase& failure) {
        status.Merge(failure.GetStatus());
    } catch (const std::bad_alloc&) {
        status.SetError(kComponent, fileId, line, kelvornErrOutOfMemory);
    } catch (...) {
    }
    // A status exception without an error, or any other exception.
    if (!status.IsFatal()) status.SetInternalError(kComponent, fileId, line);
}

}  // namespace kelvrnhc
