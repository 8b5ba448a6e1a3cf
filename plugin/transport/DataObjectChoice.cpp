#include "plugin/transport/DataObjectChoice.h"

#include "foundation/ensStatus/cEnsStatus.h"
#include "plugin/transport/TransportIds.h"

namespace kelvrnpi {
namespace {

constexpr uint32_t kLastSessionMode = 12;

[[noreturn]] void ThrowInternal(uint32_t line) {
    throw nZOVURA000::cExceptionBase(kPluginSessionComponent, kFileIdDataObjectChoice, line);
}

uint32_t HelperStreamType(uint32_t protocol, uint32_t sessionMode) {
    return IsSinglePointSessionMode(protocol, sessionMode) ? 2u : 1u;
}

bool IsCanOrFlexRay(uint32_t protocol) { return protocol == 0 || protocol == 1; }

}  // namespace

bool IsOutputSessionMode(uint32_t sessionMode) {
    if (sessionMode > kLastSessionMode) {
        ThrowInternal(__LINE__);
    }
    return (sessionMode >= 3 && sessionMode <= 5) || sessionMode >= 9;
}

bool IsSinglePointSessionMode(uint32_t protocol, uint32_t sessionMode) {
    if (protocol > 2 || sessionMode > kLastSessionMode || sessionMode == 12) {
        ThrowInternal(__LINE__);
    }
    return sessionMode == 0 || sessionMode == 3 || sessionMode == 8 || sessionMode == 11;
}

tDataObjectChoice ChooseDataObject(const tDataObjectRequest& r) {
    tDataObjectChoice c;
    if (r.role == kRoleForcedInput) {
        c.isOutput = false;
    } else if (r.role == kRoleForcedOutput) {
        c.isOutput = true;
    } else {
        c.isOutput = IsOutputSessionMode(r.sessionMode);
    }
    uint32_t defaultKind = c.isOutput ? 3u : 2u;
    if (r.timingValue == 4 && (r.sessionMode == 3 || r.sessionMode == 11)) {
        defaultKind = 0x83;
    }
    c.kind = defaultKind;
    c.streamType = r.callerStreamType;
    c.extra = r.role == kRoleFlexRayPdus ? r.extraA : r.extraB;
    switch (r.role) {
    case kRolePerFrame:
    case kRoleFlexRayPdus:
        c.streamType = HelperStreamType(r.protocol, r.sessionMode);
        if (r.sessionMode == 6 && IsCanOrFlexRay(r.protocol)) {
            c.streamType = 17;
        } else if (r.protocol == 0 && r.payloadLength > 8 && r.sessionMode == 7) {
            c.streamType = 9;
        }
        break;
    case kRoleCompanion:
        c.kind = c.isOutput ? 2u : 3u;
        break;
    case kRoleStream:
        c.kind = r.flagB != 0 ? 5u : defaultKind;
        break;
    case kRoleFlexRayDynamicInput:
        c.streamType = (r.sessionMode == 6 && IsCanOrFlexRay(r.protocol)) ? 17u : 9u;
        break;
    case kRoleForcedInput:
        c.kind = 2;
        break;
    case kRoleForcedOutput:
        c.kind = 3;
        break;
    default:
        break;
    }
    return c;
}

}  // namespace kelvrnpi
