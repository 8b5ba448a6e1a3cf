#pragma once
// The expert's model of the machine's bus-interface devices and their
// ports. This build holds no devices yet: every search finds nothing and
// every item lookup fails with 0x80040375.
#include <cstdint>
#include <memory>
#include <mutex>

#include "sysconfig/enum/CwzSysEnumerators.h"
#include "sysconfig/framework/wzSysInterfaces.h"
#include "sysconfig/model/IpStackTexts.h"
#include "sysconfig/session/cConfigurationSession.h"

namespace kelvornsae {

class cVornDevice;

class cVornSystem {
public:
    // An empty session raises 0xBFF63001.
    explicit cVornSystem(std::shared_ptr<iConfigurationSession> session);
    ~cVornSystem();
    cVornSystem(const cVornSystem&) = delete;
    cVornSystem& operator=(const cVornSystem&) = delete;

    void Start();
    void Shutdown();

    // Fails with E_FAIL when a callback or cookie is already held; else
    // keeps both and a reference on the callback.
    void RegisterCallback(void* cookie, IwzSysPlugPlayCallback* callback);
    // Releases and forgets the callback and the cookie.
    void StopNotifications();

    // Hands one bag per item to the sink; returns whether a device was reported.
    bool ReportAllItems(IwzSysSearchSink* sink);
    tItemNameList GetItemNames();
    // A new reference on the bag of the item; an unknown item raises 0x80040375.
    IwzSysPropertyBag4* GetItemPropertyBag(const wchar_t* item);
    // Refreshes the requested volatile tags of the item; returns whether
    // every requested tag was refreshed.
    bool RefreshVolatileTags(const wchar_t* item, uint32_t count, const uint32_t* tags);

    // The device record of a device item; the caller holds the device-list
    // mutex. An unknown name raises 0x80040375.
    cVornDevice* FindDeviceByItemName(const wchar_t* item);
    std::recursive_mutex& DeviceListMutex() { return deviceListMutex_; }

    cIpStackTexts& IpStackTexts() { return ipStackTexts_; }
    const std::shared_ptr<iConfigurationSession>& ConfigurationSession() const { return session_; }

private:
    std::shared_ptr<iConfigurationSession> session_;
    std::recursive_mutex modelMutex_;
    void* cookie_ = nullptr;
    IwzSysPlugPlayCallback* callback_ = nullptr;
    std::recursive_mutex deviceListMutex_;
    cIpStackTexts ipStackTexts_;
};

}  // namespace kelvornsae
