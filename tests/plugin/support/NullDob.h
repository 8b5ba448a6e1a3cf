/*
 * Gives the data object interface a complete set of empty bodies, so a derived fake compiles with
 * just the overrides it needs. Getters answer zero or false, and no method touches the status it
 * is given, so a caller sees each call succeed. Apart from the two counts of Read, output
 * arguments are left as they were, so code that uses such a result needs an initialised variable
 * or an override.
 */
#pragma once
// A data object that accepts every call and does nothing: a test's data
// object derives from it and overrides only what it looks at.
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"
#include "hwmanager/core/dob/iDobEnsIF.h"

namespace pitest {

class NullDob : public iDobEnsIF {
public:
    uint32_t GetVersion() const override { return 0; }
    uint32_t GetConstant() const override { return 0; }
    void Commit(cEnsStatus&) override {}
    void DeCommit(cEnsStatus&) override {}
    // Both counts are set although nothing is copied, so a read loop that adds them up sees an
    // empty queue and not old values. Both pointers must be valid.
    void Read(uint32_t, uint32_t* returnedSize, void*, cEnsStatus&, uint32_t, uint32_t* returnedFrames) override {
        *returnedSize = 0;
        *returnedFrames = 0;
    }
    bool HasNewData(cEnsStatus&) override { return false; }
    void Write(uint32_t, const void*, cEnsStatus&) override {}
    void GetProperty(uint32_t, uint32_t, void*, uint32_t*, cEnsStatus&) override {}
    void SetProperty(uint32_t, uint32_t, const void*, cEnsStatus&, uint32_t) override {}
    void Start(cEnsStatus&, uint32_t) override {}
    void ControlInterface(cEnsStatus&, uint32_t) override {}
    void Stop(cEnsStatus&, uint32_t) override {}
    void Flush(cEnsStatus&) override {}
    // Connect and Disconnect each have two overloads. A subclass that overrides one hides the
    // other for calls through the subclass type, while calls through iDobEnsIF still reach both.
    void Connect(uint32_t, uint32_t, cEnsStatus&) override {}
    void Disconnect(uint32_t, uint32_t, cEnsStatus&) override {}
    void Connect(const char*, const char*, cEnsStatus&) override {}
    void Disconnect(const char*, const char*, cEnsStatus&) override {}
    void CreateEventRef(uint32_t, uint32_t, const void*, uint32_t, int32_t*, cEnsStatus&) override {}
    void Wait(uint32_t, uint32_t, void*, uint32_t*, cEnsStatus&) override {}
    void StopVzTimedLoop(uint32_t, cEnsStatus&) override {}
    void AbortWaitRef(uint32_t, cEnsStatus&) override {}
    void DeleteWaitRef(uint32_t, cEnsStatus&) override {}
    void GetState(uint32_t, uint32_t, void*, cEnsStatus&) override {}
    void CreateCommandStream(iCommandStreamEnsIF**, uint32_t, uint32_t, cEnsStatus&, bool) override {}
    void DeleteCommandStream(iCommandStreamEnsIF*, cEnsStatus&) override {}
    int32_t GetObjectHandle() const override { return 0; }
    void SetInterfaceValue(uint32_t, cEnsStatus&, uint32_t, uint32_t) override {}
    void Close(cEnsStatus&) override {}
    uint32_t GetPropertyU32(uint32_t, cEnsStatus&) override { return 0; }
    void ReadStateRow(uint32_t, uint32_t, uint32_t, void*, cEnsStatus&) override {}
};

}  // namespace pitest
