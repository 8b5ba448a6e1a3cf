// A session plug-in for the API tests: it keeps no sessions, hands out
// handles 1, 2, ... and records every slot called with its arguments.
// TEST_MODULE_ID is 4 (session plug-in) or 7 (automotive-Ethernet plug-in);
// with TEST_NO_ENTRY_POINTS it lacks the acquire and release entry points.
#include <cinttypes>

#include "api/plugin/PlugInSessionIF.h"
#include "tests/api/modules/ModuleControl.h"
#include "tests/api/modules/Recorder.h"

namespace {

using namespace nVORNAPI120;

// The facade's slots, the entry points and the control exports share this one recorder, so its
// text keeps the order of calls across all of them. It takes no lock; calls into the module must
// not overlap.
apitest::cRecorder g_recorder;
// Clearing the record does not reset this, so handles keep rising for as long as the module stays
// loaded and a closed handle is not given out again.
uint32_t g_nextHandle = 1;

// Passing a null pointer to %s is undefined, so optional strings go through here before they are
// recorded.
const char* Text(const char* text) { return text ? text : "(null)"; }

// The fixed value lets a scenario recognise an output that the module wrote. A null place is
// skipped, and the null still shows in the recorded line.
void WriteU32(uint32_t* out) {
    if (out) *out = apitest::kWrittenU32;
}

// A slot records its arguments first and calls Answer last, so a call that is made to fail still
// appears in the record. The slots do not look at the incoming status before recording: a call
// made with an error already held is recorded too. Buffers appear as addresses, which lets a
// scenario check that the caller's own pointer came through.
class cRecordingFacade final : public iPlugInSessionIF {
public:
    uint32_t GetVersion() const override { return 2; }
    // The build supplies the number; the facade and the plug-in object below report the same one.
    uint32_t GetConstant() const override { return TEST_MODULE_ID; }

    void CreateSession(uint32_t* handle, ::cEnsStatus* status, tSessionCreateRequest request) override {
        const tSessionCreateParams* p = request.parameters;
        g_recorder.Record("CreateSession request=%u protocol=%u number=%u size=%u", request.requestKind,
                          request.protocol, request.interfaceNumber, request.parameterSize);
        // Parameters are optional. When present they add a second, indented line to the record, so
        // one creation can yield two lines; without them there is just the first.
        if (p) {
            g_recorder.Record("  params=%u monitor=%u mode=%u db=%s cluster=%s list=%s refs=%u:%p error=%d",
                              p->parameterKind, p->monitor, p->mode, Text(p->databaseName), Text(p->clusterName),
                              Text(p->list), p->numberOfRefs, static_cast<const void*>(p->refs), p->errorCode);
        }
        g_recorder.Answer(status);
        // The handle is assigned after Answer has had its chance to fail the call. A failed
        // creation leaves the caller's place untouched and uses up no number: success, failure,
        // success hands out 1 and then 2.
        if (status->IsNonFatal()) *handle = g_nextHandle++;
    }
    // No sessions are tracked, so whatever handle arrives is accepted, even one that was never
    // given out or was closed before.
    void CloseSession(uint32_t handle, ::cEnsStatus* status) override {
        g_recorder.Record("CloseSession %u", handle);
        g_recorder.Answer(status);
    }
    void GetPropertySize(uint32_t h, uint32_t id, uint32_t* size, ::cEnsStatus* status) override {
        g_recorder.Record("GetPropertySize %u %#x %p", h, id, static_cast<void*>(size));
        // The output is written before Answer, so a call told to fail still leaves 77 in the
        // caller's place. A scenario can use this to see what the caller does with outputs after
        // an error.
        WriteU32(size);
        g_recorder.Answer(status);
    }
    void GetProperty(uint32_t h, uint32_t id, uint32_t size, void* value, ::cEnsStatus* status) override {
        g_recorder.Record("GetProperty %u %#x %u %p", h, id, size, value);
        // Four bytes are needed for the value. With a smaller size the buffer stays as it was;
        // with a larger one, say 8, just the first four bytes are set.
        if (value && size >= 4) WriteU32(static_cast<uint32_t*>(value));
        g_recorder.Answer(status);
    }
    void SetProperty(uint32_t h, uint32_t id, uint32_t size, const void* value, ::cEnsStatus* status) override {
        // The address and size of the value are recorded, not its bytes, so the record cannot show
        // what was to be set.
        g_recorder.Record("SetProperty %u %#x %u %p", h, id, size, value);
        g_recorder.Answer(status);
    }
    void GetSubPropertySize(uint32_t h, uint32_t index, uint32_t id, uint32_t* size, ::cEnsStatus* status) override {
        g_recorder.Record("GetSubPropertySize %u %u %#x %p", h, index, id, static_cast<void*>(size));
        WriteU32(size);
        g_recorder.Answer(status);
    }
    void GetSubProperty(uint32_t h, uint32_t index, uint32_t id, uint32_t size, void* value,
                        ::cEnsStatus* status) override {
        // Unlike GetProperty, this slot leaves the value buffer alone, so the caller sees there
        // what it held before the call.
        g_recorder.Record("GetSubProperty %u %u %#x %u %p", h, index, id, size, value);
        g_recorder.Answer(status);
    }
    void SetSubProperty(uint32_t h, uint32_t index, uint32_t id, uint32_t size, const void* value,
                        ::cEnsStatus* status) override {
        g_recorder.Record("SetSubProperty %u %u %#x %u %p", h, index, id, size, value);
        g_recorder.Answer(status);
    }
    void ReadFrame(uint32_t h, void* buffer, uint32_t size, uint32_t* bytes, ::cEnsStatus* status,
                   double timeout) override {
        g_recorder.Record("ReadFrame %u %p %u %p %g", h, buffer, size, static_cast<void*>(bytes), timeout);
        // The byte count is 77 whatever size was passed, and the frame buffer is not filled. A
        // scenario must not read frames according to this count.
        WriteU32(bytes);
        g_recorder.Answer(status);
    }
    void hdnReadFrame(uint32_t h, void* buffer, uint32_t size, uint32_t frames, uint32_t* bytes, ::cEnsStatus* status,
                      double timeout) override {
        // The byte count's place is recorded but not written, in contrast to ReadFrame, so the
        // caller's initial value survives.
        g_recorder.Record("hdnReadFrame %u %p %u %u %p %g", h, buffer, size, frames, static_cast<void*>(bytes),
                          timeout);
        g_recorder.Answer(status);
    }
    void WriteFrame(uint32_t h, const void* buffer, uint32_t size, ::cEnsStatus* status, double timeout) override {
        // %g prints six significant digits and drops trailing zeros: a timeout of 10.0 is recorded
        // as 10 and 0.25 as 0.25. Expected lines must be spelled that way.
        g_recorder.Record("WriteFrame %u %p %u %g", h, buffer, size, timeout);
        g_recorder.Answer(status);
    }
    void ReadSignalSinglePoint(uint32_t h, double* values, uint32_t valuesSize, uint64_t* stamps, uint32_t stampsSize,
                               ::cEnsStatus* status) override {
        // %p requires a void pointer in a variadic call, hence the casts on typed pointers here
        // and in the slots below; arguments that are void pointers already go in as they are.
        g_recorder.Record("ReadSignalSinglePoint %u %p %u %p %u", h, static_cast<void*>(values), valuesSize,
                          static_cast<void*>(stamps), stampsSize);
        g_recorder.Answer(status);
    }
    void WriteSignalSinglePoint(uint32_t h, const double* values, uint32_t size, ::cEnsStatus* status) override {
        g_recorder.Record("WriteSignalSinglePoint %u %p %u", h, static_cast<const void*>(values), size);
        g_recorder.Answer(status);
    }
    void ReadSignalWaveform(uint32_t h, uint64_t* start, double* delta, double* values, uint32_t size,
                            uint32_t* returned, double timeout, ::cEnsStatus* status) override {
        // The line lists the arguments in parameter order and leaves out the status. Start, delta,
        // values and the returned count are not written.
        g_recorder.Record("ReadSignalWaveform %u %p %p %p %u %p %g", h, static_cast<void*>(start),
                          static_cast<void*>(delta), static_cast<void*>(values), size, static_cast<void*>(returned),
                          timeout);
        g_recorder.Answer(status);
    }
    void WriteSignalWaveform(uint32_t h, const double* values, uint32_t size, ::cEnsStatus* status,
                             double timeout) override {
        g_recorder.Record("WriteSignalWaveform %u %p %u %g", h, static_cast<const void*>(values), size, timeout);
        g_recorder.Answer(status);
    }
    void ReadSignalXY(uint32_t h, uint64_t* limit, double* values, uint32_t valuesSize, uint64_t* stamps,
                      uint32_t stampsSize, uint32_t* pairs, uint32_t pairsSize, ::cEnsStatus* status) override {
        // The sizes are recorded as received, in whatever unit the caller used, and are not
        // checked against the arrays.
        g_recorder.Record("ReadSignalXY %u %p %p %u %p %u %p %u", h, static_cast<void*>(limit),
                          static_cast<void*>(values), valuesSize, static_cast<void*>(stamps), stampsSize,
                          static_cast<void*>(pairs), pairsSize);
        g_recorder.Answer(status);
    }
    void WriteSignalXY(uint32_t h, const uint32_t* pairs, uint32_t pairsSize, const double* values,
                       uint32_t valuesSize, const uint64_t* stamps, uint32_t stampsSize, double timeout,
                       ::cEnsStatus* status) override {
        g_recorder.Record("WriteSignalXY %u %p %u %p %u %p %u %g", h, static_cast<const void*>(pairs), pairsSize,
                          static_cast<const void*>(values), valuesSize, static_cast<const void*>(stamps), stampsSize,
                          timeout);
        g_recorder.Answer(status);
    }
    void ReadFrameSpare(uint32_t h, void*, uint32_t, uint32_t, uint32_t*, ::cEnsStatus* status, double) override {
        // The slot name and handle are enough to tell that a call landed here and not in
        // ReadFrame; the remaining arguments are left unnamed because nothing uses them.
        g_recorder.Record("ReadFrameSpare %u", h);
        g_recorder.Answer(status);
    }
    void WriteFrameSpare(uint32_t h, const void*, uint32_t, ::cEnsStatus* status, double) override {
        g_recorder.Record("WriteFrameSpare %u", h);
        g_recorder.Answer(status);
    }
    void hdnReadSignalWaveform(uint32_t h, uint64_t* start, double* delta, double** values, uint32_t size,
                               uint32_t* returned, double timeout, ::cEnsStatus* status) override {
        // The values argument is an array of pointers. Just the address of that array is recorded;
        // the pointers in it are not followed, so they may be anything.
        g_recorder.Record("hdnReadSignalWaveform %u %p %p %p %u %p %g", h, static_cast<void*>(start),
                          static_cast<void*>(delta), static_cast<void*>(values), size, static_cast<void*>(returned),
                          timeout);
        g_recorder.Answer(status);
    }
    void hdnWriteSignalWaveform(uint32_t h, const double* const* values, uint32_t size, ::cEnsStatus* status,
                                double timeout) override {
        g_recorder.Record("hdnWriteSignalWaveform %u %p %u %g", h, static_cast<const void*>(values), size, timeout);
        g_recorder.Answer(status);
    }
    void hdnReadSignalXY(uint32_t h, uint64_t* limit, double** values, uint32_t valuesSize, uint64_t** stamps,
                         uint32_t stampsSize, uint32_t* pairs, uint32_t pairsSize, ::cEnsStatus* status) override {
        // Both values and stamps are arrays of pointers here, and as in the waveform slot just the
        // outer addresses are recorded.
        g_recorder.Record("hdnReadSignalXY %u %p %p %u %p %u %p %u", h, static_cast<void*>(limit),
                          static_cast<void*>(values), valuesSize, static_cast<void*>(stamps), stampsSize,
                          static_cast<void*>(pairs), pairsSize);
        g_recorder.Answer(status);
    }
    void hdnWriteSignalXY(uint32_t h, const uint32_t* pairs, uint32_t pairsSize, const double* const* values,
                          uint32_t valuesSize, const uint64_t* const* stamps, uint32_t stampsSize, double timeout,
                          ::cEnsStatus* status) override {
        g_recorder.Record("hdnWriteSignalXY %u %p %u %p %u %p %u %g", h, static_cast<const void*>(pairs), pairsSize,
                          static_cast<const void*>(values), valuesSize, static_cast<const void*>(stamps), stampsSize,
                          timeout);
        g_recorder.Answer(status);
    }
    void ConvertFramesToSignalsSinglePoint(uint32_t h, const void* frames, uint32_t framesSize, double* values,
                                           uint32_t valuesSize, uint64_t* stamps, uint32_t stampsSize,
                                           ::cEnsStatus* status) override {
        g_recorder.Record("ConvertFramesToSignalsSinglePoint %u %p %u %p %u %p %u", h, frames, framesSize,
                          static_cast<void*>(values), valuesSize, static_cast<void*>(stamps), stampsSize);
        g_recorder.Answer(status);
    }
    void ConvertSignalsToFramesSinglePoint(uint32_t h, const double* values, uint32_t valuesSize, void* frames,
                                           uint32_t framesSize, uint32_t* bytes, ::cEnsStatus* status) override {
        // The place for the byte count is recorded and not written, so a conversion that succeeds
        // here still reports no size to the caller.
        g_recorder.Record("ConvertSignalsToFramesSinglePoint %u %p %u %p %u %p", h, static_cast<const void*>(values),
                          valuesSize, frames, framesSize, static_cast<void*>(bytes));
        g_recorder.Answer(status);
    }
    void ConvertFramesToByteArraySinglePoint(uint32_t h, const void* frames, uint32_t framesSize, void* bytes,
                                             uint32_t bytesSize, ::cEnsStatus* status) override {
        g_recorder.Record("ConvertFramesToByteArraySinglePoint %u %p %u %p %u", h, frames, framesSize, bytes,
                          bytesSize);
        g_recorder.Answer(status);
    }
    void ConvertByteArrayToFramesSinglePoint(uint32_t h, const void* bytes, uint32_t bytesSize, void* frames,
                                             uint32_t framesSize, uint32_t* returned, ::cEnsStatus* status) override {
        g_recorder.Record("ConvertByteArrayToFramesSinglePoint %u %p %u %p %u %p", h, bytes, bytesSize, frames,
                          framesSize, static_cast<void*>(returned));
        g_recorder.Answer(status);
    }
    void Start(uint32_t h, uint32_t scope, ::cEnsStatus* status) override {
        g_recorder.Record("Start %u %u", h, scope);
        g_recorder.Answer(status);
    }
    void Stop(uint32_t h, uint32_t scope, ::cEnsStatus* status) override {
        g_recorder.Record("Stop %u %u", h, scope);
        g_recorder.Answer(status);
    }
    void ReadState(uint32_t h, uint32_t id, uint32_t size, void* value, int32_t* fault,
                   ::cEnsStatus* status) override {
        // The fault place is not written; a caller that reads it after success finds its own
        // initial value.
        g_recorder.Record("ReadState %u %#x %u %p %p", h, id, size, value, static_cast<void*>(fault));
        g_recorder.Answer(status);
    }
    void WriteState(uint32_t h, uint32_t id, uint32_t size, const void* value, ::cEnsStatus* status) override {
        g_recorder.Record("WriteState %u %#x %u %p", h, id, size, value);
        g_recorder.Answer(status);
    }
    void Flush(uint32_t h, ::cEnsStatus* status) override {
        g_recorder.Record("Flush %u", h);
        g_recorder.Answer(status);
    }
    void Wait(uint32_t h, uint32_t condition, uint32_t parameter, uint32_t* out, ::cEnsStatus* status,
              double timeout) override {
        // The call returns at once whatever the timeout is, and the condition is not examined. A
        // scenario sees the wait as met, with 77 in the output place, unless it asked for a
        // failure.
        g_recorder.Record("Wait %u %u %u %p %g", h, condition, parameter, static_cast<void*>(out), timeout);
        WriteU32(out);
        g_recorder.Answer(status);
    }
    void hdnCreateVzTiming_FlexRayMacrotick(uint32_t h, const char* name, int32_t offset,
                                            ::cEnsStatus* status) override {
        // The name is recorded as text, so its content can be compared, and the offset is printed
        // as signed so that negative values stay readable.
        g_recorder.Record("hdnCreateVzTiming_FlexRayMacrotick %u %s %d", h, Text(name), offset);
        g_recorder.Answer(status);
    }
    void ConnectTerminals(uint32_t h, const char* source, const char* destination, ::cEnsStatus* status) override {
        // Terminal names are recorded as text, not as addresses, so a scenario can compare the
        // exact names and their order: source first, then destination.
        g_recorder.Record("ConnectTerminals %u %s %s", h, Text(source), Text(destination));
        g_recorder.Answer(status);
    }
    void DisconnectTerminals(uint32_t h, const char* source, const char* destination,
                             ::cEnsStatus* status) override {
        g_recorder.Record("DisconnectTerminals %u %s %s", h, Text(source), Text(destination));
        g_recorder.Answer(status);
    }
    void hdnReadFrameEthernet(uint32_t h, void* headers, uint32_t count, uint32_t* returned, ::cEnsStatus* status,
                              double timeout) override {
        g_recorder.Record("hdnReadFrameEthernet %u %p %u %p %g", h, headers, count, static_cast<void*>(returned),
                          timeout);
        g_recorder.Answer(status);
    }
    void hdnWriteFrameEthernet2(uint32_t h, const void* packets, uint32_t count, ::cEnsStatus* status,
                                double timeout) override {
        g_recorder.Record("hdnWriteFrameEthernet2 %u %p %u %g", h, packets, count, timeout);
        g_recorder.Answer(status);
    }
    void ReadStateTimeTrigger(uint32_t h, uint32_t size, void* value, ::cEnsStatus* status, double timeout) override {
        g_recorder.Record("ReadStateTimeTrigger %u %u %p %g", h, size, value, timeout);
        g_recorder.Answer(status);
    }
    void FutureTimeTrigger(uint32_t h, uint64_t when, uint32_t timescale, ::cEnsStatus* status) override {
        // The macro supplies the right conversion for a 64-bit unsigned value on the platform at
        // hand; a plain %u would read the wrong width and upset the argument after it.
        g_recorder.Record("FutureTimeTrigger %u %" PRIu64 " %u", h, when, timescale);
        g_recorder.Answer(status);
    }
};

// This is the object that the acquire entry point hands out; the session slots are reached through
// its sessionInterface pointer. The version it reports is an inherited member.
class cRecordingPlugIn final : public iPlugInIF {
public:
    uint32_t GetVersion() const override { return version; }
    uint32_t GetConstant() const override { return TEST_MODULE_ID; }
};

// Both objects have static lifetime, so pointers to them stay valid until the module is unloaded
// and the receiver must not delete them. Without the entry points nothing refers to them, hence
// the attribute.
[[maybe_unused]] cRecordingFacade g_facade;
[[maybe_unused]] cRecordingPlugIn g_plugIn;

}  // namespace

// The pointer refers to the recorder's own string. The next recorded call or a clear can make it
// invalid, so a scenario must copy or compare the text before it goes on.
APITEST_EXPORT const char* apitestCalls() { return g_recorder.Calls(); }
// Just the text is dropped. A failure that is still pending stays so, and the handle counter goes
// on from where it was.
APITEST_EXPORT void apitestClear() { g_recorder.Clear(); }
// The failure waits for the next slot that calls Answer. Acquire and Release do not, so it can be
// set before the plug-in is acquired. A second request before then replaces the first.
APITEST_EXPORT void apitestFailNext(int32_t code, uint32_t kind) { g_recorder.FailNext(code, kind); }

#ifndef TEST_NO_ENTRY_POINTS
APITEST_EXPORT void KELVORN_EnsAcquirePlugInInterface(uint32_t version, uint32_t descriptorSize,
                                                      const void* descriptor, void** out, ::cEnsStatus* status) {
    // An error held on entry ends the call before anything is recorded or written, so a missing
    // Acquire line shows that the caller passed a failed status.
    if (status->IsFatal()) return;
    g_recorder.Record("Acquire %u %u %s", version, descriptorSize, descriptor ? "services" : "(null)");
    // The facade is attached before the object is handed out, so the receiver finds it at once.
    // Repeated calls give the same object. The pointer leaves as an iEnsIF converted to void*, and
    // must be converted back to that same type before any further cast.
    g_plugIn.sessionInterface = &g_facade;
    *out = static_cast<::iEnsIF*>(&g_plugIn);
}

// Nothing is freed and no count is kept, since the objects are static. The record shows how often
// and when the release came, but not which pointer was passed.
APITEST_EXPORT void KELVORN_EnsReleasePlugInInterface(void*, ::cEnsStatus*) { g_recorder.Record("Release"); }
#endif
