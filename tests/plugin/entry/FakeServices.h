/*
 * Lets the plug-in tests run without hardware and records what the tested code asks for.
 * RegisterSession hands out handles counting up from 1, lookups and releases move a use count per
 * handle, and UnregisterSession removes the table entry without deleting the session. Ports belong
 * to the fake until it is destroyed, so giving one back only raises a counter. Nothing here is
 * locked.
 */
#pragma once
// A driver-manager services object for the tests: a small handle table and
// one fake device port per lookup.
#include <map>
#include <memory>
#include <vector>

#include "foundation/ensStatus/cEnsStatus.h"
#include "hwmanager/core/port/iDevPortEnsIF.h"
#include "kelvornStatus.h"
#include "kelvrndm.h"

namespace keltest {

// Calls that would produce a data object leave their output pointer unwritten, so this port suits
// tests that never bind a message.
class FakePort : public ::iDevPortEnsIF {
public:
    uint32_t GetVersion() const override { return 8; }
    uint32_t GetConstant() const override { return 2; }
    void CreateDob(const kelvrnpi::tMessageAddress*, uint32_t, uint32_t, uint8_t, uint8_t, int32_t, iDobEnsIF**,
                   cEnsStatus*) override {}
    void DeleteDob(iDobEnsIF*, cEnsStatus*) override {}
    void GetIco(iDobEnsIF**, cEnsStatus*) override {}
    void ReleaseIco(cEnsStatus*) override {}
    // Locking succeeds whatever the port's state; the two counters let a test compare locks with
    // unlocks.
    bool LockPort(uint32_t, cEnsStatus*) override { ++locks; return true; }
    void UnlockPort(cEnsStatus*) override { ++unlocks; }
    int32_t GetPortIndex() const override { return 0; }
    int32_t GetDeviceIndex() const override { return 0; }
    void UpdateFirmwareFromFile(uint32_t, const char*, cEnsStatus*) override {}
    const char* GetDeviceInterfaceName() override { return "vornDeviceInterface_ens"; }
    int locks = 0;
    int unlocks = 0;
};

class FakeServices : public nVORNDM120::iDm2PlugInIF {
public:
    uint32_t GetVersion() const override { return 6; }
    uint32_t GetConstant() const override { return 1; }
    // On a miss the session output stays unwritten, so callers must go by the result or the
    // status.
    bool LookupSession(uint32_t handle, nVORNDM120::iDmSessionIF** session, cEnsStatus* status, bool,
                       uint32_t) override {
        auto it = table.find(handle);
        if (it == table.end()) {
            status->SetError(3, 1, __LINE__, kelvornErrInvalidReference);
            return false;
        }
        // The first lookup creates the count at 0 before adding one.
        ++uses[handle];
        *session = it->second;
        return true;
    }
    // Takes back one use and leaves the table entry in place; the result is false for any handle.
    bool ReleaseSession(uint32_t handle, cEnsStatus*, bool) override {
        --uses[handle];
        return false;
    }
    bool RegisterSession(nVORNDM120::iDevPortEnsIF*, nVORNDM120::iDmSessionIF* session, uint32_t* handle,
                         cEnsStatus*) override {
        *handle = next++;
        table[*handle] = session;
        return true;
    }
    bool UnregisterSession(uint32_t handle, nVORNDM120::iDmSessionIF** session, cEnsStatus* status) override {
        auto it = table.find(handle);
        if (it == table.end()) {
            status->SetError(3, 1, __LINE__, kelvornErrInvalidReference);
            return false;
        }
        *session = it->second;
        // The use count stays behind, so a test can still read it after the session has closed.
        table.erase(it);
        return true;
    }
    int32_t GetSessionUseCount(uint32_t handle, cEnsStatus*) override { return uses[handle]; }
    void GetDevicePortInterfaceForConfig(uint32_t, uint32_t, nVORNDM120::iDevPortEnsIF**, cEnsStatus*) override {}
    void GetDevicePortInterface(uint32_t protocol, uint32_t, uint32_t kind, nVORNDM120::iDevPortEnsIF** port,
                                cEnsStatus*) override {
        ++portsAcquired;
        lastKind = kind;
        lastProtocol = protocol;
        // The vector owns the port through a pointer, so growing it does not move ports already
        // handed out. FakePort derives from the global interface, a different type from the
        // namespaced one, hence the cast below.
        ports.push_back(std::make_unique<FakePort>());
        *port = reinterpret_cast<nVORNDM120::iDevPortEnsIF*>(ports.back().get());
    }
    void ReleaseDevicePortInterface(nVORNDM120::iDevPortEnsIF*, cEnsStatus*) override { ++portsReleased; }

    std::map<uint32_t, nVORNDM120::iDmSessionIF*> table;
    std::map<uint32_t, int> uses;
    std::vector<std::unique_ptr<FakePort>> ports;
    uint32_t next = 1;
    int portsAcquired = 0;
    int portsReleased = 0;
    uint32_t lastKind = 0;
    uint32_t lastProtocol = 0;
};

}  // namespace keltest
