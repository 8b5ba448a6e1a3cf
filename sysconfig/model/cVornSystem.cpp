#include "sysconfig/model/cVornSystem.h"

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornStatus.h"
#include "sysconfig/expert/ExpertIds.h"

namespace kelvornsae {

namespace {

[[noreturn]] void RaiseNoSuchItem(uint32_t line) {
    throw nZOVURA000::cExceptionBase(kComponent, kFileModel, line, WZSYS_E_NO_SUCH_ITEM);
}

}  // namespace

cVornSystem::cVornSystem(std::shared_ptr<iConfigurationSession> session) : session_(std::move(session)) {
    if (!session_) throw nZOVURA000::cExceptionBase(kComponent, kFileModel, __LINE__, kelvornErrInternal);
}

cVornSystem::~cVornSystem() { Shutdown(); }

void cVornSystem::Start() {}

void cVornSystem::Shutdown() { StopNotifications(); }

void cVornSystem::RegisterCallback(void* cookie, IwzSysPlugPlayCallback* callback) {
    std::lock_guard<std::recursive_mutex> lock(modelMutex_);
    if (callback_ || cookie_) throw nZOVURA000::cExceptionBase(kComponent, kFileModel, __LINE__, E_FAIL);
    callback->AddRef();
    callback_ = callback;
    cookie_ = cookie;
}

void cVornSystem::StopNotifications() {
    IwzSysPlugPlayCallback* held = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(modelMutex_);
        held = callback_;
        callback_ = nullptr;
        cookie_ = nullptr;
    }
    if (held) held->Release();
}

bool cVornSystem::ReportAllItems(IwzSysSearchSink* /*sink*/) {
    std::lock_guard<std::recursive_mutex> lock(deviceListMutex_);
    return false;
}

tItemNameList cVornSystem::GetItemNames() {
    std::lock_guard<std::recursive_mutex> lock(deviceListMutex_);
    return {};
}

IwzSysPropertyBag4* cVornSystem::GetItemPropertyBag(const wchar_t* /*item*/) {
    std::lock_guard<std::recursive_mutex> lock(deviceListMutex_);
    RaiseNoSuchItem(__LINE__);
}

bool cVornSystem::RefreshVolatileTags(const wchar_t* /*item*/, uint32_t count, const uint32_t* tags) {
    std::lock_guard<std::recursive_mutex> lock(deviceListMutex_);
    if (ipStackTexts_.UpdateIpStackTags(count, tags) == count) return true;
    RaiseNoSuchItem(__LINE__);
}

cVornDevice* cVornSystem::FindDeviceByItemName(const wchar_t* /*item*/) { RaiseNoSuchItem(__LINE__); }

}  // namespace kelvornsae
