// Exports of the configuration store: the qvhc functions and the
// interface entry points of the hardware managers.
#include <cstring>
#include <string>

#include "hwconfig/HwConfigStatus.h"
#include "hwconfig/cSessionManager.h"
#include "hwconfig/iHwConfigEnsIF.h"
#include "kelvornStatus.h"
#include "kelvrnhc.h"

namespace {

using kelvrnhc::cSessionManager;
using kelvrnhc::fileid::kExports;

// Either pointer may be null; the caller then does not receive that value.
void Report(const cEnsStatus& status, int32_t* code, int32_t* info) {
    if (code) *code = status.GetCode();
    if (info) *info = static_cast<int32_t>(status.GetInfo());
}

// Runs `work` with a fresh status word; every exception becomes the status.
template <typename Work>
void RunExport(int32_t* code, int32_t* info, Work&& work) {
    cEnsStatus status;
    try {
        work(status);
    } catch (...) {
        kelvrnhc::RecordCurrentException(status, kExports, __LINE__);
    }
    Report(status, code, info);
}

void Fail(cEnsStatus& status, uint32_t line, int32_t code) {
    status.SetError(kelvrnhc::kComponent, kExports, line, code);
}

}  // namespace

void* qvhcCreateSession(int32_t* code, int32_t* info) {
    // Stays null when Register fails, so the caller can test the handle as well as the code.
    void* handle = nullptr;
    RunExport(code, info, [&](cEnsStatus&) { handle = cSessionManager::Instance().Register(); });
    return handle;
}

// There is no status to report into, so failures such as an unknown handle are dropped.
void qvhcDestroySession(void* session) {
    try {
        cSessionManager::Instance().Remove(session);
    } catch (...) {
    }
}

void qvhcReassignMapping(void* session, uint32_t serialNumber, uint32_t portIndex, uint32_t newPortNumber,
                         int32_t* code, int32_t* info) {
    RunExport(code, info, [&](cEnsStatus&) {
        // The reference returned by Lookup lives until the call ends, so the session survives a
        // Remove on another thread.
        cSessionManager::Instance().Lookup(session)->ReassignMapping(serialNumber, portIndex, newPortNumber);
    });
}

uint64_t qvhcDeviceGetAlias(void* session, uint32_t serialNumber, uint32_t portCount, uint64_t bufferSize,
                            char* buffer, int32_t* code, int32_t* info) {
    // Stays 0 on failure. On success it is the size with the terminating NUL, which a caller can
    // ask for by passing a null buffer.
    uint64_t result = 0;
    RunExport(code, info, [&](cEnsStatus& status) {
        const std::string alias = cSessionManager::Instance().Lookup(session)->GetAlias(serialNumber, portCount);
        if (buffer) {
            // Equality fails too, because the NUL needs a byte: "VORNDev1" has 8 characters and
            // needs a bufferSize of 9.
            if (alias.size() >= bufferSize) return Fail(status, __LINE__, kelvornErrBufferTooSmall);
            std::memcpy(buffer, alias.c_str(), alias.size() + 1);
        }
        result = alias.size() + 1;
    });
    return result;
}

void qvhcDeviceSetAlias(void* session, uint32_t serialNumber, uint32_t portCount, uint64_t bufferSize,
                        const char* alias, int32_t* code, int32_t* info) {
    RunExport(code, info, [&](cEnsStatus& status) {
        if (bufferSize == 0 || !alias) return Fail(status, __LINE__, kelvornErrNullPointer);
        // Reads at most bufferSize bytes, so the text need not end in a NUL: "ABCDEF" with a
        // bufferSize of 4 sets "ABCD".
        const size_t length = ::strnlen(alias, bufferSize);
        if (length == 0) return Fail(status, __LINE__, kelvornErrNullPointer);
        cSessionManager::Instance().Lookup(session)->SetAlias(serialNumber, portCount, std::string(alias, length));
    });
}

void KELVORN_EnsAcquireHwConfigInterface(uint32_t version, uint32_t, const void*, void** out, cEnsStatus* status) {
    // A status that is already fatal is kept, and neither a session nor *out is touched.
    if (!status || status->IsFatal()) return;
    // Checked before Register, so no session is entered in the table that could not be handed out.
    if (version != kelvrnhc::kHwConfigInterfaceVersion || !out) {
        status->SetInternalError(kelvrnhc::kComponent, kExports, __LINE__);
        return;
    }
    try {
        *out = cSessionManager::Instance().Register();
    } catch (...) {
        kelvrnhc::RecordCurrentException(*status, kExports, __LINE__);
    }
}

void KELVORN_EnsReleaseHwConfigInterface(void* object, cEnsStatus* status) {
    // With a fatal status the session stays registered, so callers must pass one that is not fatal
    // to release it.
    if (!status || status->IsFatal()) return;
    // Null is an internal error, while an address not in the table gets kelvornErrInvalidReference
    // from Remove.
    if (!object) {
        status->SetInternalError(kelvrnhc::kComponent, kExports, __LINE__);
        return;
    }
    try {
        cSessionManager::Instance().Remove(object);
    } catch (...) {
        kelvrnhc::RecordCurrentException(*status, kExports, __LINE__);
    }
}
