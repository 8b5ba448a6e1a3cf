// System, device and interface exports: one call of the driver manager's
// hardware-system object each, with the caller's reference unchanged.
#include "api/calllog/cExportCall.h"
#include "api/dm/cDmInterface.h"
#include "kelvorn.h"

using namespace nVORNAPI120;

namespace {

using System = nVORNDM120::iHwSystemEnsIF3;

// Runs `operation(system)` once the hardware-system object is found.
template <typename F>
int32_t CallSystem(cExportCall& call, F&& operation) {
    nVORNDM120::iHwSystemEnsIF3* system = nullptr;
    if (cDmInterface::Instance().GetSystemInterface(&system, call.status))
        RunGuarded(call.status, kFileExports, __LINE__, [&] { operation(*system); });
    return call.Translate();
}

void OpenDeviceLog(cExportCall& call, const char* name, const uint32_t& deviceRef, const uint32_t* port = nullptr,
                   const uint32_t* address = nullptr) {
    if (!call.OpenLog(name)) return;
    call.LogValue(deviceRef, "DeviceRef", kLogPointer);
    if (port) call.LogValue(*port, "Port", kLogInteger);
    if (address) call.LogValue(*address, "Address", kLogInteger);
}

}  // namespace

extern "C" {

tApiStatus qvSystemOpen(uint32_t* SystemRef) {
    cExportCall call("qvSystemOpen", __LINE__);
    call.TracePointer(SystemRef, " pSystemRef %p ");
    if (call.OpenLog("qvSystemOpen")) {
        if (SystemRef) call.LogValue(*SystemRef, "*SystemRef", kLogPointer);
        call.EndParams();
    }
    cDmInterface& dm = cDmInterface::Instance();
    dm.EnsureDriverManager(call.status);
    // The reference is written only through a pointer that is not null.
    if (call.status.IsNonFatal() && !SystemRef)
        SetApiError(call.status, kFileExports, __LINE__, kelvornErrNullPointer);
    const tApiStatus result = CallSystem(call, [&](System& system) {
        uint32_t reference = 0;
        system.CreateHwSysSession(&reference, &call.status);
        if (call.status.IsNonFatal()) *SystemRef = reference;
    });
    call.LogReturnValue(SystemRef, "*SystemRef", kLogPointer);
    call.TraceU32At(SystemRef, "SystemRef %x ");
    return call.Return(result);
}

tApiStatus qvSystemClose(uint32_t SystemRef) {
    cExportCall call("qvSystemClose", __LINE__);
    call.TraceU32(SystemRef, "SystemRef %x ");
    if (call.OpenLog("qvSystemClose")) {
        call.LogValue(SystemRef, "SystemRef", kLogPointer);
        call.EndParams();
    }
    return call.Return(CallSystem(call, [&](System& system) { system.CloseHwSysSession(SystemRef); }));
}

tApiStatus qvBlink(uint32_t InterfaceRef, uint32_t Modifier) {
    cExportCall call("qvBlink", __LINE__);
    call.TraceU32(InterfaceRef, "InterfaceRef %x ");
    call.TraceU32(Modifier, "Modifier %d ");
    RunCallLogVersionCheckOnce();
    if (call.OpenLog("qvBlink")) {
        call.LogValue(InterfaceRef, "InterfaceRef", kLogPointer);
        call.LogValue(Modifier, "Modifier", kLogInteger);
        call.EndParams();
    }
    return call.Return(CallSystem(call, [&](System& system) {
        if (Modifier == 1)
            system.StartLedBlink(InterfaceRef, &call.status);
        else if (Modifier == 0)
            system.StopLedBlink(InterfaceRef, &call.status);
    }));
}

tApiStatus qvStartSelfTest(uint32_t DeviceRef) {
    cExportCall call("qvStartSelfTest", __LINE__);
    call.TraceU32(DeviceRef, "DeviceRef %x ");
    OpenDeviceLog(call, "qvStartSelfTest", DeviceRef);
    call.EndParams();
    return call.Return(
        CallSystem(call, [&](System& system) { system.StartSelfTestSession(DeviceRef, &call.status); }));
}

tApiStatus qvProgressSelfTest(uint32_t DeviceRef, uint32_t* PercentProgressed) {
    cExportCall call("qvProgressSelfTest", __LINE__);
    call.TraceU32(DeviceRef, "DeviceRef %x ");
    OpenDeviceLog(call, "qvProgressSelfTest", DeviceRef);
    call.EndParams();
    const tApiStatus result = CallSystem(call, [&](System& system) {
        if (!PercentProgressed) return SetApiError(call.status, kFileExports, __LINE__, kelvornErrNullPointer);
        system.ProgressSelfTest(DeviceRef, PercentProgressed, &call.status);
    });
    call.LogReturnValue(PercentProgressed, "*PercentProgressed", kLogInteger);
    call.TraceU32At(PercentProgressed, "PercentProgressed %d ");
    return call.Return(result);
}

tApiStatus qvStopSelfTest(uint32_t DeviceRef, bool* Passed) {
    cExportCall call("qvStopSelfTest", __LINE__);
    call.TraceU32(DeviceRef, "DeviceRef %x ");
    OpenDeviceLog(call, "qvStopSelfTest", DeviceRef);
    call.EndParams();
    const tApiStatus result = CallSystem(call, [&](System& system) {
        if (!Passed) return SetApiError(call.status, kFileExports, __LINE__, kelvornErrNullPointer);
        *Passed = system.StopSelfTestSession(DeviceRef, &call.status);
    });
    call.LogReturnValue(Passed, "*Passed", kLogBoolResult);
    if (Passed) call.TraceU32(*Passed ? 1 : 0, "Passed %d ");
    return call.Return(result);
}

tApiStatus qvResetDevice(uint32_t DeviceRef) {
    cExportCall call("qvResetDevice", __LINE__);
    call.TraceU32(DeviceRef, "DeviceRef %x ");
    OpenDeviceLog(call, "qvResetDevice", DeviceRef);
    call.EndParams();
    return call.Return(CallSystem(call, [&](System& system) { system.ResetDevice(DeviceRef, &call.status); }));
}

tApiStatus qvLoadFPGA(uint32_t DeviceRef, const char* FilePath) {
    cExportCall call("qvLoadFPGA", __LINE__);
    call.TraceU32(DeviceRef, "DeviceRef %x ");
    call.TraceText(FilePath, "FilePath %s ");
    if (call.OpenLog("qvLoadFPGA")) {
        call.LogValue(DeviceRef, "DeviceRef", kLogPointer);
        call.LogText(FilePath, "(FilePath)");
        call.EndParams();
    }
    return call.Return(
        CallSystem(call, [&](System& system) { system.LoadFPGA(DeviceRef, FilePath, &call.status); }));
}

tApiStatus qvLoadFPGAfromImage(uint32_t DeviceRef, const void* Image, uint32_t Size) {
    cExportCall call("qvLoadFPGAfromImage", __LINE__);
    call.TraceU32(DeviceRef, "DeviceRef %x ");
    call.TraceU32(Size, "Size %d ");
    if (call.OpenLog("qvLoadFPGAfromImage")) {
        call.LogValue(DeviceRef, "DeviceRef", kLogPointer);
        call.LogValue(Image, "Image", kLogPointer);
        call.LogValue(Size, "Size", kLogInteger);
        call.EndParams();
    }
    return call.Return(
        CallSystem(call, [&](System& system) { system.LoadFPGAfromImage(DeviceRef, Image, Size, &call.status); }));
}

tApiStatus qvAvalonRegRead(uint32_t DeviceRef, uint32_t Port, uint32_t Address, uint32_t* Data) {
    cExportCall call("qvAvalonRegRead", __LINE__);
    call.TraceU32(DeviceRef, "DeviceRef %x ");
    call.TraceU32(Port, "Port %d ");
    OpenDeviceLog(call, "qvAvalonRegRead", DeviceRef, &Port, &Address);
    if (call.Logging()) call.LogValue(Data, "data", kLogPointer);
    call.EndParams();
    uint32_t value = 0;
    const tApiStatus result = CallSystem(call, [&](System& system) {
        system.AvalonRegRead(DeviceRef, Port, Address, &value, &call.status);
        if (call.status.IsNonFatal() && Data) *Data = value;
    });
    call.LogReturnValue(Data, "*data", kLogInteger);
    return call.Return(result);
}

tApiStatus qvAvalonRegWrite(uint32_t DeviceRef, uint32_t Port, uint32_t Address, uint32_t Data) {
    cExportCall call("qvAvalonRegWrite", __LINE__);
    call.TraceU32(DeviceRef, "DeviceRef %x ");
    call.TraceU32(Port, "Port %d ");
    OpenDeviceLog(call, "qvAvalonRegWrite", DeviceRef, &Port, &Address);
    if (call.Logging()) call.LogValue(Data, "Data", kLogInteger);
    call.EndParams();
    return call.Return(CallSystem(
        call, [&](System& system) { system.AvalonRegWrite(DeviceRef, Port, Address, Data, &call.status); }));
}

tApiStatus qvPacketWrite(uint32_t DeviceRef, uint32_t Port, uint32_t Address, uint32_t Word, uint8_t Byte,
                         const void* Data, uint32_t DataSize) {
    cExportCall call("qvPacketWrite", __LINE__);
    call.TraceU32(DeviceRef, "DeviceRef %x ");
    call.TraceU32(Port, "Port %d ");
    OpenDeviceLog(call, "qvPacketWrite", DeviceRef, &Port, &Address);
    if (call.Logging()) call.LogValue(DataSize, "DataSize", kLogInteger);
    call.EndParams();
    return call.Return(CallSystem(call, [&](System& system) {
        system.PacketWrite(DeviceRef, Port, Address, Word, Byte, DataSize, Data, &call.status);
    }));
}

}  // extern "C"
