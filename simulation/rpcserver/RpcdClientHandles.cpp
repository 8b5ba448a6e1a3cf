/*
 * Counts the systems and databases one client holds open and limits the client to them. MayRun
 * decides before an operation, Note records its opens and closes afterwards, and Narrow corrects
 * the reply to a database-open query; the destructor closes whatever the counts still hold. Values
 * are read by fixed position, so the vector must carry the parameters in the order each case
 * expects. Nothing here locks, so calls that change one object must not overlap with others on it.
 */
#include "simulation/rpcserver/RpcdClientHandles.h"

#include "api/properties/PropertyIdMaps.h"
#include "database/core/ObjectRef.h"
#include "hwmanager/ae/settings/PortSettingIds.h"
#include "kelvorn.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "remote/stubs/RemoteInterface.h"

namespace kelrpcd {

namespace {

// An entry is erased when its count reaches 0, so being in the map means being held. After two
// opens, one close leaves the count at 1 and the reference usable.
void Forget(std::map<uint32_t, uint32_t>& opens, uint32_t reference) {
    const auto found = opens.find(reference);
    if (found != opens.end() && --found->second == 0) opens.erase(found);
}

// Only the index part of the references is compared, so holding a database covers the objects
// whose references carry its index.
bool HoldsDatabaseOf(const std::map<uint32_t, uint32_t>& databases, uint32_t objectRef) {
    const uint32_t index = kelvorndb::splitObjectRef(objectRef).index;
    for (const auto& [reference, count] : databases)
        if (kelvorndb::splitObjectRef(reference).index == index) return true;
    return false;
}

// A write the hardware keeps in stored configuration (the port settings
// file), as the property engine maps the public id.
bool ChangesStoredSetting(uint32_t propertyId) {
    return kelvrnhm_ae_1_0::PortSettingItemName(nVORNAPI120::MapPropertyIdForWrite(propertyId)) != nullptr;
}

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string RegisteredName(uint32_t database) {
    uint32_t size = 0;
    if (qvdbGetPropertySize(database, qvPropDatabase_Name, &size) != 0 || size == 0) return {};
    std::string name(size, '\0');
    if (qvdbGetProperty(database, qvPropDatabase_Name, size, name.data()) != 0) return {};
    // Cut at the first NUL, since a terminator left in the string would make it differ from a
    // plain name of the same letters.
    name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
    return name;
}

}  // namespace

bool tClientHandles::HoldsDatabaseNamed(const std::string& name) const {
    for (const auto& [reference, count] : databases_)
        if (SameIgnoringAsciiCase(RegisteredName(reference), name)) return true;
    return false;
}

void tClientHandles::Narrow(uint32_t operation, std::vector<tValue>& values) const {
    if (operation != kelvornRemote::kDbIsDatabaseOpen || values[2].number == 0) return;
    // The alias travels without a NUL.
    const std::string alias(values[1].bytes.begin(), values[1].bytes.end());
    // c_str() also ends the alias at the first NUL inside it, if there is one.
    if (!HoldsDatabaseNamed(alias.c_str())) values[2].number = 0;
}

bool tClientHandles::MayRun(uint32_t operation, const std::vector<tValue>& values, const tPeer& peer,
                            int32_t* status) const {
    // Returns false so that `held || refuse(code)` sets the status only on a refusal; otherwise
    // *status is left untouched.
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
            // Tested before the fall through, so a privileged peer still needs a system of its own
            // open.
            if (ChangesStoredSetting(values[1].number) && !peer.IsPrivileged())
                return refuse(kelvornErrPermissionDenied);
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
            // Opens need nothing held beforehand, and the database-open query runs too, its answer
            // being cut down by Narrow.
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
    // A failed call opened or closed nothing; a positive status still counts.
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
