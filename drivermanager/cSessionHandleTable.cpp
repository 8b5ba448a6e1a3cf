/*
 * Maps integer handles to session objects and keeps an entry alive while callers use it. A session
 * is entered by Register, borrowed by Lookup, given back by Release and retired by Unregister.
 * Entry pointers, valid flags and use counts are parallel atomic arrays under one index, so Lookup
 * and the usual Release need no table mutex; adding and removing entries does. If uses outlast
 * Unregister's tries, the entry stays behind as invalid, and the Release that brings the count to
 * 0 removes it. The table frees its own entry records, not the sessions or lock objects.
 */
#include "drivermanager/cSessionHandleTable.h"

#include <sched.h>

#include <cerrno>
#include <ctime>
#include <new>

#include "drivermanager/DmStatus.h"
#include "kelvornStatus.h"

namespace nVORNDM120 {

namespace {

void SleepMillisecondsResumed(uint32_t milliseconds) {
    // Splits into whole seconds and nanoseconds: 1500 ms gives 1 s and 500000000 ns. When a signal
    // interrupts the sleep, the loop goes on with the time left.
    timespec request{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    timespec remaining{};
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
}

}  // namespace

cSessionHandleTable::cSessionHandleTable()
    : m_entries(new std::atomic<tEntry*>[kHandleCount]),
      m_valid(new std::atomic<uint8_t>[kHandleCount]),
      m_useCounts(new std::atomic<int32_t>[kHandleCount]),
      m_tableMutex(m_mutexStatus),
      m_sharedSessionLock(m_mutexStatus) {
    // Arrays of atomics created by plain new are not guaranteed to start at zero, so each element
    // is stored explicitly.
    for (uint32_t i = 0; i < kHandleCount; ++i) {
        m_entries[i].store(nullptr);
        m_valid[i].store(0);
        m_useCounts[i].store(0);
    }
    if (m_mutexStatus.IsFatal() || !m_tableMutex.IsCreated() || !m_sharedSessionLock.IsCreated()) {
        // The constructor cannot return an error; it records one here, and CheckTable then turns
        // away every operation.
        m_tableStatus.SetSystemError(kDmComponent, kFileSessionHandleTable, __LINE__,
                                     kelapalerr_softwareFaultAPALInternalUseOnly);
    }
}

cSessionHandleTable::~cSessionHandleTable() {
    for (uint32_t i = 0; i < kHandleCount; ++i) delete m_entries[i].load();
}

bool cSessionHandleTable::CheckTable(cEnsStatus* status) const {
    if (status == nullptr) return false;
    // Merging first means that an error already in the caller's status stops the operation too, so
    // later fatal checks concern only the current call.
    status->Merge(m_tableStatus);
    return status->IsNonFatal();
}

bool cSessionHandleTable::Register(iDevPortEnsIF* lockObject, iDmSessionIF* session, uint32_t* handle,
                                   cEnsStatus* status) {
    if (!CheckTable(status)) return false;
    if (session == nullptr || handle == nullptr) {
        DmInternalError(status, kFileSessionHandleTable, __LINE__);
        return false;
    }
    if (lockObject == nullptr && session->GetLockKind() == 0) {
        DmInternalError(status, kFileSessionHandleTable, __LINE__);
        return false;
    }
    nKELAPAL000::tMutexGuard guard(m_tableMutex);
    // The search starts at the lowest index that may be free. If that is 5 while 5 and 6 are taken
    // and 7 is free, index 7 is used and the caller gets handle 8.
    uint32_t index = m_lowestFree;
    while (index < kHandleCount && m_entries[index].load() != nullptr) ++index;
    m_lowestFree = index;
    if (index == kHandleCount) {
        DmError(status, kFileSessionHandleTable, __LINE__, kelvornErrTooManySessions);
        return false;
    }
    // The generation tells this entry from earlier or later ones at the same index.
    tEntry* entry = new (std::nothrow) tEntry{index, session, lockObject, m_nextGeneration};
    if (entry == nullptr) {
        DmError(status, kFileSessionHandleTable, __LINE__, kelvornErrOutOfMemory);
        return false;
    }
    ++m_nextGeneration;
    m_valid[index].store(0);
    // The entry is stored before the valid flag is set, so a lookup that sees the flag also finds
    // the entry.
    m_entries[index].store(entry);
    *handle = index + 1;
    // The use count is left as it is: it is 0 unless stale lookups of the
    // previous holder are still on their way out, and they will undo theirs.
    m_valid[index].store(1);
    return true;
}

void cSessionHandleTable::TakeSessionLock(tEntry* entry, uint32_t lockArgument, cEnsStatus* status) {
    if (entry->session->GetLockKind() != 0) {
        // All sessions with a non-zero lock kind share this one mutex, so they exclude each other;
        // the others lock through their own port object.
        m_sharedSessionLock.Lock();
    } else if (entry->lockObject == nullptr) {
        DmInternalError(status, kFileSessionHandleTable, __LINE__);
    } else if (!entry->lockObject->LockPort(lockArgument, status) && status->IsNonFatal()) {
        // A refusal without an error is turned into one, so that Lookup does not report success
        // without the lock.
        DmInternalError(status, kFileSessionHandleTable, __LINE__);
    }
}

void cSessionHandleTable::GiveSessionLockBack(tEntry* entry, cEnsStatus* status) {
    if (entry->session->GetLockKind() != 0) {
        m_sharedSessionLock.Unlock();
    } else if (entry->lockObject == nullptr) {
        DmInternalError(status, kFileSessionHandleTable, __LINE__);
    } else {
        entry->lockObject->UnlockPort(status);
    }
}

bool cSessionHandleTable::Lookup(uint32_t handle, iDmSessionIF** session, cEnsStatus* status, bool lockFlag,
                                 uint32_t lockArgument) {
    if (session != nullptr) *session = nullptr;
    if (!CheckTable(status)) return false;
    if (session == nullptr) {
        DmInternalError(status, kFileSessionHandleTable, __LINE__);
        return false;
    }
    if (!IsValidHandle(handle)) {
        DmError(status, kFileSessionHandleTable, __LINE__, kelvornErrInvalidReference);
        return false;
    }
    const uint32_t index = handle - 1;
    // Counting comes before the flag is read, while Unregister clears the flag before it reads the
    // count. So either this lookup sees the cleared flag or Unregister sees the use.
    m_useCounts[index].fetch_add(1);
    tEntry* entry = nullptr;
    if (m_valid[index].load() == 0) {
        DmError(status, kFileSessionHandleTable, __LINE__, kelvornErrInvalidReference);
    } else if ((entry = m_entries[index].load()) == nullptr) {
        DmInternalError(status, kFileSessionHandleTable, __LINE__);
    } else if (entry->session == nullptr) {
        DmError(status, kFileSessionHandleTable, __LINE__, kelvornErrInvalidReference);
    } else {
        *session = entry->session;
        // The use is already counted, so the entry stays in place while this call waits for the
        // lock.
        if (lockFlag) TakeSessionLock(entry, lockArgument, status);
    }
    if (status->IsFatal()) {
        *session = nullptr;
        // Also reached when taking the lock failed, so every failure after the increment undoes
        // it.
        m_useCounts[index].fetch_sub(1);
        return false;
    }
    return true;
}

void cSessionHandleTable::RemoveEntry(uint32_t index, tEntry* entry) {
    m_entries[index].store(nullptr);
    delete entry;
    // Keeps every index below m_lowestFree taken: with 9 stored, freeing index 4 lowers it to 4,
    // and the next registration gets handle 5.
    if (index < m_lowestFree) m_lowestFree = index;
}

bool cSessionHandleTable::RemoveIfUnused(uint32_t index, uint64_t generation) {
    for (;;) {
        {
            nKELAPAL000::tMutexGuard guard(m_tableMutex);
            tEntry* entry = m_entries[index].load();
            // Someone else may have removed the entry, or the index may already serve a newer
            // session; the generation check keeps that one from being deleted.
            if (entry == nullptr || entry->generation != generation || m_valid[index].load() != 0) return false;
            if (m_useCounts[index].load() == 0) {
                RemoveEntry(index, entry);
                return true;
            }
        }
        // The handle is invalid, so every use counted now belongs to a
        // lookup that is about to fail and undo its count.
        sched_yield();
    }
}

bool cSessionHandleTable::Release(uint32_t handle, cEnsStatus* status, bool lockFlag) {
    if (!CheckTable(status)) return false;
    if (!IsValidHandle(handle)) {
        DmError(status, kFileSessionHandleTable, __LINE__, kelvornErrInvalidReference);
        return false;
    }
    const uint32_t index = handle - 1;
    // Read without the mutex: the caller's own counted use, from an earlier successful Lookup, is
    // what keeps the entry from being freed.
    tEntry* entry = m_entries[index].load();
    if (entry == nullptr) {
        DmInternalError(status, kFileSessionHandleTable, __LINE__);
        return false;
    }
    if (entry->session == nullptr) {
        DmError(status, kFileSessionHandleTable, __LINE__, kelvornErrInvalidReference);
        return false;
    }
    // The lock is reached through the entry, so it has to be given back before the count drops and
    // the entry may vanish.
    if (lockFlag) GiveSessionLockBack(entry, status);
    if (status->IsFatal()) return false;

    // While this caller's use is counted the entry cannot be removed, so its
    // generation identifies it after the decrement.
    const uint64_t generation = entry->generation;
    int32_t count = m_useCounts[index].load();
    // A failed exchange reloads count, and the loop ends at 0, so surplus releases cannot push the
    // count negative.
    while (count > 0 && !m_useCounts[index].compare_exchange_weak(count, count - 1)) {
    }
    if (count <= 0) return false;  // nothing was counted
    // A valid handle keeps its entry at count 0, ready for the next lookup; only an unregistered
    // one is removed.
    if (count - 1 == 0 && m_valid[index].load() == 0) return RemoveIfUnused(index, generation);
    return false;
}

bool cSessionHandleTable::Unregister(uint32_t handle, iDmSessionIF** session, cEnsStatus* status) {
    if (!CheckTable(status)) return false;
    if (!IsValidHandle(handle)) {
        DmError(status, kFileSessionHandleTable, __LINE__, kelvornErrInvalidReference);
        return false;
    }
    const uint32_t index = handle - 1;
    cEnsStatus ownStatus;
    bool removed = false;
    {
        // The mutex is held through the whole wait. Uses can still end, because Release lowers the
        // count without it; a Release that wants to remove the entry blocks until this call is
        // done, so only one of them removes it.
        nKELAPAL000::tMutexGuard guard(m_tableMutex);
        m_valid[index].store(0);
        tEntry* entry = m_entries[index].load();
        if (entry == nullptr) {
            DmError(&ownStatus, kFileSessionHandleTable, __LINE__, kelvornErrInvalidReference);
        } else if (entry->session == nullptr) {
            DmError(&ownStatus, kFileSessionHandleTable, __LINE__, kelvornErrInvalidReference);
            if (session != nullptr) *session = nullptr;
        } else {
            // The session is handed out even if the entry cannot be removed yet, so a false result
            // does not mean that no session was found.
            if (session != nullptr) *session = entry->session;
            for (uint32_t attempt = 0; attempt < kUnregisterTries; ++attempt) {
                if (m_useCounts[index].load() == 0) {
                    RemoveEntry(index, entry);
                    removed = true;
                    break;
                }
                entry->session->Abort(&ownStatus);
                // Sleeps grow from 0 to 127 ms, 8128 ms in total if all tries are used. Once Abort
                // has reported an error, the remaining tries run without pause.
                if (ownStatus.IsNonFatal()) SleepMillisecondsResumed(attempt);
            }
        }
    }
    status->Merge(ownStatus);
    return removed;
}

int32_t cSessionHandleTable::GetUseCount(uint32_t handle, cEnsStatus* status) {
    if (!CheckTable(status)) return 0;
    if (!IsValidHandle(handle)) {
        DmInternalError(status, kFileSessionHandleTable, __LINE__);
        return 0;
    }
    // Only a snapshot: other threads may change it at once, and it can include lookups that are
    // about to fail.
    return m_useCounts[handle - 1].load();
}

}  // namespace nVORNDM120
