// Property exports: sessions through their plug-in, system, device and
// interface objects through the property engine.
#include <cstring>

#include "api/calllog/PropertyNames.h"
#include "api/exports/SessionCall.h"
#include "api/properties/cSystemProperties.h"
#include "kelvorn.h"

using namespace nVORNAPI120;

namespace {

using Facade = iPlugInSessionIF;

uint32_t ValueType(uint32_t propertyId) { return propertyId >> 24; }

// The property id as its name when it has one, else as its number.
void LogPropertyId(cExportCall& call, const uint32_t& propertyId) {
    if (const char* name = qvPropNameOf(propertyId))
        call.LogParam(name, 1, uint32_t(std::strlen(name)), "propertyName", kLogPropertyName);
    else
        call.LogValue(propertyId, "PropertyID", kLogInteger);
}

// Reports the value of a property by its type, never reading beyond `size`.
void LogPropertyValue(cExportCall& call, uint32_t propertyId, uint32_t size, const void* value, bool afterCall,
                      bool isSub) {
    if (!call.Logging() || !value) return;
    auto report = [&](uint32_t elementSize, uint32_t totalSize, const char* getName, const char* setName,
                      uint32_t type) {
        if (afterCall)
            call.LogReturn(value, elementSize, totalSize, getName, type);
        else
            call.LogParam(value, elementSize, totalSize, setName, type);
    };
    switch (ValueType(propertyId)) {
    case 0x00:
    case 0x05:
        if (size >= 4) report(4, 4, "u32Value", "*(u32*)PropertyValue", kLogInteger);
        break;
    case 0x06:
    case 0x08: report(4, size, "u32Value", "(u32*)PropertyValue", kLogPointer); break;
    case 0x01:
        if (size >= 8) report(8, 8, "f64Value", "*(f64*)PropertyValue", kLogF64Value);
        break;
    case 0x02:
        if (size >= 1) report(1, 1, "boolValue", "*(bool*)PropertyValue", kLogBoolValue);
        break;
    case 0x03:
    case 0x04:
        report(1, uint32_t(strnlen(static_cast<const char*>(value), size)), "StringValue", "PropertyValue",
               kLogTextValue);
        break;
    case 0x07:
    case 0x09:
    case 0x0D:
        if (size >= 8 && !(isSub && afterCall && ValueType(propertyId) == 0x09))
            report(8, 8, "u64Value", "*(u64*)PropertyValue", kLogInteger);
        break;
    default: break;
    }
}

// Traces the value of a property by its type, never reading beyond `size`.
void TracePropertyValue(cExportCall& call, uint32_t propertyId, uint32_t size, const void* value) {
    if (!call.Tracing() || !value) return;
    switch (ValueType(propertyId)) {
    case 0x00:
    case 0x05:
    case 0x06:
    case 0x08:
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
        if (size >= 1) call.TraceU32(*static_cast<const uint8_t*>(value), "PropertyValue %d ");
        break;
    case 0x03:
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
    nVORNDM120::iHwSystemEnsIF3* system = nullptr;
    if (!cDmInterface::Instance().GetSystemInterface(&system, call.status)) return;
    cSystemProperties properties(system);
    RunGuarded(call.status, kFileExports, __LINE__, [&] { operation(properties); });
}

void OpenPropertyLog(cExportCall& call, const char* name, const tSessionRef& ref, const uint32_t* activeIndex,
                     const uint32_t& propertyId, const uint32_t* propertySize) {
    if (!call.OpenLog(name)) return;
    call.LogValue(ref, "a_SessionRef", kLogPointer);
    if (activeIndex) call.LogValue(*activeIndex, "ActiveIndex", kLogInteger);
    LogPropertyId(call, propertyId);
    if (propertySize) call.LogValue(*propertySize, "PropertySize", kLogInteger);
}

}  // namespace

extern "C" {

tApiStatus qvGetPropertySize(tSessionRef SessionRef, uint32_t PropertyID, uint32_t* PropertySize) {
    cExportCall call("qvGetPropertySize", __LINE__);
    call.TraceU32(SessionRef, "a_SessionRef %x ");
    call.TraceU32(PropertyID, "PropertyID %d ");
    call.TracePointer(PropertySize, "pPropertySize %p ");
    OpenPropertyLog(call, "qvGetPropertySize", SessionRef, nullptr, PropertyID, nullptr);
    call.EndParams();
    CheckNotNull(call, !PropertySize, __LINE__);
    const uint32_t top = SessionRef >> 24;
    if (call.status.IsNonFatal()) {
        if (top == 0) {
            CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
                f.GetPropertySize(h, PropertyID, PropertySize, s);
            });
        } else if (top == kHardwareRefTopByte) {
            CallSystemProperties(call, [&](cSystemProperties& p) {
                p.GetSize(SessionRef, PropertyID, PropertySize, call.status);
            });
        } else {
            SetApiError(call.status, kFileExports, __LINE__, kelvornErrInvalidReference);
        }
    }
    const tApiStatus result = call.Translate();
    call.LogReturnValue(PropertySize, "*PropertySize", kLogInteger);
    call.TraceU32At(PropertySize, "PropertySize %d ");
    return call.Return(result);
}

tApiStatus qvGetProperty(tSessionRef SessionRef, uint32_t PropertyID, uint32_t PropertySize, void* PropertyValue) {
    cExportCall call("qvGetProperty", __LINE__);
    call.TraceU32(SessionRef, "a_SessionRef %x ");
    call.TraceU32(PropertyID, "PropertyID %d ");
    call.TraceU32(PropertySize, "PropertySize %d ");
    call.TracePointer(PropertyValue, "pPropertyValue %p ");
    OpenPropertyLog(call, "qvGetProperty", SessionRef, nullptr, PropertyID, &PropertySize);
    call.EndParams();
    CheckNotNull(call, !PropertyValue, __LINE__);
    const uint32_t top = SessionRef >> 24;
    if (call.status.IsNonFatal()) {
        if (top == 0) {
            CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
                f.GetProperty(h, PropertyID, PropertySize, PropertyValue, s);
            });
        } else if (top == kHardwareRefTopByte) {
            CallSystemProperties(call, [&](cSystemProperties& p) {
                p.Get(SessionRef, PropertyID, PropertySize, PropertyValue, call.status);
            });
        } else {
            SetApiError(call.status, kFileExports, __LINE__, kelvornErrInvalidReference);
        }
    }
    const tApiStatus result = call.Translate();
    LogPropertyValue(call, PropertyID, PropertySize, PropertyValue, true, false);
    TracePropertyValue(call, PropertyID, PropertySize, PropertyValue);
    return call.Return(result);
}

tApiStatus qvSetProperty(tSessionRef SessionRef, uint32_t PropertyID, uint32_t PropertySize,
                         const void* PropertyValue) {
    cExportCall call("qvSetProperty", __LINE__);
    call.TraceU32(SessionRef, "a_SessionRef %x ");
    call.TraceU32(PropertyID, "PropertyID %d ");
    call.TraceU32(PropertySize, "PropertySize %d ");
    call.TracePointer(PropertyValue, "pPropertyValue %p ");
    OpenPropertyLog(call, "qvSetProperty", SessionRef, nullptr, PropertyID, &PropertySize);
    LogPropertyValue(call, PropertyID, PropertySize, PropertyValue, false, false);
    call.EndParams();
    const uint32_t top = SessionRef >> 24;
    if (top == 0) {
        CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
            f.SetProperty(h, PropertyID, PropertySize, PropertyValue, s);
        });
    } else if (top == kHardwareRefTopByte) {
        CallSystemProperties(call, [&](cSystemProperties& p) {
            p.Set(SessionRef, PropertyID, PropertySize, PropertyValue, call.status);
        });
    } else {
        SetApiError(call.status, kFileExports, __LINE__, kelvornErrInvalidReference);
    }
    const tApiStatus result = call.Translate();
    TracePropertyValue(call, PropertyID, PropertySize, PropertyValue);
    return call.Return(result);
}

tApiStatus qvGetSubPropertySize(tSessionRef SessionRef, uint32_t ActiveIndex, uint32_t PropertyID,
                                uint32_t* PropertySize) {
    cExportCall call("qvGetSubPropertySize", __LINE__);
    call.TraceU32(SessionRef, "a_SessionRef %x ");
    call.TraceU32(ActiveIndex, "ActiveIndex %d ");
    call.TraceU32(PropertyID, "PropertyID %d ");
    call.TracePointer(PropertySize, "pPropertySize %p ");
    OpenPropertyLog(call, "qvGetSubPropertySize", SessionRef, &ActiveIndex, PropertyID, nullptr);
    call.EndParams();
    const tApiStatus result = CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
        f.GetSubPropertySize(h, ActiveIndex, PropertyID, PropertySize, s);
    });
    call.LogReturnValue(PropertySize, "*PropertySize", kLogInteger);
    call.TraceU32At(PropertySize, "PropertySize %d ");
    return call.Return(result);
}

tApiStatus qvGetSubProperty(tSessionRef SessionRef, uint32_t ActiveIndex, uint32_t PropertyID,
                            uint32_t PropertySize, void* PropertyValue) {
    cExportCall call("qvGetSubProperty", __LINE__);
    call.TraceU32(SessionRef, "a_SessionRef %x ");
    call.TraceU32(ActiveIndex, "ActiveIndex %d ");
    call.TraceU32(PropertyID, "PropertyID %d ");
    call.TraceU32(PropertySize, "PropertySize %d ");
    call.TracePointer(PropertyValue, "pPropertyValue %p ");
    OpenPropertyLog(call, "qvGetSubProperty", SessionRef, &ActiveIndex, PropertyID, &PropertySize);
    call.EndParams();
    const tApiStatus result = CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
        f.GetSubProperty(h, ActiveIndex, PropertyID, PropertySize, PropertyValue, s);
    });
    LogPropertyValue(call, PropertyID, PropertySize, PropertyValue, true, true);
    TracePropertyValue(call, PropertyID, PropertySize, PropertyValue);
    return call.Return(result);
}

tApiStatus qvSetSubProperty(tSessionRef SessionRef, uint32_t ActiveIndex, uint32_t PropertyID,
                            uint32_t PropertySize, const void* PropertyValue) {
    cExportCall call("qvSetSubProperty", __LINE__);
    call.TraceU32(SessionRef, "a_SessionRef %x ");
    call.TraceU32(ActiveIndex, "ActiveIndex %d ");
    call.TraceU32(PropertyID, "PropertyID %d ");
    call.TraceU32(PropertySize, "PropertySize %d ");
    call.TracePointer(PropertyValue, "pPropertyValue %p ");
    OpenPropertyLog(call, "qvSetSubProperty", SessionRef, &ActiveIndex, PropertyID, &PropertySize);
    LogPropertyValue(call, PropertyID, PropertySize, PropertyValue, false, true);
    call.EndParams();
    const tApiStatus result = CallSession(call, SessionRef, 0, [&](Facade& f, uint32_t h, ::cEnsStatus* s) {
        f.SetSubProperty(h, ActiveIndex, PropertyID, PropertySize, PropertyValue, s);
    });
    TracePropertyValue(call, PropertyID, PropertySize, PropertyValue);
    return call.Return(result);
}

}  // extern "C"
