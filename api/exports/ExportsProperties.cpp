// Property exports: sessions through their plug-in, system, device and
// interface objects through the property engine.
#include <cstring>

#include "api/calllog/PropertyNames.h"
#include "api/exports/ExportFrame.h"
#include "api/exports/SessionCall.h"
#include "api/properties/cSystemProperties.h"
#include "kelvorn.h"

using namespace nVORNAPI120;

namespace {

using Facade = iPlugInSessionIF;

// The top byte of a property id is its value type: 0x05000012 gives 0x05. The switches for logging
// and tracing both depend on this.
uint32_t ValueType(uint32_t propertyId) { return propertyId >> 24; }

// The property id as its name when it has one, else as its number.
void LogPropertyId(cExportCall& call, const uint32_t& propertyId) {
    // The length passed on leaves out the terminating zero, so a name of 12 characters is logged
    // as 12 elements of one byte.
    if (const char* name = qvPropNameOf(propertyId))
        call.LogParam(name, 1, uint32_t(std::strlen(name)), "propertyName", kLogPropertyName);
    else
        call.LogValue(propertyId, "PropertyID", kLogInteger);
}

// Reports the value of a property by its type, never reading beyond `size`.
void LogPropertyValue(cExportCall& call, uint32_t propertyId, uint32_t size, const void* value, bool afterCall,
                      bool isSub) {
    // Callers need no null test of their own: a null value is skipped here, for get and set alike.
    if (!call.Logging() || !value) return;
    // Picks the call-log side and its label. A value reported after the call is a return with the
    // get label, one reported before it is a parameter with the set label. Equal element and total
    // sizes mean a scalar; a larger total means an array or text.
    auto report = [&](uint32_t elementSize, uint32_t totalSize, const char* getName, const char* setName,
                      uint32_t type) {
        if (afterCall)
            call.LogReturn(value, elementSize, totalSize, getName, type);
        else
            call.LogParam(value, elementSize, totalSize, setName, type);
    };
    switch (ValueType(propertyId)) {
    // Scalars of four bytes. A larger buffer still reports four bytes, and a smaller one, such as
    // size 2, reports nothing, because reading it as a u32 would run past its end.
    case 0x00:
    case 0x05:
        if (size >= 4) report(4, 4, "u32Value", "*(u32*)PropertyValue", kLogInteger);
        break;
    // Arrays of u32: the whole buffer is reported in elements of four bytes, so size 16 stands for
    // four elements. The total comes from the caller's size, which is why no minimum is tested.
    case 0x06:
    case 0x08: report(4, size, "u32Value", "(u32*)PropertyValue", kLogPointer); break;
    case 0x01:
        if (size >= 8) report(8, 8, "f64Value", "*(f64*)PropertyValue", kLogF64Value);
        break;
    case 0x02:
        if (size >= 1) report(1, 1, "boolValue", "*(bool*)PropertyValue", kLogBoolValue);
        break;
    // The length stops at the first zero byte or at `size`, whichever comes first. "Bus" in a
    // buffer of 16 reports 3, and four characters without a terminator in a buffer of 4 report 4.
    case 0x03:
    case 0x04:
        report(1, uint32_t(strnlen(static_cast<const char*>(value), size)), "StringValue", "PropertyValue",
               kLogTextValue);
        break;
    case 0x07:
    case 0x09:
    case 0x0D:
        // One case is left out: a 0x09 value read through a sub-property get. The same type is
        // still logged for a plain get and for both kinds of set, and TracePropertyValue traces it
        // in every case.
        if (size >= 8 && !(isSub && afterCall && ValueType(propertyId) == 0x09))
            report(8, 8, "u64Value", "*(u64*)PropertyValue", kLogInteger);
        break;
    default: break;
    }
}

// Traces the value of a property by its type, never reading beyond `size`.
void TracePropertyValue(cExportCall& call, uint32_t propertyId, uint32_t size, const void* value) {
    // Tracing has its own switch, so a value can be traced without being logged, and the other way
    // round.
    if (!call.Tracing() || !value) return;
    switch (ValueType(propertyId)) {
    case 0x00:
    case 0x05:
    case 0x06:
    case 0x08:
        // The array types 0x06 and 0x08 share the scalar path here, so just their first element is
        // traced, whereas the call log gets the whole array. The value is copied with memcpy
        // because the caller's buffer need not be aligned for a u32.
        if (size >= 4) {
            uint32_t u32 = 0;
            std::memcpy(&u32, value, sizeof u32);
            call.TraceU32(u32, "PropertyValue %d ");
        }
        break;
    case 0x01:
        if (size >= 8) {
            double f64 = 0;
            std::memcpy(&f64, value, sizeof f64);
            call.TraceDouble(f64, "PropertyValue %f ");
        }
        break;
    case 0x02:
        // Read as a byte and not as a bool, so a buffer holding something other than 0 or 1 is
        // traced with its real number.
        if (size >= 1) call.TraceU32(*static_cast<const uint8_t*>(value), "PropertyValue %d ");
        break;
    case 0x03:
    // The buffer size goes along as the bound, since the text may lack a terminating zero.
    case 0x04: call.TraceTextBounded(value, size, "PropertyValue %s "); break;
    case 0x07:
    case 0x09:
    case 0x0D:
        if (size >= 8) {
            uint64_t u64 = 0;
            std::memcpy(&u64, value, sizeof u64);
            call.TraceU64(u64, "PropertyValue %llu ");
        }
        break;
    default: break;
    }
}

// The property engine for a hardware reference, after GetSystemInterface.
template <typename F>
void CallSystemProperties(cExportCall& call, F&& operation) {
    // If no system object is found the operation is skipped, and call.status, passed to the
    // lookup, is what the export later translates.
    nVORNDM120::iHwSystemEnsIF3* system = nullptr;
    if (!cDmInterface::Instance().GetSystemInterface(&system, call.status)) return;
    // Lives on this stack frame, so an operation must not keep a reference to it after returning.
    cSystemProperties properties(system);
    RunGuarded(call.status, kFileExports, __LINE__, [&] { operation(properties); });
}

// The target of a plain property export, told by the reference's top byte:
// a session through its plug-in, a system, device or interface through the
// property engine. Nothing runs once the status holds an error.
template <typename S, typename H>
void CallPropertyTarget(cExportCall& call, uint32_t reference, S&& onSession, H&& onHardware) {
    // This return gives the null checks of the getters their effect: they record an error and
    // carry on to this function, which then keeps the null pointer from reaching the plug-in or
    // the property engine.
    if (call.status.IsFatal()) return;
    // A reference such as 0x00000003 has top byte 0 and goes to a session. One whose top byte is
    // kHardwareRefTopByte goes to the property engine, and any other is recorded as an invalid
    // reference with neither callback run.
    const uint32_t top = reference >> 24;
    if (top == 0)
        RunOnSession(call, reference, 0, onSession);
    else if (top == kHardwareRefTopByte)
        CallSystemProperties(call, onHardware);
    else
        SetApiError(call.status, kFileExports, __LINE__, kelvornErrInvalidReference);
}

// The property id: traced as its number, logged by its name when it has one.
struct tPropertyIdParam {
    // Bound to the PropertyID parameter of the export, so this object must not outlive the
    // export's call.
    const uint32_t& id;
    void Trace(cExportCall& call) const { call.TraceU32(id, "PropertyID %d "); }
    void Log(cExportCall& call) const { LogPropertyId(call, id); }
};

// The property value of an export: its pointer traced before the call; the
// value logged before the call (set) or after it (get) and traced after it.
struct tPropertyValueParam {
    uint32_t id;
    uint32_t size;
    // The caller's own buffer, not a copy. It is read when the value is logged or traced, so after
    // a get it shows what the call stored there.
    const void* value;
    // Decides on which side of the call the value is logged: a set's value is input and known
    // beforehand, a get's buffer is not filled until the call has run.
    bool isSet;
    // Matters in a single case, the 0x09 exception in LogPropertyValue.
    bool isSub;

    struct tBefore {
        // A reference back to the parameter object. The exports therefore keep that object as a
        // named local, which lives until RunExport has returned.
        const tPropertyValueParam& p;
        void Trace(cExportCall& call) const { call.TracePointer(p.value, "pPropertyValue %p "); }
        void Log(cExportCall& call) const {
            // For a get nothing is logged here, since the buffer still holds whatever the caller
            // left in it.
            if (p.isSet) LogPropertyValue(call, p.id, p.size, p.value, false, p.isSub);
        }
    };
    struct tAfter {
        const tPropertyValueParam& p;
        void Log(cExportCall& call) const {
            if (!p.isSet) LogPropertyValue(call, p.id, p.size, p.value, true, p.isSub);
        }
        // Does not test isSet, unlike Log: the value is traced after the call for sets as well as
        // gets.
        void Trace(cExportCall& call) const { TracePropertyValue(call, p.id, p.size, p.value); }
    };
    tBefore Before() const { return {*this}; }
    tAfter After() const { return {*this}; }
};

}  // namespace

extern "C" {

tApiStatus qvGetPropertySize(tSessionRef SessionRef, uint32_t PropertyID, uint32_t* PropertySize) {
    return RunExport(
        ExportName("qvGetPropertySize"),
        Params(Session(SessionRef), tPropertyIdParam{PropertyID}, Traced(PropertySize, "pPropertySize %p ")),
        [&](cExportCall& call) {
            // Records the error without returning, so that the failure still passes through
            // Translate and the frame's own closing steps.
            CheckNotNull(call, !PropertySize, __LINE__);
            // The two callbacks address their target differently: the plug-in gets the handle `h`
            // supplied by the session lookup, the property engine gets the caller's full
            // reference.
            CallPropertyTarget(
                call, SessionRef,
                [&](Facade& f, uint32_t h, ::cEnsStatus* s) { f.GetPropertySize(h, PropertyID, PropertySize, s); },
                [&](cSystemProperties& p) { p.GetSize(SessionRef, PropertyID, PropertySize, call.status); });
            return call.Translate();
        },
        Params(Out(PropertySize, "*PropertySize", "PropertySize %d ")));
}

tApiStatus qvGetProperty(tSessionRef SessionRef, uint32_t PropertyID, uint32_t PropertySize, void* PropertyValue) {
    // The flags say "get, not sub-property", so the value is logged after the call. Before() and
    // After() below both refer to this one object.
    const tPropertyValueParam value{PropertyID, PropertySize, PropertyValue, false, false};
    return RunExport(
        ExportName("qvGetProperty"),
        Params(Session(SessionRef), tPropertyIdParam{PropertyID},
               Value(PropertySize, "PropertySize %d ", "PropertySize"), value.Before()),
        [&](cExportCall& call) {
            // Must come before CallPropertyTarget, which looks at the status to decide whether to
            // run at all.
            CheckNotNull(call, !PropertyValue, __LINE__);
            CallPropertyTarget(
                call, SessionRef,
                [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
                    f.GetProperty(h, PropertyID, PropertySize, PropertyValue, s);
                },
                [&](cSystemProperties& p) { p.Get(SessionRef, PropertyID, PropertySize, PropertyValue, call.status); });
            return call.Translate();
        },
        Params(value.After()));
}

tApiStatus qvSetProperty(tSessionRef SessionRef, uint32_t PropertyID, uint32_t PropertySize,
                         const void* PropertyValue) {
    // Marked as a set, so the value enters the call log as a parameter, before the target can run.
    const tPropertyValueParam value{PropertyID, PropertySize, PropertyValue, true, false};
    return RunExport(
        ExportName("qvSetProperty"),
        Params(Session(SessionRef), tPropertyIdParam{PropertyID},
               Value(PropertySize, "PropertySize %d ", "PropertySize"), value.Before()),
        [&](cExportCall& call) {
            // There is no null check ahead of this call: a null PropertyValue reaches the target
            // as given, and the value's logging and tracing skip it by themselves.
            CallPropertyTarget(
                call, SessionRef,
                [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
                    f.SetProperty(h, PropertyID, PropertySize, PropertyValue, s);
                },
                [&](cSystemProperties& p) { p.Set(SessionRef, PropertyID, PropertySize, PropertyValue, call.status); });
            return call.Translate();
        },
        Params(value.After()));
}

tApiStatus qvGetSubPropertySize(tSessionRef SessionRef, uint32_t ActiveIndex, uint32_t PropertyID,
                                uint32_t* PropertySize) {
    // Sub-properties exist for sessions alone in these exports, so the body is OnSession and not
    // the choice by top byte made in CallPropertyTarget.
    return RunExport(ExportName("qvGetSubPropertySize"),
                     Params(Session(SessionRef), Value(ActiveIndex, "ActiveIndex %d ", "ActiveIndex"),
                            tPropertyIdParam{PropertyID}, Traced(PropertySize, "pPropertySize %p ")),
                     OnSession(SessionRef, 0,
                               [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
                                   f.GetSubPropertySize(h, ActiveIndex, PropertyID, PropertySize, s);
                               }),
                     Params(Out(PropertySize, "*PropertySize", "PropertySize %d ")));
}

tApiStatus qvGetSubProperty(tSessionRef SessionRef, uint32_t ActiveIndex, uint32_t PropertyID,
                            uint32_t PropertySize, void* PropertyValue) {
    // The last flag marks a sub-property, which keeps a 0x09 value out of the call log after the
    // call; its pointer and its value are still traced.
    const tPropertyValueParam value{PropertyID, PropertySize, PropertyValue, false, true};
    return RunExport(ExportName("qvGetSubProperty"),
                     Params(Session(SessionRef), Value(ActiveIndex, "ActiveIndex %d ", "ActiveIndex"),
                            tPropertyIdParam{PropertyID}, Value(PropertySize, "PropertySize %d ", "PropertySize"),
                            value.Before()),
                     OnSession(SessionRef, 0,
                               [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
                                   f.GetSubProperty(h, ActiveIndex, PropertyID, PropertySize, PropertyValue, s);
                               }),
                     Params(value.After()));
}

tApiStatus qvSetSubProperty(tSessionRef SessionRef, uint32_t ActiveIndex, uint32_t PropertyID,
                            uint32_t PropertySize, const void* PropertyValue) {
    // The sub-property flag changes nothing for a set, because the 0x09 exception applies to
    // values logged after the call. Such a value of at least eight bytes is logged as a u64
    // beforehand.
    const tPropertyValueParam value{PropertyID, PropertySize, PropertyValue, true, true};
    return RunExport(ExportName("qvSetSubProperty"),
                     Params(Session(SessionRef), Value(ActiveIndex, "ActiveIndex %d ", "ActiveIndex"),
                            tPropertyIdParam{PropertyID}, Value(PropertySize, "PropertySize %d ", "PropertySize"),
                            value.Before()),
                     OnSession(SessionRef, 0,
                               [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
                                   f.SetSubProperty(h, ActiveIndex, PropertyID, PropertySize, PropertyValue, s);
                               }),
                     Params(value.After()));
}

}  // extern "C"
