#pragma once
// Counted reference to a stack client: holds the client alive and its access
// lock shared (a call in progress) or exclusive (a start or a clear).
//
// A borrowed reference holds only the lock. It is for clients whose owner
// takes exclusive access before letting go of them: the shared hold then
// keeps the client alive without a count of its own.
#include <memory>
#include <mutex>
#include <utility>

#include "ipstack/stack/tAccessLock.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

template <typename T>
class tAccessManagedRef {
public:
    tAccessManagedRef() = default;
    // Takes the client's lock (may wait); an empty pointer holds nothing.
    tAccessManagedRef(std::shared_ptr<T> client, bool exclusive)
        : m_owner(std::move(client)), m_client(m_owner.get()), m_exclusive(exclusive) {
        Lock();
    }
    // Takes over a hold the caller has already taken.
    tAccessManagedRef(std::shared_ptr<T> client, bool exclusive, std::adopt_lock_t)
        : m_owner(std::move(client)), m_client(m_owner.get()), m_exclusive(exclusive) {}
    // Borrows a client: takes its lock (may wait).
    tAccessManagedRef(T& client, bool exclusive) : m_client(&client), m_exclusive(exclusive) { Lock(); }
    // Borrows a client whose lock the caller has already taken.
    tAccessManagedRef(T& client, bool exclusive, std::adopt_lock_t) : m_client(&client), m_exclusive(exclusive) {}
    tAccessManagedRef(tAccessManagedRef&& other) noexcept
        : m_owner(std::move(other.m_owner)),
          m_client(std::exchange(other.m_client, nullptr)),
          m_exclusive(other.m_exclusive) {}
    tAccessManagedRef& operator=(tAccessManagedRef&& other) noexcept {
        if (this != &other) {
            Release();
            m_owner = std::move(other.m_owner);
            m_client = std::exchange(other.m_client, nullptr);
            m_exclusive = other.m_exclusive;
        }
        return *this;
    }
    tAccessManagedRef(const tAccessManagedRef&) = delete;
    tAccessManagedRef& operator=(const tAccessManagedRef&) = delete;
    ~tAccessManagedRef() { Release(); }

    T* operator->() const { return m_client; }
    T& operator*() const { return *m_client; }
    T* get() const { return m_client; }
    // The owning pointer; empty for a borrowed reference.
    const std::shared_ptr<T>& client() const { return m_owner; }
    explicit operator bool() const { return m_client != nullptr; }
    bool IsExclusive() const { return m_exclusive; }

    // Makes a borrowed reference own its client; `owner` must point to it.
    void Own(std::shared_ptr<T> owner) {
        if (owner.get() == m_client) m_owner = std::move(owner);
    }

    // Gives up the current hold and waits for exclusive access.
    void MakeExclusive() {
        if (!m_client) return;
        Unlock();
        m_exclusive = true;
        m_client->GetAccessLock().lock();
    }
    // Turns a shared hold exclusive when no one else holds it; false, still
    // holding it shared, when someone does.
    bool TryMakeExclusive() {
        if (!m_client || m_exclusive) return true;
        auto& lock = m_client->GetAccessLock();
        lock.unlock_shared();
        if (lock.try_lock()) {
            m_exclusive = true;
            return true;
        }
        lock.lock_shared();
        return false;
    }
    // Turns an exclusive hold into a shared one in one step, waking waiters.
    void MakeSharedFromExclusive() {
        if (!m_client || !m_exclusive) return;
        m_client->GetAccessLock().unlock_and_lock_shared();
        m_exclusive = false;
    }

private:
    void Lock() {
        if (!m_client) return;
        if (m_exclusive)
            m_client->GetAccessLock().lock();
        else
            m_client->GetAccessLock().lock_shared();
    }
    void Unlock() {
        if (m_exclusive)
            m_client->GetAccessLock().unlock();
        else
            m_client->GetAccessLock().unlock_shared();
    }
    void Release() {
        if (!m_client) return;
        Unlock();
        m_client = nullptr;
        m_owner.reset();
    }

    std::shared_ptr<T> m_owner;
    T* m_client = nullptr;
    bool m_exclusive = false;
};

}  // namespace nKELVRNIPSTACK_LIB_23_8
