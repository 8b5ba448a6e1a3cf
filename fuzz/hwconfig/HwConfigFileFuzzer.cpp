// The hardware-configuration file: the input becomes "kelVorn.xml" in the
// product data folder; a session of the configuration store (acquired as a
// hardware manager acquires it) queries ports, which reads the file, and
// asks for a device's alias and registers a port, which read it under the
// file lock and rewrite it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/paths/cPath.h"
#include "foundation/paths/cSysqWrapper.h"
#include "hwconfig/iHwConfigEnsIF.h"
#include "kelvrnhc.h"
#include "support/FuzzSandbox.h"

namespace {

using kelvrnhc::iHwConfigEnsIF;

// The folder kind of the product data folder, where the store keeps its file.
constexpr int kProductDataFolderKind = 6;
constexpr uint32_t kCanProtocol = 1;
constexpr uint32_t kDefaultSerialNumber = 0x1234;

std::string g_file;

// Bad input is an internal error or a documented product code.
bool Check(const cEnsStatus& status, const char* call) {
    kelfuzz::CheckStatus(status.GetCode(), call, true);
    return !status.IsFatal();
}

// The first serial number the text names, so that the calls meet a device
// the file describes.
uint32_t FirstSerialNumber(const std::string& text) {
    const size_t at = text.find("serialnumber=\"");
    if (at == std::string::npos) return kDefaultSerialNumber;
    return static_cast<uint32_t>(std::strtoul(text.c_str() + at + 14, nullptr, 0));
}

iHwConfigEnsIF* Acquire() {
    void* object = nullptr;
    cEnsStatus status;
    KELVORN_EnsAcquireHwConfigInterface(kelvrnhc::kHwConfigInterfaceVersion, 0, nullptr, &object, &status);
    if (status.IsFatal() || !object) kelfuzz::Fail("no session: 0x%08X", static_cast<uint32_t>(status.GetCode()));
    return static_cast<iHwConfigEnsIF*>(object);
}

void Release(iHwConfigEnsIF* session) {
    cEnsStatus status;
    KELVORN_EnsReleaseHwConfigInterface(session, &status);
    if (status.IsFatal()) kelfuzz::Fail("release failed: 0x%08X", static_cast<uint32_t>(status.GetCode()));
}

void Query(iHwConfigEnsIF& session, uint32_t serialNumber) {
    cEnsStatus byPort;
    uint32_t portNumber = 0;
    session.GetPortNumber(1, serialNumber, &portNumber, &byPort);
    Check(byPort, "GetPortNumber");
    cEnsStatus byNumber;
    uint32_t portIndex = 0;
    uint32_t serial = 0;
    session.LookupPort(kCanProtocol, 1, &portIndex, &serial, &byNumber);
    Check(byNumber, "LookupPort");
}

// A change that failed leaves the file as it was.
void CheckUnchangedAfterFailure(bool succeeded, const std::string& text, const char* call) {
    if (!succeeded && kelfuzz::ReadFile(g_file) != text) kelfuzz::Fail("a failed %s changed the file", call);
}

void Modify(iHwConfigEnsIF& session, uint32_t serialNumber, const std::string& text) {
    int32_t code = 0;
    const uint64_t length = qvhcDeviceGetAlias(&session, serialNumber, 2, 0, nullptr, &code, nullptr);
    kelfuzz::CheckStatus(code, "qvhcDeviceGetAlias", true);
    CheckUnchangedAfterFailure(code >= 0, text, "qvhcDeviceGetAlias");
    if (code >= 0 && length > 0) {
        std::string alias(length, 'x');
        qvhcDeviceGetAlias(&session, serialNumber, 2, length, alias.data(), &code, nullptr);
        if (code < 0 || alias.back() != '\0')
            kelfuzz::Fail("qvhcDeviceGetAlias with the length it gave: 0x%08X", static_cast<uint32_t>(code));
    }

    const std::string before = kelfuzz::ReadFile(g_file);
    cEnsStatus registered;
    session.RegisterPort(kCanProtocol, serialNumber, 1, &registered);
    const bool ok = Check(registered, "RegisterPort");
    CheckUnchangedAfterFailure(ok, before, "RegisterPort");
    if (!ok) return;
    // What the store wrote reads back, with the port numbered.
    iHwConfigEnsIF* fresh = Acquire();
    cEnsStatus reread;
    uint32_t portNumber = 0;
    fresh->GetPortNumber(1, serialNumber, &portNumber, &reread);
    if (reread.IsFatal() || portNumber == 0)
        kelfuzz::Fail("the registered port reads back as 0x%08X, number %u", static_cast<uint32_t>(reread.GetCode()),
                      portNumber);
    Release(fresh);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kelfuzz::EnterSandbox(argc, argv);
    qvpath::cSysqWrapper wrapper;
    qvpath::cPath folder(kProductDataFolderKind, wrapper);
    folder.Append("kelVorn.xml");
    g_file = folder.GetPath();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelfuzz::RunScope run;
    const std::string text(reinterpret_cast<const char*>(data), size);
    kelfuzz::WriteFile(g_file, text);
    const uint32_t serialNumber = FirstSerialNumber(text);
    iHwConfigEnsIF* session = Acquire();
    Query(*session, serialNumber);
    Modify(*session, serialNumber, text);
    Release(session);
    return 0;
}
