// Frame, signal, conversion, state and control exports: one facade call each.
#include "api/exports/SessionCall.h"
#include "api/status/TranslateStatus.h"
#include "kelvorn.h"

using namespace nVORNAPI120;

namespace {

using Facade = iPlugInSessionIF;

void LogSession(cExportCall& call, const tSessionRef& ref, const char* name = "a_SessionRef") {
    call.LogValue(ref, name, kLogPointer);
}

}  // namespace

extern "C" {

tApiStatus qvReadFrame(tSessionRef SessionRef, void* Buffer, uint32_t SizeOfFrameBuffer, double Timeout,
                       uint32_t* NumberOfBytesReturned) {
    cExportCall call("qvReadFrame", __LINE__);
    call.TraceU32(SessionRef, "a_SessionRef %x ");
    call.TracePointer(Buffer, "l_pBuffer %p ");
    call.TraceU32(SizeOfFrameBuffer, "a_SizeOfFrameBuffer %d ");
    call.TraceDouble(Timeout, "Timeout %f ");
    call.TracePointer(NumberOfBytesReturned, "r_pNumberOfBytesReturned %p ");
    if (call.OpenLog("qvReadFrame")) {
        LogSession(call, SessionRef);
        call.LogValue(Buffer, "l_pBuffer", kLogPointer);
        call.LogValue(SizeOfFrameBuffer, "a_SizeOfFrameBuffer", kLogInteger);
        call.LogValue(Timeout, "Timeout", kLogDouble);
        call.LogValue(NumberOfBytesReturned, "r_pNumberOfBytesReturned", kLogPointer);
        call.EndParams();
    }
    CheckNotNull(call, (!Buffer || !NumberOfBytesReturned) && SizeOfFrameBuffer != 0, __LINE__);
    const tApiStatus result = CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
        f.ReadFrame(h, Buffer, SizeOfFrameBuffer, NumberOfBytesReturned, s, Timeout);
    });
    if (call.Logging() && Buffer && NumberOfBytesReturned) {
        call.LogReturn(Buffer, 1, *NumberOfBytesReturned, "l_pBuffer", kLogPointer);
        call.LogReturnValue(NumberOfBytesReturned, "*r_pNumberOfBytesReturned", kLogInteger);
    }
    call.TraceU32At(NumberOfBytesReturned, "NumberOfBytesReturned %d ");
    return call.Return(result);
}

tApiStatus qvhdnReadFrame(tSessionRef SessionRef, void* Buffer, uint32_t SizeOfFrameBuffer,
                          uint32_t NumberOfFramesToRead, double Timeout, uint32_t* NumberOfBytesReturned) {
    cExportCall call("qvhdnReadFrame", __LINE__);
    call.TraceU32(SessionRef, "a_SessionRef %x ");
    call.TracePointer(Buffer, "l_pBuffer %p ");
    call.TraceU32(SizeOfFrameBuffer, "a_SizeOfFrameBuffer %d ");
    call.TraceU32(NumberOfFramesToRead, "NumberOfFramesToRead %d ");
    call.TraceDouble(Timeout, "Timeout %f ");
    if (call.OpenLog("qvReadFrame")) {
        LogSession(call, SessionRef);
        call.LogValue(Buffer, "l_pBuffer", kLogPointer);
        call.LogValue(Timeout, "Timeout", kLogDouble);
        call.LogValue(NumberOfBytesReturned, "r_pNumberOfBytesReturned", kLogPointer);
        call.EndParams();
    }
    const tApiStatus result = CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
        f.hdnReadFrame(h, Buffer, SizeOfFrameBuffer, NumberOfFramesToRead, NumberOfBytesReturned, s, Timeout);
    });
    if (call.Logging() && Buffer && NumberOfBytesReturned) {
        call.LogReturn(Buffer, 1, *NumberOfBytesReturned, "l_pBuffer", kLogPointer);
        call.LogReturnValue(NumberOfBytesReturned, "*r_pNumberOfBytesReturned", kLogInteger);
    }
    call.TraceU32At(NumberOfBytesReturned, "NumberOfBytesReturned %d ");
    return call.Return(result);
}

tApiStatus qvWriteFrame(tSessionRef SessionRef, const void* Buffer, uint32_t SizeOfFrameBuffer, double Timeout) {
    cExportCall call("qvWriteFrame", __LINE__);
    call.TraceU32(SessionRef, "a_SessionRef %x ");
    call.TracePointer(Buffer, "a_pFrameBuffer %p ");
    call.TraceU32(SizeOfFrameBuffer, "a_SizeOfFrameBuffer %d ");
    call.TraceDouble(Timeout, "Timeout %f ");
    if (call.OpenLog("qvWriteFrame")) {
        LogSession(call, SessionRef);
        call.LogParam(Buffer, 1, Buffer ? SizeOfFrameBuffer : 0, "a_pFrameBuffer", kLogPointer);
        call.LogValue(SizeOfFrameBuffer, "a_SizeOfFrameBuffer", kLogInteger);
        call.LogValue(Timeout, "Timeout", kLogDouble);
        call.EndParams();
    }
    CheckNotNull(call, !Buffer && SizeOfFrameBuffer != 0, __LINE__);
    const tApiStatus result = CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
        f.WriteFrame(h, Buffer, SizeOfFrameBuffer, s, Timeout);
    });
    if (call.Logging()) call.LogReturn(Buffer, 1, Buffer ? SizeOfFrameBuffer : 0, "a_pFrameBuffer", kLogPointer);
    return call.Return(result);
}

tApiStatus qvhdnReadFrameEthernet(tSessionRef SessionRef, void* HeaderArray, uint32_t ArrayLength, double Timeout,
                                  uint32_t* NumberOfFramesReturned) {
    cExportCall call("qvhdnReadFrameEthernet", __LINE__);
    call.TraceU32(SessionRef, "SessionRef %x ");
    call.TracePointer(HeaderArray, "HeaderArray %p ");
    call.TraceU32(ArrayLength, "ArrayLength %d ");
    call.TraceDouble(Timeout, "Timeout %f ");
    if (call.OpenLog("qvhdnReadFrameEthernet")) {
        LogSession(call, SessionRef, "SessionRef");
        call.LogValue(HeaderArray, "HeaderArray", kLogPointer);
        call.LogValue(ArrayLength, "ArrayLength", kLogInteger);
        call.LogValue(Timeout, "Timeout", kLogDouble);
        call.LogValue(NumberOfFramesReturned, "NumberOfFramesReturned", kLogPointer);
        call.EndParams();
    }
    CheckNotNull(call, !NumberOfFramesReturned || (ArrayLength != 0 && !HeaderArray), __LINE__);
    const tApiStatus result =
        CallSession(call, SessionRef, kModuleEthernetPlugIn, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
            f.hdnReadFrameEthernet(h, HeaderArray, ArrayLength, NumberOfFramesReturned, s, Timeout);
        });
    call.LogReturnValue(NumberOfFramesReturned, "*NumberOfFramesReturned", kLogInteger);
    call.TraceU32At(NumberOfFramesReturned, "NumberOfFramesReturned %d ");
    return call.Return(result);
}

tApiStatus qvhdnWriteFrameEthernet2(tSessionRef SessionRef, const void* Packets, uint32_t PacketCount,
                                    double Timeout) {
    cExportCall call("qvhdnWriteFrameEthernet2", __LINE__);
    call.TraceU32(SessionRef, "SessionRef %x ");
    call.TracePointer(Packets, "Packets %p ");
    call.TraceU32(PacketCount, "PacketCount %d ");
    call.TraceDouble(Timeout, "Timeout %f ");
    if (call.OpenLog("qvhdnWriteFrameEthernet2")) {
        LogSession(call, SessionRef, "SessionRef");
        call.LogValue(Packets, "Packets", kLogPointer);
        call.LogValue(PacketCount, "PacketCount", kLogInteger);
        call.LogValue(Timeout, "Timeout", kLogDouble);
        call.EndParams();
    }
    return call.Return(
        CallSession(call, SessionRef, kModuleEthernetPlugIn, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
            f.hdnWriteFrameEthernet2(h, Packets, PacketCount, s, Timeout);
        }));
}

tApiStatus qvReadSignalSinglePoint(tSessionRef SessionRef, double* ValueBuffer, uint32_t SizeOfValueBuffer,
                                   uint64_t* TimestampBuffer, uint32_t SizeOfTimestampBuffer) {
    cExportCall call("qvReadSignalSinglePoint", __LINE__);
    call.TraceU32(SessionRef, "a_SessionRef %x ");
    call.TracePointer(ValueBuffer, "a_pValueBuffer %p ");
    call.TraceU32(SizeOfValueBuffer, "a_SizeOfValueBuffer %d ");
    call.TracePointer(TimestampBuffer, "a_pTimestampBuffer %p ");
    call.TraceU32(SizeOfTimestampBuffer, "a_SizeOfTimestampBuffer %d ");
    if (call.OpenLog("qvReadSignalSinglePoint")) {
        LogSession(call, SessionRef);
        call.LogValue(ValueBuffer, "a_pValueBuffer", kLogPointer);
        call.LogValue(SizeOfValueBuffer, "a_SizeOfValueBuffer", kLogInteger);
        call.LogValue(TimestampBuffer, "a_pTimestampBuffer", kLogPointer);
        call.LogValue(SizeOfTimestampBuffer, "a_SizeOfTimestampBuffer", kLogInteger);
        call.EndParams();
    }
    const tApiStatus result = CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
        f.ReadSignalSinglePoint(h, ValueBuffer, SizeOfValueBuffer, TimestampBuffer, SizeOfTimestampBuffer, s);
    });
    if (call.Logging()) {
        call.LogReturn(ValueBuffer, 8, ValueBuffer ? SizeOfValueBuffer : 0, "a_pValueBuffer", kLogPointer);
        call.LogReturn(TimestampBuffer, 8, TimestampBuffer ? SizeOfTimestampBuffer : 0, "a_pTimestampBuffer",
                       kLogPointer);
    }
    if (ValueBuffer && SizeOfValueBuffer >= sizeof(double)) call.TraceDouble(ValueBuffer[0], "Value %f ");
    if (TimestampBuffer && SizeOfTimestampBuffer >= sizeof(uint64_t))
        call.TraceU64(TimestampBuffer[0], "Timestamp %llu ");
    return call.Return(result);
}

tApiStatus qvWriteSignalSinglePoint(tSessionRef SessionRef, const double* ValueBuffer, uint32_t SizeOfValueBuffer) {
    cExportCall call("qvWriteSignalSinglePoint", __LINE__);
    call.TraceU32(SessionRef, "a_SessionRef %x ");
    call.TracePointer(ValueBuffer, "a_pValueBuffer %p ");
    call.TraceU32(SizeOfValueBuffer, "a_SizeOfValueBuffer %d ");
    if (call.OpenLog("qvWriteSignalSinglePoint")) {
        LogSession(call, SessionRef);
        call.LogParam(ValueBuffer, 8, ValueBuffer ? SizeOfValueBuffer : 0, "a_pValueBuffer", kLogPointer);
        call.LogValue(SizeOfValueBuffer, "a_SizeOfValueBuffer", kLogInteger);
        call.EndParams();
    }
    return call.Return(CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
        f.WriteSignalSinglePoint(h, ValueBuffer, SizeOfValueBuffer, s);
    }));
}

tApiStatus qvReadSignalWaveform(tSessionRef SessionRef, double Timeout, uint64_t* StartTime, double* DeltaTime,
                                double* ValueBuffer, uint32_t SizeOfValueBuffer, uint32_t* NumberOfValuesReturned) {
    cExportCall call("qvReadSignalWaveform", __LINE__);
    call.TraceU32(SessionRef, "a_SessionRef %x ");
    call.TraceDouble(Timeout, "Timeout %f ");
    call.TracePointer(ValueBuffer, "a_pValueBuffer %p ");
    call.TraceU32(SizeOfValueBuffer, "a_SizeOfValueBuffer %d ");
    if (call.OpenLog("qvReadSignalWaveform")) {
        LogSession(call, SessionRef);
        call.LogValue(Timeout, "Timeout", kLogDouble);
        call.LogValue(StartTime, "StartTime", kLogPointer);
        call.LogValue(DeltaTime, "DeltaTime", kLogPointer);
        call.LogValue(ValueBuffer, "a_pValueBuffer", kLogPointer);
        call.LogValue(SizeOfValueBuffer, "a_SizeOfValueBuffer", kLogInteger);
        call.LogValue(NumberOfValuesReturned, "NumberOfValuesReturned", kLogPointer);
        call.EndParams();
    }
    const tApiStatus result = CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
        f.ReadSignalWaveform(h, StartTime, DeltaTime, ValueBuffer, SizeOfValueBuffer, NumberOfValuesReturned,
                             Timeout, s);
    });
    if (call.Logging()) {
        if (ValueBuffer && NumberOfValuesReturned)
            call.LogReturn(ValueBuffer, 8, 8 * *NumberOfValuesReturned, "a_pValueBuffer", kLogPointer);
        call.LogReturnValue(NumberOfValuesReturned, "*NumberOfValuesReturned", kLogInteger);
        call.LogReturnValue(DeltaTime, "*DeltaTime", kLogDouble);
        call.LogReturnValue(StartTime, "*StartTime", kLogInteger);
    }
    call.TraceU32At(NumberOfValuesReturned, "NumberOfValuesReturned %d ");
    if (StartTime) call.TraceU64(*StartTime, "StartTime %llu ");
    if (DeltaTime) call.TraceDouble(*DeltaTime, "DeltaTime %f ");
    return call.Return(result);
}

tApiStatus qvWriteSignalWaveform(tSessionRef SessionRef, double Timeout, const double* ValueBuffer,
                                 uint32_t SizeOfValueBuffer) {
    cExportCall call("qvWriteSignalWaveform", __LINE__);
    call.TraceU32(SessionRef, "a_SessionRef %x ");
    call.TraceDouble(Timeout, "Timeout %f ");
    call.TracePointer(ValueBuffer, "a_pValueBuffer %p ");
    call.TraceU32(SizeOfValueBuffer, "a_SizeOfValueBuffer %d ");
    if (call.OpenLog("qvWriteSignalWaveform")) {
        LogSession(call, SessionRef);
        call.LogValue(Timeout, "Timeout", kLogDouble);
        call.LogParam(ValueBuffer, 8, ValueBuffer ? SizeOfValueBuffer : 0, "a_pValueBuffer", kLogPointer);
        call.LogValue(SizeOfValueBuffer, "a_SizeOfValueBuffer", kLogInteger);
        call.EndParams();
    }
    return call.Return(CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
        f.WriteSignalWaveform(h, ValueBuffer, SizeOfValueBuffer, s, Timeout);
    }));
}

tApiStatus qvReadSignalXY(tSessionRef SessionRef, uint64_t* TimeLimit, double* ValueBuffer,
                          uint32_t SizeOfValueBuffer, uint64_t* TimestampBuffer, uint32_t SizeOfTimestampBuffer,
                          uint32_t* NumPairsBuffer, uint32_t SizeOfNumPairsBuffer) {
    cExportCall call("qvReadSignalXY", __LINE__);
    call.TraceU32(SessionRef, "a_SessionRef %x ");
    call.TracePointer(TimeLimit, "TimeLimit %p ");
    call.TraceU32(SizeOfValueBuffer, "a_SizeOfValueBuffer %d ");
    call.TraceU32(SizeOfTimestampBuffer, "a_SizeOfTimestampBuffer %d ");
    call.TraceU32(SizeOfNumPairsBuffer, "a_SizeOfNumPairsBuffer %d ");
    if (call.OpenLog("qvReadSignalXY")) {
        LogSession(call, SessionRef);
        call.LogValue(TimeLimit, "TimeLimit", kLogPointer);
        call.LogValue(ValueBuffer, "a_pValueBuffer", kLogPointer);
        call.LogValue(SizeOfValueBuffer, "a_SizeOfValueBuffer", kLogInteger);
        call.LogValue(TimestampBuffer, "a_pTimestampBuffer", kLogPointer);
        call.LogValue(SizeOfTimestampBuffer, "a_SizeOfTimestampBuffer", kLogInteger);
        call.LogValue(NumPairsBuffer, "a_pNumPairsBuffer", kLogPointer);
        call.LogValue(SizeOfNumPairsBuffer, "a_SizeOfNumPairsBuffer", kLogInteger);
        call.EndParams();
    }
    const tApiStatus result = CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
        f.ReadSignalXY(h, TimeLimit, ValueBuffer, SizeOfValueBuffer, TimestampBuffer, SizeOfTimestampBuffer,
                       NumPairsBuffer, SizeOfNumPairsBuffer, s);
    });
    if (call.Logging())
        call.LogReturn(NumPairsBuffer, 4, NumPairsBuffer ? SizeOfNumPairsBuffer : 0, "a_pNumPairsBuffer",
                       kLogPointer);
    if (NumPairsBuffer && SizeOfNumPairsBuffer >= 4) call.TraceU32(NumPairsBuffer[0], "NumPairs %d ");
    return call.Return(result);
}

tApiStatus qvWriteSignalXY(tSessionRef SessionRef, double Timeout, const double* ValueBuffer,
                           uint32_t SizeOfValueBuffer, const uint64_t* TimestampBuffer,
                           uint32_t SizeOfTimestampBuffer, const uint32_t* NumPairsBuffer,
                           uint32_t SizeOfNumPairsBuffer) {
    cExportCall call("qvWriteSignalXY", __LINE__);
    call.TraceU32(SessionRef, "a_SessionRef %x ");
    call.TraceDouble(Timeout, "Timeout %f ");
    call.TraceU32(SizeOfValueBuffer, "a_SizeOfValueBuffer %d ");
    call.TraceU32(SizeOfTimestampBuffer, "a_SizeOfTimestampBuffer %d ");
    call.TraceU32(SizeOfNumPairsBuffer, "a_SizeOfNumPairsBuffer %d ");
    if (call.OpenLog("qvWriteSignalXY")) {
        LogSession(call, SessionRef);
        call.LogValue(Timeout, "Timeout", kLogDouble);
        call.LogParam(ValueBuffer, 8, ValueBuffer ? SizeOfValueBuffer : 0, "a_pValueBuffer", kLogPointer);
        call.LogValue(SizeOfValueBuffer, "a_SizeOfValueBuffer", kLogInteger);
        call.LogParam(TimestampBuffer, 8, TimestampBuffer ? SizeOfTimestampBuffer : 0, "a_pTimestampBuffer",
                      kLogPointer);
        call.LogValue(SizeOfTimestampBuffer, "a_SizeOfTimestampBuffer", kLogInteger);
        call.LogParam(NumPairsBuffer, 4, NumPairsBuffer ? SizeOfNumPairsBuffer : 0, "a_pNumPairsBuffer",
                      kLogPointer);
        call.LogValue(SizeOfNumPairsBuffer, "a_SizeOfNumPairsBuffer", kLogInteger);
        call.EndParams();
    }
    return call.Return(CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
        f.WriteSignalXY(h, NumPairsBuffer, SizeOfNumPairsBuffer, ValueBuffer, SizeOfValueBuffer, TimestampBuffer,
                        SizeOfTimestampBuffer, Timeout, s);
    }));
}

tApiStatus qvhdnReadSignalWaveform(tSessionRef SessionRef, double Timeout, uint64_t* StartTime, double* DeltaTime,
                                   double** ValueBuffers, uint32_t SizeOfValueBuffer,
                                   uint32_t* NumberOfValuesReturned) {
    cExportCall call("qvhdnReadSignalWaveform", __LINE__);
    call.TraceU32(SessionRef, "a_SessionRef %x ");
    call.TraceDouble(Timeout, "Timeout %f ");
    call.TracePointer(ValueBuffers, "ValueBuffers %p ");
    call.TraceU32(SizeOfValueBuffer, "a_SizeOfValueBuffer %d ");
    if (call.OpenLog("qvReadSignalWaveform")) {
        LogSession(call, SessionRef);
        call.LogValue(Timeout, "Timeout", kLogDouble);
        call.LogValue(StartTime, "*StartTime", kLogPointer);
        call.LogValue(DeltaTime, "*DeltaTime", kLogPointer);
        call.LogValue(ValueBuffers, "ValueBuffers[0]", kLogPointer);
        call.LogValue(SizeOfValueBuffer, "a_SizeOfValueBuffer", kLogInteger);
        call.LogValue(NumberOfValuesReturned, "*NumberOfValuesReturned", kLogPointer);
        call.EndParams();
    }
    const tApiStatus result = CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
        f.hdnReadSignalWaveform(h, StartTime, DeltaTime, ValueBuffers, SizeOfValueBuffer, NumberOfValuesReturned,
                                Timeout, s);
    });
    if (call.Logging()) {
        if (ValueBuffers && ValueBuffers[0] && NumberOfValuesReturned)
            call.LogReturn(ValueBuffers[0], 8, 8 * *NumberOfValuesReturned, "ValueBuffers[0]", kLogPointer);
        call.LogReturnValue(NumberOfValuesReturned, "*NumberOfValuesReturned", kLogInteger);
    }
    call.TraceU32At(NumberOfValuesReturned, "NumberOfValuesReturned %d ");
    return call.Return(result);
}

tApiStatus qvhdnWriteSignalWaveform(tSessionRef SessionRef, double Timeout, const double* const* ValueBuffers,
                                    uint32_t SizeOfValueBuffer) {
    cExportCall call("qvhdnWriteSignalWaveform", __LINE__);
    call.TraceU32(SessionRef, "a_SessionRef %x ");
    call.TraceDouble(Timeout, "Timeout %f ");
    call.TracePointer(ValueBuffers, "ValueBuffers %p ");
    call.TraceU32(SizeOfValueBuffer, "a_SizeOfValueBuffer %d ");
    if (call.OpenLog("qvWriteSignalWaveform")) {
        LogSession(call, SessionRef);
        call.LogValue(Timeout, "Timeout", kLogDouble);
        const double* first = ValueBuffers ? ValueBuffers[0] : nullptr;
        call.LogParam(first, 8, first ? SizeOfValueBuffer : 0, "ValueBuffers[0]", kLogPointer);
        call.EndParams();
    }
    return call.Return(CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
        f.hdnWriteSignalWaveform(h, ValueBuffers, SizeOfValueBuffer, s, Timeout);
    }));
}

tApiStatus qvhdnReadSignalXY(tSessionRef SessionRef, uint64_t* TimeLimit, double** ValueBuffers,
                             uint32_t SizeOfValueBuffer, uint64_t** TimestampBuffers,
                             uint32_t SizeOfTimestampBuffer, uint32_t* NumPairsBuffer,
                             uint32_t SizeOfNumPairsBuffer) {
    ::cEnsStatus status;
    RunGuarded(status, kFileExports, __LINE__, [&] {
        if (const tSessionTarget session = FindSession(SessionRef, status))
            session.facade->hdnReadSignalXY(session.handle, TimeLimit, ValueBuffers, SizeOfValueBuffer,
                                            TimestampBuffers, SizeOfTimestampBuffer, NumPairsBuffer,
                                            SizeOfNumPairsBuffer, &status);
    });
    return TranslateAndLogStatus(status);
}

tApiStatus qvhdnWriteSignalXY(tSessionRef SessionRef, double Timeout, const uint32_t* NumPairsBuffer,
                              uint32_t SizeOfNumPairsBuffer, const double* const* ValueBuffers,
                              uint32_t SizeOfValueBuffer, const uint64_t* const* TimestampBuffers,
                              uint32_t SizeOfTimestampBuffer) {
    cExportCall call("qvhdnWriteSignalXY", __LINE__);
    call.TraceU32(SessionRef, "a_SessionRef %x ");
    call.TraceDouble(Timeout, "Timeout %f ");
    call.TraceU32(SizeOfNumPairsBuffer, "a_SizeOfNumPairsBuffer %d ");
    call.TraceU32(SizeOfValueBuffer, "a_SizeOfValueBuffer %d ");
    call.TraceU32(SizeOfTimestampBuffer, "a_SizeOfTimestampBuffer %d ");
    return call.Return(CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
        f.hdnWriteSignalXY(h, NumPairsBuffer, SizeOfNumPairsBuffer, ValueBuffers, SizeOfValueBuffer,
                           TimestampBuffers, SizeOfTimestampBuffer, Timeout, s);
    }));
}

tApiStatus qvConvertFramesToSignalsSinglePoint(tSessionRef SessionRef, const void* FrameBuffer,
                                               uint32_t NumberOfBytesForFrames, double* ValueBuffer,
                                               uint32_t SizeOfValueBuffer, uint64_t* TimestampBuffer,
                                               uint32_t SizeOfTimestampBuffer) {
    cExportCall call("qvConvertFramesToSignalsSinglePoint", __LINE__);
    call.TraceU32(SessionRef, "a_SessionRef %x ");
    call.TracePointer(FrameBuffer, "a_pFrameBuffer %p ");
    call.TraceU32(NumberOfBytesForFrames, "a_NumberOfBytesForFrames %d ");
    call.TraceU32(SizeOfValueBuffer, "a_SizeOfValueBuffer %d ");
    call.TraceU32(SizeOfTimestampBuffer, "a_SizeOfTimestampBuffer %d ");
    if (call.OpenLog("qvConvertFramesToSignalsSinglePoint")) {
        LogSession(call, SessionRef);
        call.LogParam(FrameBuffer, 1, FrameBuffer ? NumberOfBytesForFrames : 0, "a_pFrameBuffer", kLogPointer);
        call.LogValue(NumberOfBytesForFrames, "a_NumberOfBytesForFrames", kLogInteger);
        call.LogValue(ValueBuffer, "a_pValueBuffer", kLogPointer);
        call.LogValue(SizeOfValueBuffer, "a_SizeOfValueBuffer", kLogInteger);
        call.LogValue(TimestampBuffer, "a_pTimestampBuffer", kLogPointer);
        call.LogValue(SizeOfTimestampBuffer, "a_SizeOfTimestampBuffer", kLogInteger);
        call.EndParams();
    }
    const tApiStatus result = CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
        f.ConvertFramesToSignalsSinglePoint(h, FrameBuffer, NumberOfBytesForFrames, ValueBuffer, SizeOfValueBuffer,
                                            TimestampBuffer, SizeOfTimestampBuffer, s);
    });
    if (call.Logging()) {
        call.LogReturn(ValueBuffer, 8, ValueBuffer ? SizeOfValueBuffer : 0, "a_pValueBuffer", kLogPointer);
        call.LogReturn(TimestampBuffer, 8, TimestampBuffer ? SizeOfTimestampBuffer : 0, "a_pTimestampBuffer",
                       kLogPointer);
    }
    if (ValueBuffer && SizeOfValueBuffer >= sizeof(double)) call.TraceDouble(ValueBuffer[0], "Value %f ");
    return call.Return(result);
}

tApiStatus qvConvertSignalsToFramesSinglePoint(tSessionRef SessionRef, const double* ValueBuffer,
                                               uint32_t SizeOfValueBuffer, void* FrameBuffer,
                                               uint32_t SizeOfFrameBuffer, uint32_t* NumberOfBytesReturned) {
    cExportCall call("qvConvertSignalsToFramesSinglePoint", __LINE__);
    call.TraceU32(SessionRef, "a_SessionRef %x ");
    call.TracePointer(ValueBuffer, "a_pValueBuffer %p ");
    call.TraceU32(SizeOfValueBuffer, "a_SizeOfValueBuffer %d ");
    call.TracePointer(FrameBuffer, "a_pFrameBuffer %p ");
    call.TraceU32(SizeOfFrameBuffer, "a_SizeOfFrameBuffer %d ");
    if (call.OpenLog("qvConvertSignalsToFramesSinglePoint")) {
        LogSession(call, SessionRef);
        call.LogParam(ValueBuffer, 8, ValueBuffer ? SizeOfValueBuffer : 0, "a_pValueBuffer", kLogPointer);
        call.LogValue(SizeOfValueBuffer, "a_SizeOfValueBuffer", kLogInteger);
        call.LogValue(FrameBuffer, "a_pFrameBuffer", kLogPointer);
        call.LogValue(SizeOfFrameBuffer, "a_SizeOfFrameBuffer", kLogInteger);
        call.LogValue(NumberOfBytesReturned, "r_pNumberOfBytesReturned", kLogPointer);
        call.EndParams();
    }
    const tApiStatus result = CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
        f.ConvertSignalsToFramesSinglePoint(h, ValueBuffer, SizeOfValueBuffer, FrameBuffer, SizeOfFrameBuffer,
                                            NumberOfBytesReturned, s);
    });
    if (call.Logging() && FrameBuffer && NumberOfBytesReturned)
        call.LogReturn(FrameBuffer, 1, *NumberOfBytesReturned, "a_pFrameBuffer", kLogPointer);
    call.LogReturnValue(NumberOfBytesReturned, "*r_pNumberOfBytesReturned", kLogInteger);
    call.TraceU32At(NumberOfBytesReturned, "NumberOfBytesReturned %d ");
    return call.Return(result);
}

tApiStatus qvConvertFramesToByteArraySinglePoint(tSessionRef SessionRef, const void* FrameBuffer,
                                                 uint32_t NumberOfBytesForFrames, void* ValueBuffer,
                                                 uint32_t SizeOfValueBuffer) {
    cExportCall call("qvConvertFramesToByteArraySinglePoint", __LINE__);
    call.TraceU32(SessionRef, "a_SessionRef %x ");
    call.TracePointer(FrameBuffer, "a_pFrameBuffer %p ");
    call.TraceU32(NumberOfBytesForFrames, "a_NumberOfBytesForFrames %d ");
    call.TracePointer(ValueBuffer, "a_pValueBuffer %p ");
    call.TraceU32(SizeOfValueBuffer, "a_SizeOfValueBuffer %d ");
    if (call.OpenLog("qvConvertFramesToByteArraySinglePoint")) {
        LogSession(call, SessionRef);
        call.LogParam(FrameBuffer, 1, FrameBuffer ? NumberOfBytesForFrames : 0, "a_pFrameBuffer", kLogPointer);
        call.LogValue(NumberOfBytesForFrames, "a_NumberOfBytesForFrames", kLogInteger);
        call.LogValue(ValueBuffer, "a_pValueBuffer", kLogPointer);
        call.LogValue(SizeOfValueBuffer, "a_SizeOfValueBuffer", kLogInteger);
        call.EndParams();
    }
    const tApiStatus result = CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
        f.ConvertFramesToByteArraySinglePoint(h, FrameBuffer, NumberOfBytesForFrames, ValueBuffer,
                                              SizeOfValueBuffer, s);
    });
    if (call.Logging())
        call.LogReturn(ValueBuffer, 1, ValueBuffer ? SizeOfValueBuffer : 0, "a_pValueBuffer", kLogPointer);
    return call.Return(result);
}

tApiStatus qvConvertByteArrayToFramesSinglePoint(tSessionRef SessionRef, const void* ValueBuffer,
                                                 uint32_t SizeOfValueBuffer, void* FrameBuffer,
                                                 uint32_t SizeOfFrameBuffer, uint32_t* NumberOfBytesReturned) {
    cExportCall call("qvConvertByteArrayToFramesSinglePoint", __LINE__);
    call.TraceU32(SessionRef, "a_SessionRef %x ");
    call.TracePointer(ValueBuffer, "a_pValueBuffer %p ");
    call.TraceU32(SizeOfValueBuffer, "a_SizeOfValueBuffer %d ");
    call.TracePointer(FrameBuffer, "a_pFrameBuffer %p ");
    call.TraceU32(SizeOfFrameBuffer, "a_SizeOfFrameBuffer %d ");
    if (call.OpenLog("qvConvertByteArrayToFramesSinglePoint")) {
        LogSession(call, SessionRef);
        call.LogParam(ValueBuffer, 1, ValueBuffer ? SizeOfValueBuffer : 0, "a_pValueBuffer", kLogPointer);
        call.LogValue(SizeOfValueBuffer, "a_SizeOfValueBuffer", kLogInteger);
        call.LogValue(FrameBuffer, "a_pFrameBuffer", kLogPointer);
        call.LogValue(SizeOfFrameBuffer, "a_SizeOfFrameBuffer", kLogInteger);
        call.LogValue(NumberOfBytesReturned, "r_pNumberOfBytesReturned", kLogPointer);
        call.EndParams();
    }
    const tApiStatus result = CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
        f.ConvertByteArrayToFramesSinglePoint(h, ValueBuffer, SizeOfValueBuffer, FrameBuffer, SizeOfFrameBuffer,
                                              NumberOfBytesReturned, s);
    });
    if (call.Logging() && FrameBuffer && NumberOfBytesReturned)
        call.LogReturn(FrameBuffer, 1, *NumberOfBytesReturned, "a_pFrameBuffer", kLogPointer);
    call.LogReturnValue(NumberOfBytesReturned, "*r_pNumberOfBytesReturned", kLogInteger);
    call.TraceU32At(NumberOfBytesReturned, "NumberOfBytesReturned %d ");
    return call.Return(result);
}

tApiStatus qvStart(tSessionRef SessionRef, uint32_t Scope) {
    cExportCall call("qvStart", __LINE__);
    call.TraceU32(SessionRef, "a_SessionRef %x ");
    call.TraceU32(Scope, "Scope %d ");
    if (call.OpenLog("qvStart")) {
        LogSession(call, SessionRef);
        call.LogValue(Scope, "Scope", kLogInteger);
        call.EndParams();
    }
    return call.Return(CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
        f.Start(h, Scope, s);
    }));
}

tApiStatus qvStop(tSessionRef SessionRef, uint32_t Scope) {
    cExportCall call("qvStop", __LINE__);
    call.TraceU32(SessionRef, "a_SessionRef %x ");
    call.TraceU32(Scope, "Scope %d ");
    if (call.OpenLog("qvStop")) {
        LogSession(call, SessionRef);
        call.LogValue(Scope, "Scope", kLogInteger);
        call.EndParams();
    }
    return call.Return(CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
        f.Stop(h, Scope, s);
    }));
}

tApiStatus qvFlush(tSessionRef SessionRef) {
    cExportCall call("qvFlush", __LINE__);
    call.TraceU32(SessionRef, "a_SessionRef %x ");
    if (call.OpenLog("qvFlush")) {
        LogSession(call, SessionRef);
        call.EndParams();
    }
    return call.Return(
        CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) { f.Flush(h, s); }));
}

tApiStatus qvWait(tSessionRef SessionRef, uint32_t Condition, uint32_t ParamIn, double Timeout,
                  uint32_t* ParamOut) {
    cExportCall call("qvWait", __LINE__);
    call.TraceU32(SessionRef, "a_SessionRef %x ");
    call.TraceU32(Condition, "Condition %d ");
    call.TraceU32(ParamIn, "ParamIn %d ");
    call.TraceDouble(Timeout, "Timeout %f ");
    if (call.OpenLog("qvWait")) {
        LogSession(call, SessionRef);
        call.LogValue(Condition, "Condition", kLogInteger);
        call.LogValue(ParamIn, "ParamIn", kLogInteger);
        call.LogValue(Timeout, "Timeout", kLogDouble);
        call.LogValue(ParamOut, "ParamOut", kLogPointer);
        call.EndParams();
    }
    const tApiStatus result = CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
        f.Wait(h, Condition, ParamIn, ParamOut, s, Timeout);
    });
    call.LogReturnValue(ParamOut, "*ParamOut", kLogInteger);
    call.TraceU32At(ParamOut, "ParamOut %d ");
    return call.Return(result);
}

tApiStatus qvReadState(tSessionRef SessionRef, uint32_t StateID, uint32_t StateSize, void* StateValue,
                       int32_t* Fault) {
    cExportCall call("qvReadState", __LINE__);
    call.TraceU32(SessionRef, "a_SessionRef %x ");
    call.TraceU32(StateID, "StateID %x ");
    call.TraceU32(StateSize, "StateSize %d ");
    if (call.OpenLog("qvReadState")) {
        LogSession(call, SessionRef);
        call.LogValue(StateID, "StateID", kLogInteger);
        call.LogValue(StateSize, "StateSize", kLogInteger);
        call.LogValue(StateValue, "stateValue", kLogPointer);
        call.LogValue(Fault, "Fault", kLogPointer);
        call.EndParams();
    }
    const tApiStatus result = CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
        f.ReadState(h, StateID, StateSize, StateValue, Fault, s);
    });
    if (call.Logging()) {
        call.LogReturn(StateValue, 1, StateValue ? StateSize : 0, "stateValue", kLogPointer);
        call.LogReturnValue(Fault, "*Fault", kLogInteger);
    }
    if (StateValue && StateSize >= 4) call.TraceU32(*static_cast<const uint32_t*>(StateValue), "StateValue %x ");
    if (Fault) call.TraceI32(*Fault, "Fault %d ");
    return call.Return(result);
}

tApiStatus qvWriteState(tSessionRef SessionRef, uint32_t StateID, uint32_t StateSize, const void* StateValue) {
    cExportCall call("qvWriteState", __LINE__);
    call.TraceU32(SessionRef, "a_SessionRef %x ");
    call.TraceU32(StateID, "StateID %x ");
    call.TraceU32(StateSize, "StateSize %d ");
    if (call.OpenLog("qvWriteState")) {
        LogSession(call, SessionRef);
        call.LogValue(StateID, "StateID", kLogInteger);
        call.LogValue(StateSize, "StateSize", kLogInteger);
        call.LogParam(StateValue, 1, StateValue ? StateSize : 0, "stateValue", kLogPointer);
        call.EndParams();
    }
    return call.Return(CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
        f.WriteState(h, StateID, StateSize, StateValue, s);
    }));
}

tApiStatus qvReadStateTimeTrigger(tSessionRef SessionRef, double Timeout, uint32_t StateSize, void* StateValue) {
    cExportCall call("qvReadStateTimeTrigger", __LINE__);
    call.TraceU32(SessionRef, "SessionRef %x ");
    call.TraceDouble(Timeout, "Timeout %f ");
    call.TraceU32(StateSize, "StateSize %d ");
    if (call.OpenLog("qvReadStateTimeTrigger")) {
        LogSession(call, SessionRef, "SessionRef");
        call.LogValue(Timeout, "Timeout", kLogDouble);
        call.LogValue(StateSize, "StateSize", kLogInteger);
        call.LogValue(StateValue, "stateValue", kLogPointer);
        call.EndParams();
    }
    const tApiStatus result =
        CallSession(call, SessionRef, kModuleEthernetPlugIn, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
            f.ReadStateTimeTrigger(h, StateSize, StateValue, s, Timeout);
        });
    if (call.Logging()) call.LogReturn(StateValue, 1, StateValue ? StateSize : 0, "stateValue", kLogPointer);
    return call.Return(result);
}

tApiStatus qvFutureTimeTrigger(tSessionRef SessionRef, uint64_t When, uint32_t Timescale) {
    cExportCall call("qvFutureTimeTrigger", __LINE__);
    call.TraceU32(SessionRef, "SessionRef %x ");
    call.TraceU64(When, "When %llu ");
    call.TraceU32(Timescale, "Timescale %d ");
    if (call.OpenLog("qvFutureTimeTrigger")) {
        LogSession(call, SessionRef, "SessionRef");
        call.LogValue(When, "When", kLogInteger);
        call.LogValue(Timescale, "Timescale", kLogInteger);
        call.EndParams();
    }
    return call.Return(
        CallSession(call, SessionRef, kModuleEthernetPlugIn, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
            f.FutureTimeTrigger(h, When, Timescale, s);
        }));
}

tApiStatus qvConnectTerminals(tSessionRef SessionRef, const char* Source, const char* Destination) {
    cExportCall call("qvConnectTerminals", __LINE__);
    call.TraceU32(SessionRef, "a_SessionRef %x ");
    call.TraceText(Source, "Source %s ");
    call.TraceText(Destination, "Destination %s ");
    if (call.OpenLog("qvConnectTerminals")) {
        LogSession(call, SessionRef);
        call.LogText(Source, "(source)");
        call.LogText(Destination, "(destination)");
        call.EndParams();
    }
    return call.Return(CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
        f.ConnectTerminals(h, Source, Destination, s);
    }));
}

tApiStatus qvDisconnectTerminals(tSessionRef SessionRef, const char* Source, const char* Destination) {
    cExportCall call("qvDisconnectTerminals", __LINE__);
    call.TraceU32(SessionRef, "a_SessionRef %x ");
    call.TraceText(Source, "Source %s ");
    call.TraceText(Destination, "Destination %s ");
    if (call.OpenLog("qvDisconnectTerminals")) {
        LogSession(call, SessionRef);
        call.LogText(Source, "(source)");
        call.LogText(Destination, "(destination)");
        call.EndParams();
    }
    return call.Return(CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
        f.DisconnectTerminals(h, Source, Destination, s);
    }));
}

tApiStatus qvhdnCreateVzTiming_FlexRayMacrotick(tSessionRef SessionRef, const char* TimingSourceName,
                                                int32_t MacrotickOffset) {
    cExportCall call("qvhdnCreateVzTiming_FlexRayMacrotick", __LINE__);
    call.TraceU32(SessionRef, "a_SessionRef %x ");
    call.TraceText(TimingSourceName, "TimingSourceName %s ");
    call.TraceI32(MacrotickOffset, "MacrotickOffset %d ");
    if (call.OpenLog("qvhdnCreateVzTiming_FlexRayMacrotick")) {
        LogSession(call, SessionRef);
        call.LogText(TimingSourceName, "(TimingSourceName)");
        call.LogValue(MacrotickOffset, "MacrotickOffset", kLogInteger);
        call.EndParams();
    }
    return call.Return(CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
        f.hdnCreateVzTiming_FlexRayMacrotick(h, TimingSourceName, MacrotickOffset, s);
    }));
}

}  // extern "C"
