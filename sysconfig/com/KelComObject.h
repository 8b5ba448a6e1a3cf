#pragma once
// Reference-counted component objects of the expert: the root that holds the
// count, the wrapper that adds the IUnknown slots, and the interface-table
// helper.
#include <cstdint>
#include <utility>

#include "foundation/comruntime/kelComObjectRoot.h"
#include "foundation/comruntime/kelComRefCount.h"
#include "sysconfig/framework/wzSysInterfaces.h"

// Counts change under the process-wide component mutex; the objects bring no
// lock of their own.
class CKELComMultiThreadModelNoCS {};

template <class ThreadModel>
class CKELComObjectRootEx {
public:
    CKELComObjectRootEx() = default;
    CKELComObjectRootEx(const CKELComObjectRootEx&) = delete;
    CKELComObjectRootEx& operator=(const CKELComObjectRootEx&) = delete;

protected:
    ~CKELComObjectRootEx() = default;

    int m_refCount = 0;
};

// The interface that lies at `offset` bytes into an object of type T, for an
// interface table: the first entry is the object's IUnknown.
template <class Itf, class T>
uintptr_t KelComOffsetOf(T* object) {
    return uintptr_t(reinterpret_cast<char*>(static_cast<Itf*>(object)) -
                     reinterpret_cast<char*>(object));
}

// The object handed out: T plus the IUnknown slots. T provides
//   HRESULT LookUpInterface(void* base, const IID&, void**)
// which walks its interface table with CKELComObjectRootBase.
template <class T>
class CKELComObject final : public T {
public:
    template <class... Args>
    explicit CKELComObject(Args&&... args) : T(std::forward<Args>(args)...) {}

    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (!out) return E_POINTER;
        return this->LookUpInterface(this, iid, out);
    }
    uint32_t AddRef() override { return uint32_t(KelComIncrement(&this->m_refCount)); }
    uint32_t Release() override {
        // Releasing an object without references is the caller's fault; it
        // is ignored rather than freeing the object twice.
        if (this->m_refCount <= 0) return 0;
        const int count = KelComDecrement(&this->m_refCount);
        if (count == 0) {
            this->m_refCount = 1;  // guards the destruction against re-entry
            delete this;
        }
        return uint32_t(count);
    }
    // Hook of the runtime; nothing calls it.
    int FinalHook() { return 0; }
};
