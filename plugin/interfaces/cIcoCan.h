#pragma once
// The interface object of CAN and CAN FD sessions.
#include <cstdint>
#include <memory>

#include "plugin/dbhelper/VornDbInterface.h"
#include "plugin/dbhelper/cDatabaseHelper.h"
#include "plugin/interfaces/cIco.h"
#include "plugin/interfaces/tCanInterfaceRecord.h"

namespace kelvrnpi {

class cIcoCan final : public cIco {
public:
    // Configures the interface from the cluster (0: in-memory database) or,
    // for a subordinate session, adopts the hardware's I/O mode into
    // `ioMode`.
    cIcoCan(std::shared_ptr<iDevPortEnsIF> devicePort, std::shared_ptr<iDobEnsIF> hardware,
            std::shared_ptr<keldynlibgen::VornDbInterface> db, uint32_t cluster, bool subordinate, bool nameFlag,
            uint32_t* ioMode, cEnsStatus* status);
    ~cIcoCan() override;

    void GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) override;
    void SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) override;
    void ReadState(uint32_t id, uint32_t size, void* value, int32_t* fault, cEnsStatus* status) override;
    void WriteState(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) override;
    uint32_t HasVariablePayload() const override;
    uint32_t GetFrameEntrySize(uint32_t identifier) const override;
    uint32_t GetMaxPayloadLength() const override;

    uint32_t GetIoMode() const { return m_ioMode; }

protected:
    void CheckPortRecord(cEnsStatus* status) override;

private:
    void Configure(uint32_t cluster, cEnsStatus* status);
    uint32_t ReadHardwareIoMode();
    // Baud-rate words of the 32-bit and 64-bit session properties.
    void ReadRateWords(uint32_t highId, uint32_t lowId, uint32_t size, uint32_t* high, uint32_t* low,
                       cEnsStatus* status);
    // Applies a session property to the interface record; false when the
    // property goes no further (an error, or a subordinate object without a
    // record).
    bool UpdateRecord(tCanRecordField field, uint64_t value, cEnsStatus* status);

    std::shared_ptr<keldynlibgen::VornDbInterface> m_db;
    std::shared_ptr<AutoDbObjectLock> m_clusterLock;
    tCanClusterSettings m_settings;
    uint32_t m_ioMode = 0;
    uint8_t m_nameFlag = 0;
    uint8_t m_subordinate = 0;
};

}  // namespace kelvrnpi
