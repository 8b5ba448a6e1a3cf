// The smallest session plug-in: every session exists, every operation
// succeeds at once, and GetProperty answers a 32-bit 1. Built only for the
// API benchmark.
#include <cstring>

#include "api/plugin/PlugInSessionIF.h"

namespace {

using namespace nVORNAPI120;
using S = ::cEnsStatus;

// Keeps no data: the session handle is ignored throughout, and no method writes through its S*
// argument, so the status a caller passes in comes back unchanged. The empty bodies also leave
// their output pointers alone, which means a caller sees whatever its own variables held before
// the call.
class cBenchFacade final : public iPlugInSessionIF {
public:
    uint32_t GetVersion() const override { return 2; }
    uint32_t GetConstant() const override { return 4; }
    // Hands out the same handle on each call and ignores the request. Two sessions created in a
    // row both get 1, which works because nothing is stored per session and CloseSession therefore
    // has nothing to release.
    void CreateSession(uint32_t* handle, S*, tSessionCreateRequest) override { *handle = 1; }
    void CloseSession(uint32_t, S*) override {}
    // The 4 is the size of the uint32_t that GetProperty copies, so the two must change together.
    void GetPropertySize(uint32_t, uint32_t, uint32_t* size, S*) override { *size = 4; }
    void GetProperty(uint32_t, uint32_t, uint32_t size, void* value, S*) override {
        const uint32_t one = 1;
        // A buffer below four bytes is left untouched and no error is reported, while a larger one
        // gets only its first four bytes written: size 3 writes nothing, size 8 writes bytes 0 to
        // 3. Copying bytes puts no alignment demand on value.
        if (size >= sizeof one) std::memcpy(value, &one, sizeof one);
    }
    void SetProperty(uint32_t, uint32_t, uint32_t, const void*, S*) override {}
    void GetSubPropertySize(uint32_t, uint32_t, uint32_t, uint32_t*, S*) override {}
    void GetSubProperty(uint32_t, uint32_t, uint32_t, uint32_t, void*, S*) override {}
    void SetSubProperty(uint32_t, uint32_t, uint32_t, uint32_t, const void*, S*) override {}
    // Neither the buffer nor the uint32_t behind the pointer is written, so a caller that reads
    // them afterwards must have initialised them itself.
    void ReadFrame(uint32_t, void*, uint32_t, uint32_t*, S*, double) override {}
    void hdnReadFrame(uint32_t, void*, uint32_t, uint32_t, uint32_t*, S*, double) override {}
    void WriteFrame(uint32_t, const void*, uint32_t, S*, double) override {}
    void ReadSignalSinglePoint(uint32_t, double*, uint32_t, uint64_t*, uint32_t, S*) override {}
    void WriteSignalSinglePoint(uint32_t, const double*, uint32_t, S*) override {}
    void ReadSignalWaveform(uint32_t, uint64_t*, double*, double*, uint32_t, uint32_t*, double, S*) override {}
    void WriteSignalWaveform(uint32_t, const double*, uint32_t, S*, double) override {}
    void ReadSignalXY(uint32_t, uint64_t*, double*, uint32_t, uint64_t*, uint32_t, uint32_t*, uint32_t, S*) override {}
    void WriteSignalXY(uint32_t, const uint32_t*, uint32_t, const double*, uint32_t, const uint64_t*, uint32_t, double,
                       S*) override {}
    void ReadFrameSpare(uint32_t, void*, uint32_t, uint32_t, uint32_t*, S*, double) override {}
    void WriteFrameSpare(uint32_t, const void*, uint32_t, S*, double) override {}
    void hdnReadSignalWaveform(uint32_t, uint64_t*, double*, double**, uint32_t, uint32_t*, double, S*) override {}
    void hdnWriteSignalWaveform(uint32_t, const double* const*, uint32_t, S*, double) override {}
    void hdnReadSignalXY(uint32_t, uint64_t*, double**, uint32_t, uint64_t**, uint32_t, uint32_t*, uint32_t,
                         S*) override {}
    void hdnWriteSignalXY(uint32_t, const uint32_t*, uint32_t, const double* const*, uint32_t, const uint64_t* const*,
                          uint32_t, double, S*) override {}
    void ConvertFramesToSignalsSinglePoint(uint32_t, const void*, uint32_t, double*, uint32_t, uint64_t*, uint32_t,
                                           S*) override {}
    void ConvertSignalsToFramesSinglePoint(uint32_t, const double*, uint32_t, void*, uint32_t, uint32_t*,
                                           S*) override {}
    void ConvertFramesToByteArraySinglePoint(uint32_t, const void*, uint32_t, void*, uint32_t, S*) override {}
    void ConvertByteArrayToFramesSinglePoint(uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t*,
                                             S*) override {}
    void Start(uint32_t, uint32_t, S*) override {}
    void Stop(uint32_t, uint32_t, S*) override {}
    void ReadState(uint32_t, uint32_t, uint32_t, void*, int32_t*, S*) override {}
    void WriteState(uint32_t, uint32_t, uint32_t, const void*, S*) override {}
    void Flush(uint32_t, S*) override {}
    void Wait(uint32_t, uint32_t, uint32_t, uint32_t*, S*, double) override {}
    void hdnCreateVzTiming_FlexRayMacrotick(uint32_t, const char*, int32_t, S*) override {}
    void ConnectTerminals(uint32_t, const char*, const char*, S*) override {}
    void DisconnectTerminals(uint32_t, const char*, const char*, S*) override {}
    void hdnReadFrameEthernet(uint32_t, void*, uint32_t, uint32_t*, S*, double) override {}
    void hdnWriteFrameEthernet2(uint32_t, const void*, uint32_t, S*, double) override {}
    void ReadStateTimeTrigger(uint32_t, uint32_t, void*, S*, double) override {}
    void FutureTimeTrigger(uint32_t, uint64_t, uint32_t, S*) override {}
};

// The object the acquire function hands out. Its sessionInterface member is inherited and stays
// unconnected to the facade until the acquire function sets it.
class cBenchPlugIn final : public iPlugInIF {
public:
    uint32_t GetVersion() const override { return version; }
    uint32_t GetConstant() const override { return 4; }
};

// Both objects have static storage, so the pointers given out stay valid for as long as the
// library is loaded, and every acquire call shares the same pair.
cBenchFacade g_facade;
cBenchPlugIn g_plugIn;

}  // namespace

// C linkage and default visibility keep the plain, unmangled name in the library's dynamic symbol
// table, where a loader can look it up by that string.
extern "C" __attribute__((visibility("default"))) void KELVORN_EnsAcquirePlugInInterface(uint32_t, uint32_t,
                                                                                         const void*, void** out,
                                                                                         ::cEnsStatus*) {
    // The facade is attached before the plug-in pointer is published, so a receiver never sees it
    // without one. Repeated calls store the same address again. The explicit cast matters because
    // void* drops the type: the receiver has to convert back to exactly iEnsIF*, whose address
    // need not equal that of the whole object.
    g_plugIn.sessionInterface = &g_facade;
    *out = static_cast<::iEnsIF*>(&g_plugIn);
}

// Acquiring allocates nothing and counts nothing, so there is nothing to undo here.
extern "C" __attribute__((visibility("default"))) void KELVORN_EnsReleasePlugInInterface(void*, ::cEnsStatus*) {}
