#pragma once
// Counted reference to a stack client: holds the client alive and its access
// lock shared (a call in progress) or exclusive (a start or a clear).
#include <memory>
#include <mutex>
#include <utility>

#include <boost/thread/shared_mutex.hpp>

namespace nKELVRNIPSTACK_LIB_23_8 {

template <typename T>
class tAccessManagedRef {
public:
    tAccessManagedRef() = default;
    // Takes the client's lock (may wait); an empty pointer holds nothing.
    tAccessManagedRef(std::shared_ptr<T> client, bool exclusive)
        : m_client(std::move(client)), m_exclusive(exclusive) {
        if (!m_client) return;
        if (m_exclusive)
            m_client->GetAccessLock().lock();
        else
            m_client->GetAccessLock().lock_shared();
    }
    // Takes over a hold the caller has already taken.
    tAccessManagedRef(std::shared_ptr<T> client, bool exclusive, std::adopt_lock_t)
        : m_client(std::move(client)), m_exclusive(exclusive) {}
    tAccessManagedRef(tAccessManagedRef&& other) noexcept
        : m_client(std::move(other.m_client)), m_exclusive(other.m_exclusive) {}
    tAccessManagedRef& operator=(tAccessManagedRef&& other) noexcept {
        if (this != &other) {
            Release();
            m_client = std::move(other.m_client);
            m_exclusive = other.m_exclusive;
        }
        return *this;
    }
    tAccessManagedRef(const tAccessManagedRef&) = delete;
    tAccessManagedRef& operator=(const tAccessManagedRef&) = delete;
    ~tAccessManagedRef() { Release(); }

    T* operator->() const { return m_client.get(); }
    T& operator*() const { return *m_client; }
    T* get() const { return m_client.get(); }
    const std::shared_ptr<T>& client() const { return m_client; }
    explicit operator bool() const { return m_client != nullptr; }
    bool IsExclusive() const { return m_exclusive; }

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
    void Unlock() {
        if (m_exclusive)
            m_client->GetAccessLock().unlock();
        else
            m_client->GetAccessLock().unlock_shared();
    }
    void Release() {
        if (!m_client) return;
        Unlock();
        m_client.reset();
    }

    std::shared_ptr<T> m_client;
    bool m_exclusive = false;
};

}  // namespace nKELVRNIPSTACK_LIB_23_8
