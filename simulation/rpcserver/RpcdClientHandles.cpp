#include "simulation/rpcserver/RpcdClientHandles.h"

#include "kelvorn.h"
#include "remote/stubs/RemoteInterface.h"

namespace kelrpcd {

namespace {

void Forget(std::map<uint32_t, uint32_t>& opens, uint32_t reference) {
    const auto found = opens.find(reference);
    if (found != opens.end() && --found->second == 0) opens.erase(found);
}

}  // namespace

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
