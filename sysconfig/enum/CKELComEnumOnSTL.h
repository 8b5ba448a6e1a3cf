#pragma once
// Enumerators over a collection: the enumerator made first owns the
// collection; its clones refer to it and hold a reference on it, so the
// collection lives as long as any of them. Not guarded: one enumerator is
// used by one thread at a time.
#include <cstddef>
#include <memory>
#include <new>

#include "sysconfig/com/KelComObject.h"

template <class Itf, const IID* ItfId, class Collection, class Copy>
class CKELComEnumOnSTL : public CKELComObjectRootEx<CKELComMultiThreadModelNoCS>, public Itf {
public:
    using Element = typename Copy::Element;
    using Object = CKELComObject<CKELComEnumOnSTL>;

    // A new enumerator owning `collection`, with one reference for the caller.
    static Itf* Create(Collection collection) {
        auto owned = std::make_unique<Collection>(std::move(collection));
        Object* created = new Object();
        created->owned_ = std::move(owned);
        created->collection_ = created->owned_.get();
        created->cursor_ = created->collection_->begin();
        created->AddRef();
        return created;
    }

    HRESULT Next(uint32_t count, Element* out, uint32_t* fetched) override {
        if (!out || (count != 1 && !fetched)) return E_POINTER;
        if (!collection_) return E_FAIL;
        uint32_t delivered = 0;
        try {
            while (delivered < count && cursor_ != collection_->end()) {
                Copy::To(out[delivered], *cursor_);
                ++delivered;
                ++cursor_;
            }
        } catch (const std::bad_alloc&) {
            for (uint32_t i = 0; i < delivered; ++i) Copy::Destroy(out[i]);
            // The elements given back stay to be delivered again.
            for (uint32_t i = 0; i < delivered; ++i) --cursor_;
            if (fetched) *fetched = 0;
            return E_OUTOFMEMORY;
        }
        if (fetched) *fetched = delivered;
        return delivered == count ? S_OK : S_FALSE;
    }

    HRESULT Skip(uint32_t count) override {
        if (!collection_) return E_FAIL;
        for (uint32_t i = 0; i < count; ++i) {
            if (cursor_ == collection_->end()) return S_FALSE;
            ++cursor_;
        }
        return S_OK;
    }

    HRESULT Reset() override {
        if (!collection_) return E_FAIL;
        cursor_ = collection_->begin();
        return S_OK;
    }

    HRESULT Clone(Itf** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        Object* clone = new (std::nothrow) Object();
        if (!clone) return E_OUTOFMEMORY;
        clone->collection_ = collection_;
        clone->cursor_ = cursor_;
        clone->owner_ = owned_ ? static_cast<Itf*>(this) : owner_;
        if (clone->owner_) clone->owner_->AddRef();
        clone->AddRef();
        *out = clone;
        return S_OK;
    }

    HRESULT LookUpInterface(void* base, const IID& iid, void** out) {
        const KelComIntMapEntry table[] = {
            {ItfId, KelComOffsetOf<Itf>(static_cast<Object*>(this)), KelComEntryOffset()},
            {nullptr, 0, nullptr},
        };
        return CKELComObjectRootBase::InternalQueryInterface(base, table, iid, out);
    }

protected:
    CKELComEnumOnSTL() = default;
    ~CKELComEnumOnSTL() {
        if (owner_) owner_->Release();
    }

private:
    std::unique_ptr<Collection> owned_;
    Collection* collection_ = nullptr;
    typename Collection::const_iterator cursor_{};
    Itf* owner_ = nullptr;
};
