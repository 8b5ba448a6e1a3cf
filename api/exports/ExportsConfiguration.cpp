// Hardware-configuration forwards: traced, never call-logged. The store
// hands its status back as two words.
#include "api/calllog/cExportCall.h"
#include "kelvorn.h"
#include "kelvrnhc.h"

using namespace nVORNAPI120;

namespace {

// The store's two status words as the export's status word.
void TakeStoreStatus(cExportCall& call, int32_t code, int32_t info) {
    // The store reports a signed info word while SetRaw takes an unsigned one, so the cast keeps
    // the bits: an info of -1 arrives as 0xFFFFFFFF.
    static_cast<nVORNAPI120::cEnsStatus&>(call.status).SetRaw(code, uint32_t(info));
}

}  // namespace

extern "C" {

// A null Session is refused before the store is asked, so no session is created without a place to
// return its handle.
tApiStatus qvCreateConfigurationSession(void** Session) {
    cExportCall call("qvCreateConfigurationSession", __LINE__);
    call.TracePointer(Session, "\t[in] session pointer=%p\n");
    if (!Session) {
        SetApiError(call.status, kFileExports, __LINE__, kelvornErrNullPointer);
        return call.Finish();
    }
    int32_t code = 0;
    int32_t info = 0;
    // The store's answer lands in this local first; the caller's handle is replaced only once the
    // status is known to be non-fatal.
    void* session = nullptr;
    RunGuarded(call.status, kFileExports, __LINE__, [&] { session = qvhcCreateSession(&code, &info); });
    TakeStoreStatus(call, code, info);
    if (call.status.IsNonFatal()) *Session = session;
    const tApiStatus result = call.Translate();
    call.TraceU64(uint64_t(reinterpret_cast<uintptr_t>(*Session)), "\t[out] session handle=0x%016X");
    return call.Return(result);
}

// Returns nothing to the caller, so the record is closed with a plain 0 and call.status is not
// translated here.
void qvDestroyConfigurationSession(void* Session) {
    cExportCall call("qvDestroyConfigurationSession", __LINE__);
    call.TraceU64(uint64_t(reinterpret_cast<uintptr_t>(Session)), "\t[in] session handle=0x%016X");
    RunGuarded(call.status, kFileExports, __LINE__, [&] { qvhcDestroySession(Session); });
    call.Return(0);
}

tApiStatus qvReassignMapping(void* Session, uint32_t SerialNumber, uint32_t PortIndex, uint32_t NewLogicalNumber) {
    cExportCall call("qvReassignMapping", __LINE__);
    call.TraceU64(uint64_t(reinterpret_cast<uintptr_t>(Session)), "\t[in] session handle=0x%016X");
    call.TraceU32(SerialNumber, "\t[in] serial number=0x%08X\n");
    call.TraceU32(PortIndex, "\t[in] port index=%u\n");
    call.TraceU32(NewLogicalNumber, "\t[in] new logical number=%u");
    int32_t code = 0;
    int32_t info = 0;
    RunGuarded(call.status, kFileExports, __LINE__,
               [&] { qvhcReassignMapping(Session, SerialNumber, PortIndex, NewLogicalNumber, &code, &info); });
    // The store writes its answer to code and info, not to call.status. It has to be copied over
    // before Finish, or the store's words would play no part in the result.
    TakeStoreStatus(call, code, info);
    return call.Finish();
}

tApiStatus qvDeviceGetAlias(void* Session, uint32_t SerialNumber, uint32_t PortCount, uint32_t AliasBufferSize,
                            char* AliasBuffer, uint32_t* AliasSize) {
    cExportCall call("qvDeviceGetAlias", __LINE__);
    call.TraceU64(uint64_t(reinterpret_cast<uintptr_t>(Session)), "\t[in] session handle=0x%016X");
    call.TraceU32(SerialNumber, "\t[in] serial number=0x%08X\n");
    // The 32-bit size is traced through the 64-bit packer because its format uses %zu, which reads
    // a full size_t.
    call.TraceU64(AliasBufferSize, "\t[in] aliasUtf8 buffer size in bytes=%zu\n");
    // The size is the one output written without a condition below, so a null pointer has to end
    // the call here, before the store runs.
    if (!AliasSize) return call.Return(kelvornErrNullPointer);
    int32_t code = 0;
    int32_t info = 0;
    // Starts at 0 so that *AliasSize is still given a defined value when the guarded call ends
    // before assigning a size.
    uint64_t size = 0;
    RunGuarded(call.status, kFileExports, __LINE__, [&] {
        size = qvhcDeviceGetAlias(Session, SerialNumber, PortCount, AliasBufferSize, AliasBuffer, &code, &info);
    });
    *AliasSize = uint32_t(size);
    TakeStoreStatus(call, code, info);
    return call.Finish();
}

tApiStatus qvDeviceSetAlias(void* Session, uint32_t SerialNumber, uint32_t PortCount, uint32_t AliasBufferSize,
                            const char* AliasUtf8) {
    cExportCall call("qvDeviceSetAlias", __LINE__);
    call.TraceU64(uint64_t(reinterpret_cast<uintptr_t>(Session)), "\t[in] session handle=0x%016X");
    call.TraceU32(SerialNumber, "\t[in] serial number=0x%08X\n");
    call.TraceU64(AliasBufferSize, "\t[in] aliasUtf8 buffer size in bytes=%zu\n");
    // The text comes with a byte count and need not end in a zero, so the trace is bounded by
    // AliasBufferSize. A null text leaves no entry, but the store is still called with it.
    if (AliasUtf8) call.TraceTextBounded(AliasUtf8, AliasBufferSize, "\t[in] aliasUtf8=%s\n");
    int32_t code = 0;
    int32_t info = 0;
    RunGuarded(call.status, kFileExports, __LINE__, [&] {
        qvhcDeviceSetAlias(Session, SerialNumber, PortCount, AliasBufferSize, AliasUtf8, &code, &info);
    });
    TakeStoreStatus(call, code, info);
    return call.Finish();
}

}  // extern "C"
