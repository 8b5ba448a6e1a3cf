#pragma once
// An interface object that accepts every call and does nothing; tests
// derive from it and override only what they look at.
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"
#include "plugin/session/cSession.h"

namespace pitest {

class NullIco : public kelvrnpi::iSessionIco {
public:
    void CommitIfIdle(cEnsStatus*) override {}
    void Start(cEnsStatus*) override {}
    void Stop(cEnsStatus*) override {}
    void StopInterface(cEnsStatus*) override {}
    uint32_t GetInterfaceState(cEnsStatus*) override { return 0; }
    void ReadState(uint32_t, uint32_t, void*, int32_t*, cEnsStatus*) override {}
    void WriteState(uint32_t, uint32_t, const void*, cEnsStatus*) override {}
    void WaitForEvent(uint32_t, const kelvrnpi::cTimeout&, cEnsStatus*) override {}
    void GetPropertySize(uint32_t, uint32_t*, cEnsStatus*) override {}
    void GetProperty(uint32_t, uint32_t, void*, cEnsStatus*) override {}
    void SetProperty(uint32_t, uint32_t, const void*, cEnsStatus*) override {}
    void Connect(uint32_t, uint32_t, cEnsStatus*) override {}
    void Disconnect(uint32_t, uint32_t, cEnsStatus*) override {}
    void ReleaseEventRef(cEnsStatus*) override {}
};

}  // namespace pitest
