/*
 * Runs one event wait from creation to deletion and lets another thread break it off. The
 * constructor creates the reference and publishes it in the owner's slot, Wait blocks on it with
 * the port unlocked, and Delete or the destructor removes it and empties the slot. Release works
 * from the slot alone, so the aborting thread needs no access to the wait object.
 */
#include "plugin/hwaccess/cEventWait.h"

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornStatus.h"

namespace kelvrnpi {
namespace {
constexpr uint32_t kComponentEventWait = 9;
constexpr uint32_t kFileIdEventWait = 81;
constexpr uint32_t kEventFlags = 1;
}  // namespace

void tDataObjectRef::Release() {
    // The object is loaded before the handle: this acquire load pairs with the release store in
    // Set, so a non-null object guarantees that its handle is visible too.
    iDobEnsIF* dob = GetDob();
    if (!dob) return;
    cEnsStatus status;
    dob->AbortWaitRef(GetHandle(), status);
    ThrowIfEnsError(status);
}

cEventWait::cEventWait(iDevPortEnsIF* port, iDobEnsIF* dob, uint32_t eventType, tDataObjectRef& ref)
    : m_port(port), m_dob(dob), m_ref(ref) {
    // Checked before anything is created, so a refused second wait leaves no event reference
    // behind and the first one's slot untouched.
    if (!ref.IsEmpty()) throw nZOVURA000::cExceptionBase(kComponentEventWait, kFileIdEventWait, __LINE__, kelvornErrHwWaitRefExists);
    if (!m_dob) throw nZOVURA000::cExceptionBase(kComponentEventWait, kFileIdEventWait, __LINE__);
    cEnsStatus status;
    int32_t handle = 0;
    m_dob->CreateEventRef(eventType, kEventFlags, nullptr, 0, &handle, status);
    ThrowIfEnsError(status);
    m_handle = static_cast<uint32_t>(handle);
    m_armed = true;
    m_ref.Set(m_dob, m_handle);
}

cEventWait::~cEventWait() {
    try {
        // A destructor must not throw, so an error from deleting the reference is dropped here;
        // call Delete directly to see it.
        Delete();
    } catch (...) {
    }
}

void cEventWait::Wait(const cTimeout& timeout) {
    if (!m_armed) throw nZOVURA000::cExceptionBase(kComponentEventWait, kFileIdEventWait, __LINE__);
    // A zero time-out asks once whether the event holds now, without
    // blocking, so the port stays held.
    const bool blocks = timeout.GetKind() != cTimeout::kZero;
    if (m_port && blocks) {
        cEnsStatus dropped;
        m_port->UnlockPort(&dropped);
    }
    cEnsStatus status;
    uint32_t result = 0;
    m_dob->Wait(m_handle, timeout.GetRemaining(), nullptr, &result, status);
    if (m_port && blocks) {
        cEnsStatus dropped;
        m_port->LockPort(0, &dropped);
    }
    // Thrown only after LockPort has been called, so a failed or aborted wait also goes back
    // through the relock that the caller relies on.
    ThrowIfEnsError(status);
}

uint32_t cEventWait::GetHandle() const {
    if (!m_armed) throw nZOVURA000::cExceptionBase(kComponentEventWait, kFileIdEventWait, __LINE__);
    return m_handle;
}

void cEventWait::Delete() {
    if (!m_armed) return;
    cEnsStatus status;
    m_dob->DeleteWaitRef(m_handle, status);
    m_ref.Clear();
    m_armed = false;
    // The slot and the armed flag are cleared before this throw, so a failed deletion is not tried
    // again by the destructor.
    ThrowIfEnsError(status);
}

int32_t UnregisterExternalTimingSource(int32_t) { return 0; }

}  // namespace kelvrnpi
