#pragma once
// The session-handle table: handles 1 to 32768 (index + 1) for session
// objects of the plug-ins, with a use count per handle.
//
// Lookup counts a use before it reads the valid flag, and Unregister clears
// the valid flag before it waits for the count to reach 0, so an entry is
// never removed while a lookup that passed holds it. Lookups and releases
// take no table lock. Every change of a use count is one matched increment
// and decrement: registration does not reset it, so a stale lookup that
// counted a slot just before it was reused can never drive it below 0.
#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/kelapal/protons/tMutex.h"
#include "kelvrndm.h"

namespace nVORNDM120 {

class cSessionHandleTable {
public:
    static constexpr uint32_t kHandleCount = kSessionHandleCount;
    // Unregister's tries; try n sleeps n milliseconds.
    static constexpr uint32_t kUnregisterTries = 128;

    cSessionHandleTable();
    ~cSessionHandleTable();
    cSessionHandleTable(const cSessionHandleTable&) = delete;
    cSessionHandleTable& operator=(const cSessionHandleTable&) = delete;

    // Enters a session and its lock object (null only when the session's
    // GetLockKind answers non-zero) under the lowest free handle.
    bool Register(iDevPortEnsIF* lockObject, iDmSessionIF* session, uint32_t* handle, cEnsStatus* status);
    // Counts a use of a valid handle and hands out its session; with
    // lockFlag also takes the session's lock. True when the status holds no
    // error afterwards; on failure the use is not counted.
    bool Lookup(uint32_t handle, iDmSessionIF** session, cEnsStatus* status, bool lockFlag, uint32_t lockArgument);
    // Gives a lookup back (and the lock, with lockFlag). True when this call
    // removed the entry of an unregistered handle.
    bool Release(uint32_t handle, cEnsStatus* status, bool lockFlag);
    // Invalidates the handle, hands out its session and waits (up to 128
    // tries, aborting the session on each) for its uses to end. True when
    // this call removed the entry.
    bool Unregister(uint32_t handle, iDmSessionIF** session, cEnsStatus* status);
    // The current use count of a handle.
    int32_t GetUseCount(uint32_t handle, cEnsStatus* status);

    // The status recorded at construction (only a mutex failure).
    const cEnsStatus& GetTableStatus() const { return m_tableStatus; }

private:
    struct tEntry {
        uint32_t index;
        iDmSessionIF* session;
        iDevPortEnsIF* lockObject;
        uint64_t generation;
    };

    static bool IsValidHandle(uint32_t handle) { return handle >= 1 && handle <= kHandleCount; }
    bool CheckTable(cEnsStatus* status) const;
    void TakeSessionLock(tEntry* entry, uint32_t lockArgument, cEnsStatus* status);
    void GiveSessionLockBack(tEntry* entry, cEnsStatus* status);
    // Under the table mutex: frees the entry at `index` when it is still the
    // entry of `generation`, invalid, and without uses. True when it did.
    bool RemoveIfUnused(uint32_t index, uint64_t generation);
    // Under the table mutex: frees the entry at `index`.
    void RemoveEntry(uint32_t index, tEntry* entry);

    std::unique_ptr<std::atomic<tEntry*>[]> m_entries;
    std::unique_ptr<std::atomic<uint8_t>[]> m_valid;
    std::unique_ptr<std::atomic<int32_t>[]> m_useCounts;
    cEnsStatus m_tableStatus;
    nKELAPAL000::tStatus m_mutexStatus;
    nKELAPAL000::tMutex m_tableMutex;
    nKELAPAL000::tMutex m_sharedSessionLock;
    uint64_t m_nextGeneration = 1;  // under the table mutex
    uint32_t m_lowestFree = 0;      // every index below it is taken (under the table mutex)
};

}  // namespace nVORNDM120
