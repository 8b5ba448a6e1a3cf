#pragma once
// Waits on hardware data-object events: an event reference created on a
// data object, waited on with the time left in a cTimeout, then deleted.
// The reference is published in the owner's tDataObjectRef so another
// thread can abort the wait.
#include <atomic>
#include <cstdint>

#include "hwmanager/core/dob/iDobEnsIF.h"
#include "hwmanager/core/port/iDevPortEnsIF.h"
#include "plugin/hwaccess/cTimeout.h"

namespace kelvrnpi {

// The slot in which an owner keeps the event reference of a wait in
// progress. Another thread may read it to abort the wait, so its fields are
// atomic; the handle is stored before the object that publishes it.
class tDataObjectRef {
public:
    tDataObjectRef() = default;
    tDataObjectRef(const tDataObjectRef& other) { Set(other.GetDob(), other.GetHandle()); }
    tDataObjectRef& operator=(const tDataObjectRef& other) {
        Set(other.GetDob(), other.GetHandle());
        return *this;
    }
    bool IsEmpty() const { return GetDob() == nullptr; }
    void Set(iDobEnsIF* dob, uint32_t handle) {
        m_handle.store(handle, std::memory_order_relaxed);
        m_dob.store(dob, std::memory_order_release);
    }
    void Clear() { m_dob.store(nullptr, std::memory_order_release); }
    iDobEnsIF* GetDob() const { return m_dob.load(std::memory_order_acquire); }
    uint32_t GetHandle() const { return m_handle.load(std::memory_order_relaxed); }
    // Aborts the wait on the kept reference (keeps the reference). Throws
    // the data object's error.
    void Release();

private:
    std::atomic<iDobEnsIF*> m_dob{nullptr};
    std::atomic<uint32_t> m_handle{0};
};

class cEventWait {
public:
    // Creates and arms an event reference of `eventType` on `dob`; a slot
    // that already holds one throws kelvornErrHwWaitRefExists.
    cEventWait(iDevPortEnsIF* port, iDobEnsIF* dob, uint32_t eventType, tDataObjectRef& ref);
    ~cEventWait();
    cEventWait(const cEventWait&) = delete;
    cEventWait& operator=(const cEventWait&) = delete;

    // Waits for the event with the port transaction released; a zero
    // time-out returns at once. Throws the wait's error.
    void Wait(const cTimeout& timeout);
    uint32_t GetHandle() const;
    bool IsArmed() const { return m_armed; }
    // Deletes the event reference and empties the owner's slot.
    void Delete();

private:
    iDevPortEnsIF* m_port;
    iDobEnsIF* m_dob;
    bool m_armed = false;
    uint32_t m_handle = 0;
    tDataObjectRef& m_ref;
};

// Has no effect; the plug-in offers nothing more on external timing sources.
int32_t UnregisterExternalTimingSource(int32_t timingSourceId);

}  // namespace kelvrnpi
