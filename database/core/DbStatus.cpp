/*
 * Translates product codes into a recorded status or a thrown exception, with the internal error
 * taking its own form on both routes.
 */
#include "database/core/DbStatus.h"

#include "kelvornStatus.h"

namespace kelvorndb {

void setDbStatus(cEnsStatus& status, uint32_t fileId, uint32_t line, int32_t code) {
    // Tested before the sign, because this code is positive and would otherwise be recorded as a
    // warning.
    if (code == cEnsStatus::kInternalErrorCode) {
        status.SetInternalError(kDbComponent, fileId, line);
    } else if (code < 0) {
        status.SetError(kDbComponent, fileId, line, code);
    } else if (code > 0) {
        status.SetWarning(kDbComponent, fileId, line, code);
    }
}

void throwDbError(uint32_t fileId, uint32_t line, int32_t code) {
    if (code == cEnsStatus::kInternalErrorCode) throwDbInternalError(fileId, line);
    throw nZOVURA000::cExceptionBase(kDbComponent, fileId, line, code);
}

void throwDbInternalError(uint32_t fileId, uint32_t line) {
    throw nZOVURA000::cExceptionBase(kDbComponent, fileId, line);
}

}  // namespace kelvorndb
