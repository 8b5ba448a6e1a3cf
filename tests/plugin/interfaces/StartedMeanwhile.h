#pragma once
// A port's interface object that another program's session configures and
// starts while this session writes the interface record (both found the
// port fresh): the record then holds the other's settings, the interface
// runs, and it refuses the write as a running interface does.
#include <cstring>
#include <vector>

#include "kelvornStatus.h"
#include "plugin/interfaces/tCanInterfaceRecord.h"
#include "tests/plugin/hwaccess/FakeHardware.h"

namespace keltest {

class StartedMeanwhile : public FakeDob {
public:
    template <typename T>
    explicit StartedMeanwhile(const T& othersRecord) : m_others(sizeof othersRecord) {
        std::memcpy(m_others.data(), &othersRecord, sizeof othersRecord);
    }

    void SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus& status, uint32_t flag) override {
        if (id == kelvrnpi::kInterfaceRecordPropertyId && !m_started) {
            m_started = true;
            StoreBytes(id, m_others);
            SetInterfaceState(3);
            FailWrite(id, kelvornDriverErrLockedWhileRunning);
        }
        FakeDob::SetProperty(id, size, value, status, flag);
    }

private:
    std::vector<uint8_t> m_others;
    bool m_started = false;
};

}  // namespace keltest
