#include "ipstack/proxy/ProxyProcess.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "ipstack/shared/utilities.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

constexpr int32_t kDefaultAddressWait = 30000;

std::mutex& NameLock() {
    static std::mutex lock;
    return lock;
}

std::string& Name() {
    static std::string name;
    return name;
}

std::atomic<int32_t> g_addressWait{kDefaultAddressWait};

}  // namespace

void SetProxyStackName(const std::string& name) {
    std::lock_guard<std::mutex> lock(NameLock());
    Name() = name;
}

std::string GetProxyStackName() {
    std::lock_guard<std::mutex> lock(NameLock());
    return Name();
}

void EndProcessOnProxyFailure(const kelerr::Status& status) {
    nKELVRNIPSTACK_LIB_23_8::WriteStatusFile(GetProxyStackName(), status);
    std::fflush(nullptr);
    // Other threads still run: no exit handlers or static destructors.
    std::_Exit(1);
}

int32_t GetProxyAddressWait() { return g_addressWait.load(); }

void SetProxyAddressWait(int32_t milliseconds) { g_addressWait.store(milliseconds); }

}  // namespace nKELVRNIPSTACK_23_8
