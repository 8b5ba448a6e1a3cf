#pragma once
// Reference-counted ownership of one heap object, with the counts kept in
// a separately allocated storage block.
#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

#include "foundation/kelapal/quarks/tStatus.h"

namespace kelhtl {

namespace internal {

// Atomic strong and weak counts of one owned object. The strong
// references together hold one weak reference: the object goes with the
// last strong reference (through its own, virtual, destructor), the
// storage with the last reference of both kinds.
class SharedPtrStorageIndirect {
public:
    using Deleter = void (*)(void* object);

    // A storage owning `object` with one strong reference. When the storage
    // cannot be allocated, kelapalerr_memoryFull is recorded, `object` is
    // deleted and null returned; with an error already held, likewise.
    template <typename T>
    static SharedPtrStorageIndirect* Create(T* object, nKELAPAL000::tStatus& status) {
        return Create(object, [](void* p) { delete static_cast<T*>(p); }, status);
    }
    static SharedPtrStorageIndirect* Create(void* object, Deleter deleter, nKELAPAL000::tStatus& status);

    void* Get() const { return m_object; }
    uint32_t StrongCount() const { return m_strong.load(std::memory_order_acquire); }

    void AddStrong() { m_strong.fetch_add(1, std::memory_order_relaxed); }
    void ReleaseStrong();
    // A new strong reference unless the object is already gone.
    bool TryAddStrong();
    void AddWeak() { m_weak.fetch_add(1, std::memory_order_relaxed); }
    void ReleaseWeak();

private:
    SharedPtrStorageIndirect(void* object, Deleter deleter) : m_object(object), m_deleter(deleter) {}

    std::atomic<uint32_t> m_strong{1};
    std::atomic<uint32_t> m_weak{1};
    void* m_object;
    Deleter m_deleter;
};

}  // namespace internal

// A strong reference; copying adds one.
template <typename T>
class SharedPtr {
public:
    SharedPtr() = default;
    // Takes `object`; on failure (recorded in `status`) the pointer is empty
    // and `object` has been deleted.
    SharedPtr(T* object, nKELAPAL000::tStatus& status)
        : m_storage(object != nullptr ? internal::SharedPtrStorageIndirect::Create(object, status) : nullptr),
          m_object(m_storage != nullptr ? object : nullptr) {}
    SharedPtr(const SharedPtr& other) : m_storage(other.m_storage), m_object(other.m_object) {
        if (m_storage != nullptr) m_storage->AddStrong();
    }
    SharedPtr(SharedPtr&& other) noexcept
        : m_storage(std::exchange(other.m_storage, nullptr)), m_object(std::exchange(other.m_object, nullptr)) {}
    SharedPtr& operator=(SharedPtr other) noexcept {
        std::swap(m_storage, other.m_storage);
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~SharedPtr() { reset(); }

    void reset() {
        if (m_storage != nullptr) m_storage->ReleaseStrong();
        m_storage = nullptr;
        m_object = nullptr;
    }

    T* get() const { return m_object; }
    T& operator*() const { return *m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    uint32_t use_count() const { return m_storage != nullptr ? m_storage->StrongCount() : 0; }

private:
    internal::SharedPtrStorageIndirect* m_storage = nullptr;
    T* m_object = nullptr;
};

}  // namespace kelhtl
