// Frame, signal, conversion, state and control exports: one facade call each.
#include "api/exports/ExportFrame.h"
#include "api/exports/SessionCall.h"
#include "api/status/TranslateStatus.h"
#include "kelvorn.h"

using namespace nVORNAPI120;

namespace {

using Facade = iPlugInSessionIF;

// Frames read into a buffer: the bytes and their count are logged only when
// both places are given; the count is traced.
struct tFramesRead {
    // Both members are the caller's own pointers, borrowed and never freed here. The object is
    // built as an argument of RunExport, before the read has run, so it has to hold the address of
    // the count rather than its value, which is not yet known at that point.
    const void* buffer;
    // Points to the number of bytes, not frames. A copy of the number taken at construction would
    // show what the caller's variable held before the read.
    const uint32_t* count;

    // Has the same shape as the Log of the ready-made parameter items, so that tFramesRead can
    // stand among them in Params. It must run after the facade call, because it dereferences the
    // count and takes the length of the buffer from it.
    void Log(cExportCall& call) const {
        // The count is dereferenced below, so this test has to come first. A caller that passes a
        // size of 0 may leave both pointers null and still get through the null check in
        // qvReadFrame.
        if (!call.Logging() || !buffer || !count) return;
        // The element size is 1 and the length is the returned count, not the capacity of the
        // buffer. With a 4096-byte buffer and a count of 24, 24 bytes are logged and the unfilled
        // rest is left out.
        call.LogReturn(buffer, 1, *count, "l_pBuffer", kLogPointer);
        call.LogReturnValue(count, "*r_pNumberOfBytesReturned", kLogInteger);
    }
    // Does not depend on the conditions in Log: the count is handed over for tracing even when the
    // buffer is null or logging is off.
    void Trace(cExportCall& call) const { call.TraceU32At(count, "NumberOfBytesReturned %d "); }
};

// The conversions into frames trace and log alike: the values in, the frame
// buffer and its size, then the bytes written and their count.
auto IntoFramesInputs(const tSessionRef& ref, const void* values, uint32_t valueElementSize,
                      const uint32_t& sizeOfValues, void* const& frames, const uint32_t& sizeOfFrames,
                      uint32_t* const& bytesReturned) {
    // The sizes, the frame pointer and the count pointer are taken by reference, so anything in
    // the returned bundle that refers to them refers to the export's own parameters, which outlive
    // this helper. Made by-value parameters, they would end when the helper returns. The element
    // size is 8 for doubles and 1 for a byte array.
    return Params(Session(ref),
                  InBuffer(values, valueElementSize, sizeOfValues, "a_pValueBuffer %p ", "a_pValueBuffer"),
                  Value(sizeOfValues, "a_SizeOfValueBuffer %d ", "a_SizeOfValueBuffer"),
                  Value(frames, "a_pFrameBuffer %p ", "a_pFrameBuffer"),
                  Value(sizeOfFrames, "a_SizeOfFrameBuffer %d ", "a_SizeOfFrameBuffer"),
                  Logged(bytesReturned, "r_pNumberOfBytesReturned"));
}

// Takes the address of the count because the bundle is built before the conversion runs. Passing
// the number itself would fix the length at whatever the caller's variable held beforehand.
auto IntoFramesOutputs(const void* frames, const uint32_t* bytesReturned) {
    // The frames are measured by the bytes returned and not by the size of the frame buffer, so a
    // 64-byte buffer that received 16 bytes is shown as 16.
    return Params(OutCounted(frames, 1, bytesReturned, "a_pFrameBuffer"),
                  Out(bytesReturned, "*r_pNumberOfBytesReturned", "NumberOfBytesReturned %d "));
}

}  // namespace

extern "C" {

// Gives RunExport four things: the name, the inputs, the action and the outputs. The action does
// its own checks and then goes through CallSession, because its null rule depends on the buffer
// size. Exports without such a rule use OnSession or OnSessionWithTimeout instead.
tApiStatus qvReadFrame(tSessionRef SessionRef, void* Buffer, uint32_t SizeOfFrameBuffer, double Timeout,
                       uint32_t* NumberOfBytesReturned) {
    // The lambdas capture the parameters by reference, so they are valid only while this export is
    // still on the stack and must not be stored for later use.
    return RunExport(
        ExportName("qvReadFrame"),
        Params(Session(SessionRef), Value(Buffer, "l_pBuffer %p ", "l_pBuffer"),
               Value(SizeOfFrameBuffer, "a_SizeOfFrameBuffer %d ", "a_SizeOfFrameBuffer"),
               Value(Timeout, "Timeout %f ", "Timeout"),
               Value(NumberOfBytesReturned, "r_pNumberOfBytesReturned %p ", "r_pNumberOfBytesReturned")),
        [&](cExportCall& call) {
            // The condition is true in the failing case, despite the name of the check. A null
            // buffer or a null count matters only when the size is not 0: size 0 with both null
            // gives false, while size 64 with a null count gives true.
            CheckNotNull(call, (!Buffer || !NumberOfBytesReturned) && SizeOfFrameBuffer != 0, __LINE__);
            // Comes after the pointer check and before the session call, so a call with both a bad
            // pointer and a bad timeout meets the pointer check first. Changing the order could
            // change which error the caller sees.
            CheckTimeout(call, Timeout, __LINE__);
            // The 0 stands where the Ethernet exports pass kModuleEthernetPlugIn. The lambda
            // receives the facade, the handle that the facade knows the session by, and the status
            // to fill; SessionRef itself is not passed on to the facade.
            return CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
                // The facade takes the status before the timeout here, but ReadSignalWaveform and
                // WriteSignalXY take them the other way round. Check the order for each call
                // instead of copying it from a neighbour.
                f.ReadFrame(h, Buffer, SizeOfFrameBuffer, NumberOfBytesReturned, s, Timeout);
            });
        },
        Params(tFramesRead{Buffer, NumberOfBytesReturned}));
}

// A variant of qvReadFrame that also takes a number of frames to read. It has no null check of its
// own for the buffer or the count, and leaves the timeout to OnSessionWithTimeout.
tApiStatus qvhdnReadFrame(tSessionRef SessionRef, void* Buffer, uint32_t SizeOfFrameBuffer,
                          uint32_t NumberOfFramesToRead, double Timeout, uint32_t* NumberOfBytesReturned) {
    // The log shows this call under the name qvReadFrame. The buffer size and the number of frames
    // are given as Traced, with a format but no log name, so they appear in the trace and not
    // among the logged parameters.
    return RunExport(ExportName("qvhdnReadFrame").LoggedAs("qvReadFrame"),
                     Params(Session(SessionRef), Value(Buffer, "l_pBuffer %p ", "l_pBuffer"),
                            Traced(SizeOfFrameBuffer, "a_SizeOfFrameBuffer %d "),
                            Traced(NumberOfFramesToRead, "NumberOfFramesToRead %d "),
                            Value(Timeout, "Timeout %f ", "Timeout"),
                            Logged(NumberOfBytesReturned, "r_pNumberOfBytesReturned")),
                     OnSessionWithTimeout(SessionRef, 0, Timeout,
                               [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
                                   // The size and the number of frames are neighbours of the same
                                   // type, so swapping them would still compile.
                                   f.hdnReadFrame(h, Buffer, SizeOfFrameBuffer, NumberOfFramesToRead,
                                                  NumberOfBytesReturned, s, Timeout);
                               }),
                     Params(tFramesRead{Buffer, NumberOfBytesReturned}));
}

// Takes the checked route of qvReadFrame, but there is no count to return, so the frame buffer is
// the only pointer to test.
tApiStatus qvWriteFrame(tSessionRef SessionRef, const void* Buffer, uint32_t SizeOfFrameBuffer, double Timeout) {
    // The caller's buffer is listed twice, as an input and again among the outputs, so its content
    // is logged on return as well. Both entries use the full size given by the caller, since a
    // write reports no count.
    return RunExport(
        ExportName("qvWriteFrame"),
        Params(Session(SessionRef), InBuffer(Buffer, 1, SizeOfFrameBuffer, "a_pFrameBuffer %p ", "a_pFrameBuffer"),
               Value(SizeOfFrameBuffer, "a_SizeOfFrameBuffer %d ", "a_SizeOfFrameBuffer"),
               Value(Timeout, "Timeout %f ", "Timeout")),
        [&](cExportCall& call) {
            // An empty write may come with a null buffer: size 0 gives false whatever the pointer
            // is, and size 8 with a null buffer gives true.
            CheckNotNull(call, !Buffer && SizeOfFrameBuffer != 0, __LINE__);
            CheckTimeout(call, Timeout, __LINE__);
            // A write has no count to hand back, so the status is the only result that this call
            // produces.
            return CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
                f.WriteFrame(h, Buffer, SizeOfFrameBuffer, s, Timeout);
            });
        },
        Params(OutBuffer(Buffer, 1, SizeOfFrameBuffer, "a_pFrameBuffer")));
}

// Ethernet exports use two things together: EthernetSession in the inputs and
// kModuleEthernetPlugIn in the session call. A new export of this kind needs both. HeaderArray is
// shown only as a pointer, and the frames read into it are not logged.
tApiStatus qvhdnReadFrameEthernet(tSessionRef SessionRef, void* HeaderArray, uint32_t ArrayLength, double Timeout,
                                  uint32_t* NumberOfFramesReturned) {
    return RunExport(
        ExportName("qvhdnReadFrameEthernet"),
        Params(EthernetSession(SessionRef), Value(HeaderArray, "HeaderArray %p ", "HeaderArray"),
               Value(ArrayLength, "ArrayLength %d ", "ArrayLength"), Value(Timeout, "Timeout %f ", "Timeout"),
               Logged(NumberOfFramesReturned, "NumberOfFramesReturned")),
        [&](cExportCall& call) {
            // Stricter than the rule in qvReadFrame: the count is required even when the array is
            // empty. ArrayLength 0 with a null HeaderArray passes if the count is given, and a
            // null count fails at any length.
            CheckNotNull(call, !NumberOfFramesReturned || (ArrayLength != 0 && !HeaderArray), __LINE__);
            CheckTimeout(call, Timeout, __LINE__);
            // The module constant takes the place of the 0 used for sessions of no particular
            // module, and has to agree with the EthernetSession entry above.
            return CallSession(call, SessionRef, kModuleEthernetPlugIn, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
                f.hdnReadFrameEthernet(h, HeaderArray, ArrayLength, NumberOfFramesReturned, s, Timeout);
            });
        },
        Params(Out(NumberOfFramesReturned, "*NumberOfFramesReturned", "NumberOfFramesReturned %d ")));
}

// The packets are traced and logged as a pointer and a count only, so their content does not show
// up in either. PacketCount counts packets and cannot serve as a byte length for a buffer dump.
tApiStatus qvhdnWriteFrameEthernet2(tSessionRef SessionRef, const void* Packets, uint32_t PacketCount,
                                    double Timeout) {
    return RunExport(ExportName("qvhdnWriteFrameEthernet2"),
                     Params(EthernetSession(SessionRef), Value(Packets, "Packets %p ", "Packets"),
                            Value(PacketCount, "PacketCount %d ", "PacketCount"),
                            Value(Timeout, "Timeout %f ", "Timeout")),
                     OnSessionWithTimeout(SessionRef, kModuleEthernetPlugIn, Timeout,
                                          [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
                                              // Neither a null Packets nor a zero PacketCount is
                                              // tested in this export; both go to the facade as
                                              // they are.
                                              f.hdnWriteFrameEthernet2(h, Packets, PacketCount, s, Timeout);
                                          }));
}

// Has no timeout and no returned count. The outputs are therefore sized by what the caller says
// the buffers hold, unlike the waveform read, which reports how many values it filled.
tApiStatus qvReadSignalSinglePoint(tSessionRef SessionRef, double* ValueBuffer, uint32_t SizeOfValueBuffer,
                                   uint64_t* TimestampBuffer, uint32_t SizeOfTimestampBuffer) {
    // Both element sizes are 8, for double and for uint64_t. The whole buffers go to OutBuffer,
    // while TraceFirst gets formats that match the element types: %f for values and %llu for
    // timestamps.
    return RunExport(
        ExportName("qvReadSignalSinglePoint"),
        Params(Session(SessionRef), Value(ValueBuffer, "a_pValueBuffer %p ", "a_pValueBuffer"),
               Value(SizeOfValueBuffer, "a_SizeOfValueBuffer %d ", "a_SizeOfValueBuffer"),
               Value(TimestampBuffer, "a_pTimestampBuffer %p ", "a_pTimestampBuffer"),
               Value(SizeOfTimestampBuffer, "a_SizeOfTimestampBuffer %d ", "a_SizeOfTimestampBuffer")),
        OnSession(SessionRef, 0,
                  [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
                      f.ReadSignalSinglePoint(h, ValueBuffer, SizeOfValueBuffer, TimestampBuffer,
                                              SizeOfTimestampBuffer, s);
                  }),
        Params(OutBuffer(ValueBuffer, 8, SizeOfValueBuffer, "a_pValueBuffer"),
               OutBuffer(TimestampBuffer, 8, SizeOfTimestampBuffer, "a_pTimestampBuffer"),
               TraceFirst(ValueBuffer, SizeOfValueBuffer, "Value %f "),
               TraceFirst(TimestampBuffer, SizeOfTimestampBuffer, "Timestamp %llu ")));
}

// The values only go in, so there is no output list and the status is the whole result. The
// element size of 8 must stay in step with the double type of the buffer.
tApiStatus qvWriteSignalSinglePoint(tSessionRef SessionRef, const double* ValueBuffer, uint32_t SizeOfValueBuffer) {
    return RunExport(ExportName("qvWriteSignalSinglePoint"),
                     Params(Session(SessionRef),
                            InBuffer(ValueBuffer, 8, SizeOfValueBuffer, "a_pValueBuffer %p ", "a_pValueBuffer"),
                            Value(SizeOfValueBuffer, "a_SizeOfValueBuffer %d ", "a_SizeOfValueBuffer")),
                     OnSession(SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
                         f.WriteSignalSinglePoint(h, ValueBuffer, SizeOfValueBuffer, s);
                     }));
}

// Returns a start time, a time step and a run of values, with the count telling how much of the
// buffer is filled. Only this export and its hdn variant add kelvornErrNullPointer to the session
// call.
tApiStatus qvReadSignalWaveform(tSessionRef SessionRef, double Timeout, uint64_t* StartTime, double* DeltaTime,
                                double* ValueBuffer, uint32_t SizeOfValueBuffer, uint32_t* NumberOfValuesReturned) {
    // DeltaTime is listed twice among the outputs to keep two different orders. It is logged
    // before StartTime, with a null trace format, and traced after it through TracedOut. Merging
    // the two entries would change the order of either the log or the trace.
    return RunExport(
        ExportName("qvReadSignalWaveform"),
        Params(Session(SessionRef), Value(Timeout, "Timeout %f ", "Timeout"), Logged(StartTime, "StartTime"),
               Logged(DeltaTime, "DeltaTime"), Value(ValueBuffer, "a_pValueBuffer %p ", "a_pValueBuffer"),
               Value(SizeOfValueBuffer, "a_SizeOfValueBuffer %d ", "a_SizeOfValueBuffer"),
               Logged(NumberOfValuesReturned, "NumberOfValuesReturned")),
        OnSessionWithTimeout(SessionRef, 0, Timeout,
                  [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
                      // The timeout comes before the status here, the reverse of
                      // WriteSignalWaveform.
                      f.ReadSignalWaveform(h, StartTime, DeltaTime, ValueBuffer, SizeOfValueBuffer,
                                           NumberOfValuesReturned, Timeout, s);
                  },
                  kelvornErrNullPointer),
        Params(OutCounted(ValueBuffer, 8, NumberOfValuesReturned, "a_pValueBuffer"),
               Out(NumberOfValuesReturned, "*NumberOfValuesReturned", "NumberOfValuesReturned %d "),
               Out(DeltaTime, "*DeltaTime", nullptr), Out(StartTime, "*StartTime", "StartTime %llu "),
               TracedOut(DeltaTime, "DeltaTime %f ")));
}

// The timeout is the second parameter of this export, whereas the frame exports take it after the
// buffer and its size.
tApiStatus qvWriteSignalWaveform(tSessionRef SessionRef, double Timeout, const double* ValueBuffer,
                                 uint32_t SizeOfValueBuffer) {
    return RunExport(ExportName("qvWriteSignalWaveform"),
                     Params(Session(SessionRef), Value(Timeout, "Timeout %f ", "Timeout"),
                            InBuffer(ValueBuffer, 8, SizeOfValueBuffer, "a_pValueBuffer %p ", "a_pValueBuffer"),
                            Value(SizeOfValueBuffer, "a_SizeOfValueBuffer %d ", "a_SizeOfValueBuffer")),
                     OnSessionWithTimeout(SessionRef, 0, Timeout, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
                         // Status first and timeout last, unlike the waveform read.
                         f.WriteSignalWaveform(h, ValueBuffer, SizeOfValueBuffer, s, Timeout);
                     }));
}

// TimeLimit is a pointer and is passed on as one, so the facade and not this export sees the value
// behind it. Despite the time limit there is no timeout argument, which is why plain OnSession is
// used.
tApiStatus qvReadSignalXY(tSessionRef SessionRef, uint64_t* TimeLimit, double* ValueBuffer,
                          uint32_t SizeOfValueBuffer, uint64_t* TimestampBuffer, uint32_t SizeOfTimestampBuffer,
                          uint32_t* NumPairsBuffer, uint32_t SizeOfNumPairsBuffer) {
    // Among the outputs only the pair counts are reported. The value and timestamp buffers are
    // logged as pointers on the way in, and their content is not logged on return. The element
    // size is 4 because the counts are uint32_t.
    return RunExport(
        ExportName("qvReadSignalXY"),
        Params(Session(SessionRef), Value(TimeLimit, "TimeLimit %p ", "TimeLimit"),
               Logged(ValueBuffer, "a_pValueBuffer"),
               Value(SizeOfValueBuffer, "a_SizeOfValueBuffer %d ", "a_SizeOfValueBuffer"),
               Logged(TimestampBuffer, "a_pTimestampBuffer"),
               Value(SizeOfTimestampBuffer, "a_SizeOfTimestampBuffer %d ", "a_SizeOfTimestampBuffer"),
               Logged(NumPairsBuffer, "a_pNumPairsBuffer"),
               Value(SizeOfNumPairsBuffer, "a_SizeOfNumPairsBuffer %d ", "a_SizeOfNumPairsBuffer")),
        OnSession(SessionRef, 0,
                  [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
                      // Three buffers are each followed by their own size, and the sizes all have
                      // the same type. A size placed next to the wrong buffer would compile
                      // without complaint.
                      f.ReadSignalXY(h, TimeLimit, ValueBuffer, SizeOfValueBuffer, TimestampBuffer,
                                     SizeOfTimestampBuffer, NumPairsBuffer, SizeOfNumPairsBuffer, s);
                  }),
        Params(OutBuffer(NumPairsBuffer, 4, SizeOfNumPairsBuffer, "a_pNumPairsBuffer"),
               TraceFirst(NumPairsBuffer, SizeOfNumPairsBuffer, "NumPairs %d ")));
}

// Takes three parallel inputs: values, timestamps and pair counts. Their buffers have a null trace
// format, so they are logged but not traced; the trace still shows the three sizes.
tApiStatus qvWriteSignalXY(tSessionRef SessionRef, double Timeout, const double* ValueBuffer,
                           uint32_t SizeOfValueBuffer, const uint64_t* TimestampBuffer,
                           uint32_t SizeOfTimestampBuffer, const uint32_t* NumPairsBuffer,
                           uint32_t SizeOfNumPairsBuffer) {
    // The element sizes follow the pointer types: 8 for double and uint64_t, and 4 for the
    // uint32_t pair counts.
    return RunExport(
        ExportName("qvWriteSignalXY"),
        Params(Session(SessionRef), Value(Timeout, "Timeout %f ", "Timeout"),
               InBuffer(ValueBuffer, 8, SizeOfValueBuffer, nullptr, "a_pValueBuffer"),
               Value(SizeOfValueBuffer, "a_SizeOfValueBuffer %d ", "a_SizeOfValueBuffer"),
               InBuffer(TimestampBuffer, 8, SizeOfTimestampBuffer, nullptr, "a_pTimestampBuffer"),
               Value(SizeOfTimestampBuffer, "a_SizeOfTimestampBuffer %d ", "a_SizeOfTimestampBuffer"),
               InBuffer(NumPairsBuffer, 4, SizeOfNumPairsBuffer, nullptr, "a_pNumPairsBuffer"),
               Value(SizeOfNumPairsBuffer, "a_SizeOfNumPairsBuffer %d ", "a_SizeOfNumPairsBuffer")),
        OnSessionWithTimeout(SessionRef, 0, Timeout, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
            // The facade wants the pair counts first, although this export receives them last.
            // Keep each buffer with its size when editing: the compiler can tell the buffer types
            // apart, but not the three sizes.
            f.WriteSignalXY(h, NumPairsBuffer, SizeOfNumPairsBuffer, ValueBuffer, SizeOfValueBuffer,
                            TimestampBuffer, SizeOfTimestampBuffer, Timeout, s);
        }));
}

// The variant with an array of value buffers, logged under the name of the plain read. One size
// and one returned count serve the whole array, and the number of buffers is not a parameter.
tApiStatus qvhdnReadSignalWaveform(tSessionRef SessionRef, double Timeout, uint64_t* StartTime, double* DeltaTime,
                                   double** ValueBuffers, uint32_t SizeOfValueBuffer,
                                   uint32_t* NumberOfValuesReturned) {
    // LogWith delays the access to ValueBuffers[0] until the outputs are logged. Written directly
    // as an argument, it would be evaluated before RunExport starts, and would dereference
    // ValueBuffers even when it is null.
    return RunExport(
        ExportName("qvhdnReadSignalWaveform").LoggedAs("qvReadSignalWaveform"),
        Params(Session(SessionRef), Value(Timeout, "Timeout %f ", "Timeout"), Logged(StartTime, "*StartTime"),
               Logged(DeltaTime, "*DeltaTime"), Value(ValueBuffers, "ValueBuffers %p ", "ValueBuffers[0]"),
               Value(SizeOfValueBuffer, "a_SizeOfValueBuffer %d ", "a_SizeOfValueBuffer"),
               Logged(NumberOfValuesReturned, "*NumberOfValuesReturned")),
        OnSessionWithTimeout(SessionRef, 0, Timeout,
                  [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
                      // The outer pointer is handed over whole; only the logging code in this
                      // export looks at a single buffer.
                      f.hdnReadSignalWaveform(h, StartTime, DeltaTime, ValueBuffers, SizeOfValueBuffer,
                                              NumberOfValuesReturned, Timeout, s);
                  },
                  kelvornErrNullPointer),
        Params(LogWith([&](cExportCall& call) {
                   // The null test protects the outer array, and the first element is then left to
                   // OutCounted. Only buffer 0 is logged, with the returned count as its length.
                   if (call.Logging() && ValueBuffers)
                       OutCounted(ValueBuffers[0], 8, NumberOfValuesReturned, "ValueBuffers[0]").Log(call);
               }),
               Out(NumberOfValuesReturned, "*NumberOfValuesReturned", "NumberOfValuesReturned %d ")));
}

// Logged as qvWriteSignalWaveform. The array pointer and the size are traced only, and the log
// instead gets the content of the first buffer through LogWith.
tApiStatus qvhdnWriteSignalWaveform(tSessionRef SessionRef, double Timeout, const double* const* ValueBuffers,
                                    uint32_t SizeOfValueBuffer) {
    return RunExport(ExportName("qvhdnWriteSignalWaveform").LoggedAs("qvWriteSignalWaveform"),
                     Params(Session(SessionRef), Value(Timeout, "Timeout %f ", "Timeout"),
                            Traced(ValueBuffers, "ValueBuffers %p "),
                            Traced(SizeOfValueBuffer, "a_SizeOfValueBuffer %d "),
                            LogWith([&](cExportCall& call) {
                                // A null array becomes a null first buffer instead of being
                                // dereferenced. The remaining buffers reach the facade but do not
                                // appear in the log.
                                const double* first = ValueBuffers ? ValueBuffers[0] : nullptr;
                                // The null trace format keeps this entry out of the trace, where
                                // the ValueBuffers pointer is already shown.
                                InBuffer(first, 8, SizeOfValueBuffer, nullptr, "ValueBuffers[0]").Log(call);
                            })),
                     OnSessionWithTimeout(SessionRef, 0, Timeout, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
                         // Receives the complete array of buffers, not the first one picked out
                         // for the log.
                         f.hdnWriteSignalWaveform(h, ValueBuffers, SizeOfValueBuffer, s, Timeout);
                     }));
}

// Does not use RunExport, so none of its parameters are traced or logged. It looks up the session,
// calls the facade and translates the status by itself, and a change made in RunExport will not
// reach it.
tApiStatus qvhdnReadSignalXY(tSessionRef SessionRef, uint64_t* TimeLimit, double** ValueBuffers,
                             uint32_t SizeOfValueBuffer, uint64_t** TimestampBuffers,
                             uint32_t SizeOfTimestampBuffer, uint32_t* NumPairsBuffer,
                             uint32_t SizeOfNumPairsBuffer) {
    ::cEnsStatus status;
    // The status lives outside the guarded lambda because three parties share it: the guard, the
    // session lookup and the facade call. It must still exist when it is translated after the
    // guard returns.
    RunGuarded(status, kFileExports, __LINE__, [&] {
        // FindSession gets the status so that a failed lookup can leave its reason there. In that
        // case the facade call is skipped and control falls through to the translation below.
        if (const tSessionTarget session = FindSession(SessionRef, status))
            session.facade->hdnReadSignalXY(session.handle, TimeLimit, ValueBuffers, SizeOfValueBuffer,
                                            TimestampBuffers, SizeOfTimestampBuffer, NumPairsBuffer,
                                            SizeOfNumPairsBuffer, &status);
    });
    // Runs on both paths, after a completed facade call and after a failed lookup, so this is the
    // only return.
    return TranslateAndLogStatus(status);
}

// NotLogged marks the name, and accordingly the inputs are Traced items without log names,
// including the session reference. The buffers are left out altogether, and only the timeout and
// the three sizes go with the reference.
tApiStatus qvhdnWriteSignalXY(tSessionRef SessionRef, double Timeout, const uint32_t* NumPairsBuffer,
                              uint32_t SizeOfNumPairsBuffer, const double* const* ValueBuffers,
                              uint32_t SizeOfValueBuffer, const uint64_t* const* TimestampBuffers,
                              uint32_t SizeOfTimestampBuffer) {
    return RunExport(ExportName("qvhdnWriteSignalXY").NotLogged(),
                     Params(Traced(SessionRef, "a_SessionRef %x "), Traced(Timeout, "Timeout %f "),
                            Traced(SizeOfNumPairsBuffer, "a_SizeOfNumPairsBuffer %d "),
                            Traced(SizeOfValueBuffer, "a_SizeOfValueBuffer %d "),
                            Traced(SizeOfTimestampBuffer, "a_SizeOfTimestampBuffer %d ")),
                     OnSessionWithTimeout(SessionRef, 0, Timeout, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
                         // Here the export already has the facade's order, with pair counts first,
                         // unlike qvWriteSignalXY, where the counts have to be moved to the front.
                         f.hdnWriteSignalXY(h, NumPairsBuffer, SizeOfNumPairsBuffer, ValueBuffers,
                                            SizeOfValueBuffer, TimestampBuffers, SizeOfTimestampBuffer, Timeout,
                                            s);
                     }));
}

// The frame length is in bytes, which is why the input has an element size of 1, while both
// outputs have 8. No count is returned, so the outputs are sized by the caller's buffer sizes.
tApiStatus qvConvertFramesToSignalsSinglePoint(tSessionRef SessionRef, const void* FrameBuffer,
                                               uint32_t NumberOfBytesForFrames, double* ValueBuffer,
                                               uint32_t SizeOfValueBuffer, uint64_t* TimestampBuffer,
                                               uint32_t SizeOfTimestampBuffer) {
    // Only the first value is traced. The timestamps are logged but, unlike in
    // qvReadSignalSinglePoint, not traced.
    return RunExport(
        ExportName("qvConvertFramesToSignalsSinglePoint"),
        Params(Session(SessionRef),
               InBuffer(FrameBuffer, 1, NumberOfBytesForFrames, "a_pFrameBuffer %p ", "a_pFrameBuffer"),
               Value(NumberOfBytesForFrames, "a_NumberOfBytesForFrames %d ", "a_NumberOfBytesForFrames"),
               Logged(ValueBuffer, "a_pValueBuffer"),
               Value(SizeOfValueBuffer, "a_SizeOfValueBuffer %d ", "a_SizeOfValueBuffer"),
               Logged(TimestampBuffer, "a_pTimestampBuffer"),
               Value(SizeOfTimestampBuffer, "a_SizeOfTimestampBuffer %d ", "a_SizeOfTimestampBuffer")),
        OnSession(SessionRef, 0,
                  [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
                      f.ConvertFramesToSignalsSinglePoint(h, FrameBuffer, NumberOfBytesForFrames, ValueBuffer,
                                                          SizeOfValueBuffer, TimestampBuffer,
                                                          SizeOfTimestampBuffer, s);
                  }),
        Params(OutBuffer(ValueBuffer, 8, SizeOfValueBuffer, "a_pValueBuffer"),
               OutBuffer(TimestampBuffer, 8, SizeOfTimestampBuffer, "a_pTimestampBuffer"),
               TraceFirst(ValueBuffer, SizeOfValueBuffer, "Value %f ")));
}

// The reverse conversion. Frames can fill less than the buffer, so a byte count is returned, and
// the shared input and output helpers take care of both lists.
tApiStatus qvConvertSignalsToFramesSinglePoint(tSessionRef SessionRef, const double* ValueBuffer,
                                               uint32_t SizeOfValueBuffer, void* FrameBuffer,
                                               uint32_t SizeOfFrameBuffer, uint32_t* NumberOfBytesReturned) {
    // The 8 is the size of a double. It is the one argument that sets this input list apart in
    // form from that of the byte array conversion, which passes 1.
    return RunExport(
        ExportName("qvConvertSignalsToFramesSinglePoint"),
        IntoFramesInputs(SessionRef, ValueBuffer, 8, SizeOfValueBuffer, FrameBuffer, SizeOfFrameBuffer,
                         NumberOfBytesReturned),
        OnSession(SessionRef, 0,
                  [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
                      f.ConvertSignalsToFramesSinglePoint(h, ValueBuffer, SizeOfValueBuffer, FrameBuffer,
                                                          SizeOfFrameBuffer, NumberOfBytesReturned, s);
                  }),
        IntoFramesOutputs(FrameBuffer, NumberOfBytesReturned));
}

// Values come out as raw bytes instead of doubles, so both buffers use an element size of 1. There
// are no timestamps and no returned count.
tApiStatus qvConvertFramesToByteArraySinglePoint(tSessionRef SessionRef, const void* FrameBuffer,
                                                 uint32_t NumberOfBytesForFrames, void* ValueBuffer,
                                                 uint32_t SizeOfValueBuffer) {
    return RunExport(
        ExportName("qvConvertFramesToByteArraySinglePoint"),
        Params(Session(SessionRef),
               InBuffer(FrameBuffer, 1, NumberOfBytesForFrames, "a_pFrameBuffer %p ", "a_pFrameBuffer"),
               Value(NumberOfBytesForFrames, "a_NumberOfBytesForFrames %d ", "a_NumberOfBytesForFrames"),
               Value(ValueBuffer, "a_pValueBuffer %p ", "a_pValueBuffer"),
               Value(SizeOfValueBuffer, "a_SizeOfValueBuffer %d ", "a_SizeOfValueBuffer")),
        OnSession(SessionRef, 0,
                  [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
                      f.ConvertFramesToByteArraySinglePoint(h, FrameBuffer, NumberOfBytesForFrames, ValueBuffer,
                                                            SizeOfValueBuffer, s);
                  }),
        Params(OutBuffer(ValueBuffer, 1, SizeOfValueBuffer, "a_pValueBuffer")));
}

// Differs from qvConvertSignalsToFramesSinglePoint in the value type, the element size of 1 and
// the facade method. A change to the shared helpers affects the log and trace of both exports.
tApiStatus qvConvertByteArrayToFramesSinglePoint(tSessionRef SessionRef, const void* ValueBuffer,
                                                 uint32_t SizeOfValueBuffer, void* FrameBuffer,
                                                 uint32_t SizeOfFrameBuffer, uint32_t* NumberOfBytesReturned) {
    return RunExport(
        ExportName("qvConvertByteArrayToFramesSinglePoint"),
        IntoFramesInputs(SessionRef, ValueBuffer, 1, SizeOfValueBuffer, FrameBuffer, SizeOfFrameBuffer,
                         NumberOfBytesReturned),
        OnSession(SessionRef, 0,
                  [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
                      f.ConvertByteArrayToFramesSinglePoint(h, ValueBuffer, SizeOfValueBuffer, FrameBuffer,
                                                            SizeOfFrameBuffer, NumberOfBytesReturned, s);
                  }),
        IntoFramesOutputs(FrameBuffer, NumberOfBytesReturned));
}

// Scope is passed on without a range check, so an unknown value is for the facade to judge. The
// same holds for qvStop.
tApiStatus qvStart(tSessionRef SessionRef, uint32_t Scope) {
    return RunExport(ExportName("qvStart"), Params(Session(SessionRef), Value(Scope, "Scope %d ", "Scope")),
                     OnSession(SessionRef, 0,
                               [&](Facade& f, uint32_t h, ::cEnsStatus* s) { f.Start(h, Scope, s); }));
}

tApiStatus qvStop(tSessionRef SessionRef, uint32_t Scope) {
    return RunExport(ExportName("qvStop"), Params(Session(SessionRef), Value(Scope, "Scope %d ", "Scope")),
                     OnSession(SessionRef, 0,
                               [&](Facade& f, uint32_t h, ::cEnsStatus* s) { f.Stop(h, Scope, s); }));
}

// The shortest form of the pattern: a session as the only input, one facade call and no outputs.
tApiStatus qvFlush(tSessionRef SessionRef) {
    return RunExport(ExportName("qvFlush"), Params(Session(SessionRef)),
                     OnSession(SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) { f.Flush(h, s); }));
}

// The meaning of ParamIn and ParamOut is not interpreted here. ParamOut is logged as a pointer
// among the inputs, and the value behind it is reported only as an output.
tApiStatus qvWait(tSessionRef SessionRef, uint32_t Condition, uint32_t ParamIn, double Timeout,
                  uint32_t* ParamOut) {
    return RunExport(ExportName("qvWait"),
                     Params(Session(SessionRef), Value(Condition, "Condition %d ", "Condition"),
                            Value(ParamIn, "ParamIn %d ", "ParamIn"), Value(Timeout, "Timeout %f ", "Timeout"),
                            Logged(ParamOut, "ParamOut")),
                     OnSessionWithTimeout(SessionRef, 0, Timeout,
                               [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
                                   // ParamOut moves ahead of the status and the timeout, although
                                   // it is the last parameter of the export. Condition and ParamIn
                                   // share a type, so the compiler would not catch a swap.
                                   f.Wait(h, Condition, ParamIn, ParamOut, s, Timeout);
                               }),
                     Params(Out(ParamOut, "*ParamOut", "ParamOut %d ")));
}

// The state value is untyped, with its length given by StateSize. It is logged byte by byte but
// traced as a 32-bit number, so it shows up in two different forms.
tApiStatus qvReadState(tSessionRef SessionRef, uint32_t StateID, uint32_t StateSize, void* StateValue,
                       int32_t* Fault) {
    // The cast gives TraceFirst an element type, which a void pointer lacks, to match the %x
    // format. On a little-endian machine the bytes 05 00 00 00 are traced as StateValue 5.
    return RunExport(ExportName("qvReadState"),
                     Params(Session(SessionRef), Value(StateID, "StateID %x ", "StateID"),
                            Value(StateSize, "StateSize %d ", "StateSize"), Logged(StateValue, "stateValue"),
                            Logged(Fault, "Fault")),
                     OnSession(SessionRef, 0,
                               [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
                                   f.ReadState(h, StateID, StateSize, StateValue, Fault, s);
                               }),
                     Params(OutBuffer(StateValue, 1, StateSize, "stateValue"),
                            TraceFirst(static_cast<const uint32_t*>(StateValue), StateSize, "StateValue %x "),
                            Out(Fault, "*Fault", "Fault %d ")));
}

// The state value has a null trace format, so the trace shows the identifier and the size, and the
// content is only in the log.
tApiStatus qvWriteState(tSessionRef SessionRef, uint32_t StateID, uint32_t StateSize, const void* StateValue) {
    return RunExport(ExportName("qvWriteState"),
                     Params(Session(SessionRef), Value(StateID, "StateID %x ", "StateID"),
                            Value(StateSize, "StateSize %d ", "StateSize"),
                            InBuffer(StateValue, 1, StateSize, nullptr, "stateValue")),
                     OnSession(SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
                         f.WriteState(h, StateID, StateSize, StateValue, s);
                     }));
}

// An Ethernet export with a timeout, so it needs EthernetSession, the module constant and
// OnSessionWithTimeout. There is no StateID parameter: the facade method itself fixes what is
// read.
tApiStatus qvReadStateTimeTrigger(tSessionRef SessionRef, double Timeout, uint32_t StateSize, void* StateValue) {
    return RunExport(ExportName("qvReadStateTimeTrigger"),
                     Params(EthernetSession(SessionRef), Value(Timeout, "Timeout %f ", "Timeout"),
                            Value(StateSize, "StateSize %d ", "StateSize"), Logged(StateValue, "stateValue")),
                     OnSessionWithTimeout(SessionRef, kModuleEthernetPlugIn, Timeout,
                               [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
                                   f.ReadStateTimeTrigger(h, StateSize, StateValue, s, Timeout);
                               }),
                     Params(OutBuffer(StateValue, 1, StateSize, "stateValue")));
}

// Uses plain OnSession because When is a 64-bit input for the facade and not a timeout to be
// checked. The %llu format has to match that width.
tApiStatus qvFutureTimeTrigger(tSessionRef SessionRef, uint64_t When, uint32_t Timescale) {
    return RunExport(ExportName("qvFutureTimeTrigger"),
                     Params(EthernetSession(SessionRef), Value(When, "When %llu ", "When"),
                            Value(Timescale, "Timescale %d ", "Timescale")),
                     OnSession(SessionRef, kModuleEthernetPlugIn, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
                         f.FutureTimeTrigger(h, When, Timescale, s);
                     }));
}

// Both names go to the facade as the caller's own pointers; no copy is made here.
tApiStatus qvConnectTerminals(tSessionRef SessionRef, const char* Source, const char* Destination) {
    return RunExport(ExportName("qvConnectTerminals"),
                     Params(Session(SessionRef), Text(Source, "Source %s ", "(source)"),
                            Text(Destination, "Destination %s ", "(destination)")),
                     OnSession(SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
                         // Source comes before Destination, and both have the same type, so
                         // exchanging them would compile and reverse the route.
                         f.ConnectTerminals(h, Source, Destination, s);
                     }));
}

// Mirrors qvConnectTerminals in parameters, log names and argument order. Keep the two in step, so
// that the same pair of names describes the same route in both.
tApiStatus qvDisconnectTerminals(tSessionRef SessionRef, const char* Source, const char* Destination) {
    return RunExport(ExportName("qvDisconnectTerminals"),
                     Params(Session(SessionRef), Text(Source, "Source %s ", "(source)"),
                            Text(Destination, "Destination %s ", "(destination)")),
                     OnSession(SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
                         f.DisconnectTerminals(h, Source, Destination, s);
                     }));
}

// The offset is signed, so negative values pass through unchanged, and %d matches its type.
// Neither the name nor the offset is checked in this export.
tApiStatus qvhdnCreateVzTiming_FlexRayMacrotick(tSessionRef SessionRef, const char* TimingSourceName,
                                                int32_t MacrotickOffset) {
    return RunExport(ExportName("qvhdnCreateVzTiming_FlexRayMacrotick"),
                     Params(Session(SessionRef), Text(TimingSourceName, "TimingSourceName %s ", "(TimingSourceName)"),
                            Value(MacrotickOffset, "MacrotickOffset %d ", "MacrotickOffset")),
                     OnSession(SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
                         f.hdnCreateVzTiming_FlexRayMacrotick(h, TimingSourceName, MacrotickOffset, s);
                     }));
}

}  // extern "C"
