/*
 * Implements the session and port interfaces with objects that count the calls they get and can be
 * told to fail, so a test can see what the handle table did with them. The counters are atomic
 * because calls may come from several threads while the test polls them. Plain fields such as
 * failLock have no such protection, so set them while no other thread uses the object.
 */
#pragma once
// Session and lock objects as a plug-in registers them in the handle table.
#include <atomic>
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornStatus.h"
#include "kelvrndm.h"

namespace dmtest {

class cFakeSession final : public nVORNDM120::iDmSessionIF {
public:
    // Kind 2 can be registered without a port; kind 0 needs one.
    explicit cFakeSession(uint32_t lockKind = 2, bool abortFails = false)
        : m_lockKind(lockKind), m_abortFails(abortFails) {}

    void Abort(cEnsStatus* status) override {
        // Counted before the error is set, so failing aborts show up too.
        aborts.fetch_add(1);
        if (m_abortFails) status->SetError(9, 1, __LINE__, kelvornErrInvalidReference);
    }
    uint32_t GetLockKind() override { return m_lockKind; }

    std::atomic<int> aborts{0};
    std::atomic<bool> removed{false};  // set by whoever was told it removed the entry

private:
    uint32_t m_lockKind;
    bool m_abortFails;
};

class cFakePort final : public nVORNDM120::iDevPortEnsIF {
public:
    uint32_t GetVersion() const override { return nVORNDM120::kDevicePortType; }
    uint32_t GetConstant() const override { return 0; }
    void ReservedSlot4() override {}
    void ReservedSlot5() override {}
    void ReservedSlot6() override {}
    void ReservedSlot7() override {}
    bool LockPort(uint32_t lockArgument, cEnsStatus* status) override {
        // A refused lock returns before locks and lastArgument change, so both describe granted
        // locks.
        if (failLock) {
            status->SetError(2, 50, __LINE__, kelvornErrInternal);
            return false;
        }
        locks.fetch_add(1);
        lastArgument = lockArgument;
        return true;
    }
    void UnlockPort(cEnsStatus*) override { unlocks.fetch_add(1); }
    void ReservedSlot10() override {}
    void ReservedSlot11() override {}
    void ReservedSlot12() override {}
    const char* GetDeviceInterfaceName() override { return "vornDeviceInterface_ens"; }
    void ReservedSlot14() override {}

    bool failLock = false;
    std::atomic<int> locks{0};
    std::atomic<int> unlocks{0};
    uint32_t lastArgument = 0;
};

}  // namespace dmtest
