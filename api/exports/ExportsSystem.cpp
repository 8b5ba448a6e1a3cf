// System, device and interface exports: one call of the driver manager's
// hardware-system object each, with the caller's reference unchanged.
#include "api/calllog/cExportCall.h"
#include "api/dm/cDmInterface.h"
#include "api/exports/ExportFrame.h"
#include "kelvorn.h"

using namespace nVORNAPI120;

namespace {

using System = nVORNDM120::iHwSystemEnsIF3;

// Runs `operation(system)` once the hardware-system object is found.
template <typename F>
int32_t CallSystem(cExportCall& call, F&& operation) {
    // Shared path of the exports below. If the lookup fails the operation does not run, but the
    // status is still translated, so an export has one way out and its operation reports errors
    // through call.status alone.
    nVORNDM120::iHwSystemEnsIF3* system = nullptr;
    if (cDmInterface::Instance().GetSystemInterface(&system, call.status))
        RunGuarded(call.status, kFileExports, __LINE__, [&] { operation(*system); });
    return call.Translate();
}

// The body of an export that makes one call of the hardware-system object.
template <typename F>
auto OnSystem(F operation) {
    // Captures the operation by value because the parameter is gone once this function returns.
    // What the operation itself captured by reference still belongs to the export and must outlive
    // the RunExport call.
    return [operation](cExportCall& call) { return CallSystem(call, operation); };
}

// Gives the device reference the same trace format and log label in every export that takes one.
inline tValueParam<uint32_t> Device(const uint32_t& deviceRef) {
    return Ref(deviceRef, "DeviceRef %x ", "DeviceRef");
}

}  // namespace

extern "C" {

tApiStatus qvSystemOpen(uint32_t* SystemRef) {
    return RunExport(ExportName("qvSystemOpen"),
                     Params(Traced(SystemRef, " pSystemRef %p "), LogWith([&](cExportCall& call) {
                                // Logs the caller's variable as it stands before the call. The
                                // test is needed here because parameters are logged ahead of the
                                // body, where a null pointer is turned into an error.
                                if (SystemRef) call.LogValue(*SystemRef, "*SystemRef", kLogPointer);
                            })),
                     [&](cExportCall& call) {
                         cDmInterface& dm = cDmInterface::Instance();
                         // Comes before CallSystem, which asks the same object for the system
                         // interface.
                         dm.EnsureDriverManager(call.status);
                         // The reference is written only through a pointer that is not null.
                         if (call.status.IsNonFatal() && !SystemRef)
                             SetApiError(call.status, kFileExports, __LINE__, kelvornErrNullPointer);
                         return CallSystem(call, [&](System& system) {
                             // The new reference lands in a local first, so a failed creation
                             // leaves the caller's variable as it was.
                             uint32_t reference = 0;
                             system.CreateHwSysSession(&reference, &call.status);
                             // Guards two cases: a failed creation, and a null SystemRef whose
                             // error was recorded above. The write relies on that earlier error
                             // still being in the status.
                             if (call.status.IsNonFatal()) *SystemRef = reference;
                         });
                     },
                     Params(OutRef(SystemRef, "*SystemRef", "SystemRef %x ")));
}

tApiStatus qvSystemClose(uint32_t SystemRef) {
    // The close call takes no status, so the result comes from looking up the system object and
    // from whatever RunGuarded records.
    return RunExport(ExportName("qvSystemClose"), Params(Ref(SystemRef, "SystemRef %x ", "SystemRef")),
                     OnSystem([&](System& system) { system.CloseHwSysSession(SystemRef); }));
}

tApiStatus qvBlink(uint32_t InterfaceRef, uint32_t Modifier) {
    return RunExport(ExportName("qvBlink").ChecksLogTool(),
                     Params(Ref(InterfaceRef, "InterfaceRef %x ", "InterfaceRef"),
                            Value(Modifier, "Modifier %d ", "Modifier")),
                     [&](cExportCall& call) {
                         return CallSystem(call, [&](System& system) {
                             // 1 starts the blinking and 0 stops it. With another value, such as
                             // 2, neither call is made and the status stays as the lookup left it.
                             if (Modifier == 1)
                                 system.StartLedBlink(InterfaceRef, &call.status);
                             else if (Modifier == 0)
                                 system.StopLedBlink(InterfaceRef, &call.status);
                         });
                     });
}

tApiStatus qvStartSelfTest(uint32_t DeviceRef) {
    return RunExport(ExportName("qvStartSelfTest"), Params(Device(DeviceRef)), [&](cExportCall& call) {
        // No state of the self-test is kept here: start, progress and stop are linked by nothing
        // but the DeviceRef the caller passes to each.
        return CallSystem(call, [&](System& system) { system.StartSelfTestSession(DeviceRef, &call.status); });
    });
}

tApiStatus qvProgressSelfTest(uint32_t DeviceRef, uint32_t* PercentProgressed) {
    return RunExport(ExportName("qvProgressSelfTest"), Params(Device(DeviceRef)),
                     [&](cExportCall& call) {
                         return CallSystem(call, [&](System& system) {
                             // Tested inside the operation, after the system lookup, so a failed
                             // lookup is reported ahead of a null pointer. The return leaves just
                             // the operation; CallSystem still translates the status.
                             if (!PercentProgressed)
                                 return SetApiError(call.status, kFileExports, __LINE__, kelvornErrNullPointer);
                             // The percentage is written straight into the caller's variable, with
                             // no local copy in between.
                             system.ProgressSelfTest(DeviceRef, PercentProgressed, &call.status);
                         });
                     },
                     Params(Out(PercentProgressed, "*PercentProgressed", "PercentProgressed %d ")));
}

tApiStatus qvStopSelfTest(uint32_t DeviceRef, bool* Passed) {
    // Logged and traced from this copy: the caller's variable is never read.
    bool passed = false;
    // The closing parameters are built before the body runs, so they hold the address of `passed`
    // and see the value stored later. The local must therefore be declared outside the body. A
    // null Passed is turned into a null output there, so no result is reported for a pointer the
    // caller did not give.
    return RunExport(ExportName("qvStopSelfTest"), Params(Device(DeviceRef)),
                     [&](cExportCall& call) {
                         return CallSystem(call, [&](System& system) {
                             if (!Passed)
                                 return SetApiError(call.status, kFileExports, __LINE__, kelvornErrNullPointer);
                             // Both the copy and the caller's variable are set whatever the status
                             // says, so after an error *Passed holds what the system object
                             // returned. The caller has to look at the status first.
                             passed = system.StopSelfTestSession(DeviceRef, &call.status);
                             *Passed = passed;
                         });
                     },
                     Params(Out(Passed ? &passed : nullptr, "*Passed", nullptr, kLogBoolResult),
                            TraceWith([&](cExportCall& call) {
                                // Traced by hand as 1 or 0, under the same null test as the log
                                // entry, so the two agree on whether there is a result.
                                if (Passed) call.TraceU32(passed ? 1 : 0, "Passed %d ");
                            })));
}

tApiStatus qvResetDevice(uint32_t DeviceRef) {
    return RunExport(ExportName("qvResetDevice"), Params(Device(DeviceRef)), [&](cExportCall& call) {
        // The status reference is shared with the export's frame: an error the system object
        // stores here is what CallSystem translates right after.
        return CallSystem(call, [&](System& system) { system.ResetDevice(DeviceRef, &call.status); });
    });
}

tApiStatus qvLoadFPGA(uint32_t DeviceRef, const char* FilePath) {
    return RunExport(ExportName("qvLoadFPGA"), Params(Device(DeviceRef), Text(FilePath, "FilePath %s ", "(FilePath)")),
                     [&](cExportCall& call) {
                         // The path goes on as the caller gave it; nothing here opens the file or
                         // looks at the text beyond tracing and logging it.
                         return CallSystem(call,
                                           [&](System& system) { system.LoadFPGA(DeviceRef, FilePath, &call.status); });
                     });
}

tApiStatus qvLoadFPGAfromImage(uint32_t DeviceRef, const void* Image, uint32_t Size) {
    return RunExport(ExportName("qvLoadFPGAfromImage"),
                     Params(Device(DeviceRef), Logged(Image, "Image"), Value(Size, "Size %d ", "Size")),
                     [&](cExportCall& call) {
                         return CallSystem(call, [&](System& system) {
                             // Image and Size are handed on as a pair without being compared with
                             // anything, so the caller must keep them in step and keep the image
                             // valid until the call returns.
                             system.LoadFPGAfromImage(DeviceRef, Image, Size, &call.status);
                         });
                     });
}

tApiStatus qvAvalonRegRead(uint32_t DeviceRef, uint32_t Port, uint32_t Address, uint32_t* Data) {
    return RunExport(ExportName("qvAvalonRegRead"),
                     Params(Device(DeviceRef), Value(Port, "Port %d ", "Port"), Logged(Address, "Address"),
                            Logged(Data, "data")),
                     [&](cExportCall& call) {
                         // Receives the register value, so the caller's variable changes only
                         // after a successful read.
                         uint32_t value = 0;
                         return CallSystem(call, [&](System& system) {
                             system.AvalonRegRead(DeviceRef, Port, Address, &value, &call.status);
                             // A null Data is no error here, unlike the null output of
                             // qvProgressSelfTest: the register is still read and its value
                             // dropped.
                             if (call.status.IsNonFatal() && Data) *Data = value;
                         });
                     },
                     Params(Out(Data, "*data", nullptr)));
}

tApiStatus qvAvalonRegWrite(uint32_t DeviceRef, uint32_t Port, uint32_t Address, uint32_t Data) {
    return RunExport(ExportName("qvAvalonRegWrite"),
                     Params(Device(DeviceRef), Value(Port, "Port %d ", "Port"), Logged(Address, "Address"),
                            Logged(Data, "Data")),
                     [&](cExportCall& call) {
                         return CallSystem(call, [&](System& system) {
                             // Port, address and data are passed on as given, with no range test
                             // or alignment test here; the outcome is whatever the system object
                             // puts in the status.
                             system.AvalonRegWrite(DeviceRef, Port, Address, Data, &call.status);
                         });
                     });
}

tApiStatus qvPacketWrite(uint32_t DeviceRef, uint32_t Port, uint32_t Address, uint32_t Word, uint8_t Byte,
                         const void* Data, uint32_t DataSize) {
    // Word, Byte and Data are not among these parameters, so they show up neither in the trace nor
    // in the call log.
    return RunExport(ExportName("qvPacketWrite"),
                     Params(Device(DeviceRef), Value(Port, "Port %d ", "Port"), Logged(Address, "Address"),
                            Logged(DataSize, "DataSize")),
                     [&](cExportCall& call) {
                         return CallSystem(call, [&](System& system) {
                             // The system object takes the size before the data pointer, the
                             // reverse of this export's own order; mind this when changing either
                             // argument list.
                             system.PacketWrite(DeviceRef, Port, Address, Word, Byte, DataSize, Data, &call.status);
                         });
                     });
}

}  // extern "C"
