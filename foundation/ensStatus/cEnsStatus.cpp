/*
 * Keeps one code plus a packed word with the error flag, the kind and the location. The first
 * error stays, because the setters return early once the status is fatal. A warning enters only an
 * empty status, so an error can replace a warning but not the reverse. Merge applies the same
 * ranking to a whole status.
 */
#include "foundation/ensStatus/cEnsStatus.h"

// The flag and kind bits survive. Component, file id and line are masked to their field widths, so
// excess high bits are dropped instead of spilling into a neighbouring field.
void cEnsStatus::SetLocation(uint32_t component, uint32_t fileId, uint32_t line) {
    const uint32_t kept = m_info & (kErrorFlag | (kKindMask << kKindShift));
    m_info = kept | ((component & kComponentMask) << kComponentShift) | ((fileId & kFileIdMask) << kFileIdShift) |
             (line & kLineMask);
}

void cEnsStatus::SetError(uint32_t component, uint32_t fileId, uint32_t line, int32_t code) {
    if (IsFatal()) return;
    m_code = code;
    m_info &= ~(kErrorFlag | (kKindMask << kKindShift));
    m_info |= kErrorFlag | (kKindUser << kKindShift);
    SetLocation(component, fileId, line);
}

void cEnsStatus::SetInternalError(uint32_t component, uint32_t fileId, uint32_t line) {
    if (IsFatal()) return;
    m_code = kInternalErrorCode;
    m_info &= ~(kErrorFlag | (kKindMask << kKindShift));
    m_info |= kErrorFlag | (kKindInternal << kKindShift);
    SetLocation(component, fileId, line);
}

void cEnsStatus::SetSystemError(uint32_t component, uint32_t fileId, uint32_t line, int32_t code) {
    if (IsFatal()) return;
    m_code = code;
    m_info |= kErrorFlag | (kKindSystemService << kKindShift);
    SetLocation(component, fileId, line);
}

void cEnsStatus::SetSystemWarning(uint32_t component, uint32_t fileId, uint32_t line, int32_t code) {
    if (!IsEmpty()) return;
    m_code = code;
    m_info &= ~(kErrorFlag | (kKindMask << kKindShift));
    m_info |= kKindSystemService << kKindShift;
    SetLocation(component, fileId, line);
}

void cEnsStatus::SetWarning(uint32_t component, uint32_t fileId, uint32_t line, int32_t code) {
    if (!IsEmpty()) return;
    m_code = code;
    m_info &= ~(kErrorFlag | (kKindMask << kKindShift));
    m_info |= kKindUser << kKindShift;
    SetLocation(component, fileId, line);
}

cEnsStatus& cEnsStatus::Merge(const cEnsStatus& other) {
    // With warning 5 held, merging error -3 gives -3, while merging warning 7 keeps 5; merging an
    // empty status or the object itself changes nothing.
    if (&other != this && !other.IsEmpty() && !IsFatal() && (other.IsFatal() || IsEmpty())) {
        m_code = other.m_code;
        m_info = other.m_info;
    }
    return *this;
}
