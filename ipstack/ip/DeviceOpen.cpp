// Opens the automotive-Ethernet board of a serial number.
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "foundation/kelapal/quarks/tStatus.h"
#include "hwmanager/ae/accessor/cDeviceAccessor.h"
#include "hwmanager/ae/proxy/tInterfaceProxy_q512.h"
#include "foundation/sysroot/kelSysroot.h"
#include "hwmanager/core/apal/tDeviceInterfaceIterator.h"
#include "ipstack/ip/DeviceEnumeration.h"
#include "ipstack/shared/InternalError.h"
#include "ipstack/shared/IpStackLocation.h"
#include "kelvornStatus.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

// Callers pass their own __LINE__, so the report points at the failing call and not at this
// helper; `text` names that call or the error.
[[noreturn]] void Throw(int32_t code, int line, const char* text) {
    kelerr::Status status;
    status.SetCodeWithLocation(
        code, kelerr::SourceLocation{__FILE__, line, nKELVRNIPSTACK_LIB_23_8::kStackProcessComponent, text});
    throw kelerr::Exception(std::move(status));
}

// A platform error is thrown; a warning is dropped.
void CheckPlatform(const nKELAPAL000::tStatus& platform, int line, const char* text) {
    if (platform.IsFatal()) Throw(static_cast<int32_t>(platform.code), line, text);
}

}  // namespace

std::unique_ptr<kelvrnhm_ae_1_0::iInterfaceProxy_ae> OpenDeviceBySerialNumber(uint32_t serialNum) {
    nKELAPAL000::tStatus platform;
    nKELAPAL000::tDeviceInterfaceIterator entries(kelvrnhm_ae_1_0::kAeInterfaceType, platform);
    CheckPlatform(platform, __LINE__, "tDeviceInterfaceIterator");
    nKELAPAL000::tInterfacePath path;
    bool found = false;
    // A board whose serial number cannot be read ends the search with an exception; it is not
    // skipped. With no boards the body never runs and `found` stays false.
    for (; !entries.isDone(); entries.next()) {
        uint32_t serial = 0;
        size_t size = 0;
        entries.getDeviceProperty("SerialNum", &serial, sizeof serial, &size, platform);
        CheckPlatform(platform, __LINE__, "getDeviceProperty(\"SerialNum\")");
        if (serial != serialNum) continue;
        entries.getInterfacePath(path, platform);
        CheckPlatform(platform, __LINE__, "getInterfacePath");
        found = true;
        // Leaving before next() keeps the iterator on the matching board, which IsQ512Board still
        // has to examine below.
        break;
    }
    if (!found) Throw(kelvornErrAliasCharacter, __LINE__, "kelvornErrAliasCharacter");

    if (kelvrnhm_ae_1_0::IsQ512Board(entries)) {
        // The proxy is owned from the start, so when open() fails and CheckPlatform throws, it is
        // destroyed during unwinding and the caller gets nothing half-opened.
        auto proxy = std::make_unique<kelvrnhm_ae_1_0::tInterfaceProxy_q512>();
        proxy->open(path.text, platform);
        CheckPlatform(platform, __LINE__, "tInterfaceProxy_q512::open");
        return proxy;
    }
    auto proxy = std::make_unique<kelvrnhm_ae_1_0::tInterfaceProxy_ae>();
    proxy->open(path.text, platform);
    CheckPlatform(platform, __LINE__, "tInterfaceProxy_ae::open");
    return proxy;
}

// Works without throwing on platform errors: a fatal status while listing boards ends the search
// and gives "", the same result as when no board is denied.
std::string FindDeniedDeviceNode() {
    nKELAPAL000::tStatus platform;
    nKELAPAL000::tDeviceInterfaceIterator entries(kelvrnhm_ae_1_0::kAeInterfaceType, platform);
    for (; !platform.IsFatal() && !entries.isDone(); entries.next()) {
        nKELAPAL000::tInterfacePath path;
        entries.getInterfacePath(path, platform);
        if (platform.IsFatal()) break;
        // The path is resolved through the sysroot helper first, so the check and the returned
        // name both concern the resolved node.
        const std::string node = kelsysroot::Resolve(path.text);
        // Only a permission refusal counts. A node that fails for another reason, such as ENOENT
        // for a missing one, is passed over and the search goes on.
        if (::access(node.c_str(), R_OK | W_OK) != 0 && (errno == EACCES || errno == EPERM)) return node;
    }
    return "";
}

// Returns normally when no node is denied, so a caller handling another failure can call this
// first and then report its own error.
void ThrowIfDeviceDenied() {
    const std::string denied = FindDeniedDeviceNode();
    if (denied.empty()) return;
    nKELVRNIPSTACK_LIB_23_8::ThrowWithInternalError(
        kelvornErrDeviceAccessDenied,
        kelerr::SourceLocation{__FILE__, __LINE__, nKELVRNIPSTACK_LIB_23_8::kStackProcessComponent,
                               "kelvornErrDeviceAccessDenied"},
        EACCES, ("access to the device node " + denied + " was denied").c_str(), "open");
}

}  // namespace nKELVRNIPSTACK_23_8
