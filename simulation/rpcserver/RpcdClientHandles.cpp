#include "simulation/rpcserver/RpcdClientHandles.h"

#include "database/core/ObjectRef.h"
#include "kelvorn.h"
#include "kelvornStatus.h"
#include "remote/stubs/RemoteInterface.h"

namespace kelrpcd {

namespace {

void Forget(std::map<uint32_t, uint32_t>& opens, uint32_t reference) {
    const auto found = opens.find(reference);
    if (found != opens.end() && --found->second == 0) opens.erase(found);
}

bool HoldsDatabaseOf(const std::map<uint32_t, uint32_t>& databases, uint32_t objectRef) {
    const uint32_t index = kelvorndb::splitObjectRef(objectRef).index;
    for (const auto& [reference, count] : databases)
        if (kelvorndb::splitObjectRef(reference).index == index) return true;
    return false;
}

}  // namespace

bool tClientHandles::MayRun(uint32_t operation, const std::vector<tValue>& values, const tPeer& peer,
                            int32_t* status) const {
    const auto refuse = [status](int32_t refusal) {
        *status = refusal;
        return false;
    };
    switch (operation) {
        case kelvornRemote::kSystemClose:
            return systems_.contains(values[0].number) || refuse(0);
        case kelvornRemote::kDbCloseDatabase:
            return databases_.contains(values[0].number) || refuse(0);
        case kelvornRemote::kSetProperty:
            if (!peer.IsPrivileged()) return refuse(kelvornErrPermissionDenied);
            [[fallthrough]];
        case kelvornRemote::kGetProperty:
        case kelvornRemote::kGetPropertySize:
        case kelvornRemote::kBlink:
        case kelvornRemote::kStartSelfTest:
        case kelvornRemote::kProgressSelfTest:
        case kelvornRemote::kStopSelfTest:
            return !systems_.empty() || refuse(kelvornErrInvalidReference);
        case kelvornRemote::kDbGetProperty:
        case kelvornRemote::kDbGetPropertySize:
        case kelvornRemote::kDbFindObject:
            return HoldsDatabaseOf(databases_, values[0].number) || refuse(kelvornErrInvalidReference);
        default:
            return true;
    }
}

tClientHandles::~tClientHandles() {
    for (const auto& [reference, count] : databases_)
        for (uint32_t i = 0; i < count; ++i) qvdbCloseDatabase(reference, 0);
    for (const auto& [reference, count] : systems_)
        for (uint32_t i = 0; i < count; ++i) qvSystemClose(reference);
}

void tClientHandles::Note(uint32_t operation, const std::vector<tValue>& values, int32_t status) {
    if (status < 0) return;
    switch (operation) {
        case kelvornRemote::kSystemOpen:
            if (values[0].number != 0) ++systems_[values[0].number];
            break;
        case kelvornRemote::kSystemClose:
            Forget(systems_, values[0].number);
            break;
        case kelvornRemote::kDbOpenDatabase:
            if (values[2].number != 0) ++databases_[values[2].number];
            break;
        case kelvornRemote::kDbCloseDatabase:
            Forget(databases_, values[0].number);
            break;
        default:
            break;
    }
}

}  // namespace kelrpcd
