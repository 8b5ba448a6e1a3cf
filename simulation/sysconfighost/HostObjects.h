#pragma once
// The framework-side objects the host hands to the plug-in: the search sink
// and the notification callback. Each counts its references so the host can
// check at the end that the plug-in gave back every one it took.
#include <atomic>
#include <functional>

#include "sysconfig/framework/wzSysInterfaces.h"

namespace kelsimsysconfig {

template <class Itf>
class cCountedObject : public Itf {
public:
    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!(iid == IID_IUnknown)) return E_NOINTERFACE;
        AddRef();
        *out = static_cast<Itf*>(this);
        return S_OK;
    }
    uint32_t AddRef() override { return uint32_t(++count_); }
    // The host owns these objects; the last release does not free them.
    uint32_t Release() override { return uint32_t(--count_); }
    int Count() const { return count_.load(); }

private:
    std::atomic<int> count_{1};
};

// Calls `onBag` with every bag of a search; the bag stays the plug-in's.
class cSearchSink final : public cCountedObject<IwzSysSearchSink> {
public:
    explicit cSearchSink(std::function<void(IwzSysPropertyBag4*)> onBag) : onBag_(std::move(onBag)) {}
    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT ReportItem(IwzSysPropertyBag4* bag) override {
        if (!bag) return E_POINTER;
        onBag_(bag);
        return S_OK;
    }

private:
    std::function<void(IwzSysPropertyBag4*)> onBag_;
};

// Calls `onNotify` with every notification; the enumerator stays the plug-in's.
class cNotificationCallback final : public cCountedObject<IwzSysPlugPlayCallback> {
public:
    explicit cNotificationCallback(std::function<void(void*, int32_t, IwzSysEnumStringList*)> onNotify)
        : onNotify_(std::move(onNotify)) {}
    HRESULT Notify(void* cookie, int32_t kind, IwzSysEnumStringList* names) override {
        onNotify_(cookie, kind, names);
        return S_OK;
    }

private:
    std::function<void(void*, int32_t, IwzSysEnumStringList*)> onNotify_;
};

}  // namespace kelsimsysconfig
