#pragma once
// The interface object of FlexRay sessions: configures the controller from
// the cluster (cluster record and derived node record), keeps the cluster
// values the frame sessions need and hosts the external timing-source hooks.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "plugin/dbhelper/VornDbInterface.h"
#include "plugin/dbhelper/cDatabaseHelper.h"
#include "plugin/interfaces/FlexRayRecords.h"
#include "plugin/interfaces/cIco.h"

namespace kelvrnpi {

// An external timing source attached to a FlexRay session.
class iFlexRayTimingSource {
public:
    virtual ~iFlexRayTimingSource() = default;
    virtual int32_t GetHandle() const = 0;
    // The number of the timed loop the source drives.
    virtual uint32_t GetLoopNumber() const = 0;
};

class cIcoFlex final : public cIco {
public:
    cIcoFlex(std::shared_ptr<iDevPortEnsIF> devicePort, std::shared_ptr<iDobEnsIF> hardware,
             std::shared_ptr<keldynlibgen::VornDbInterface> db, uint32_t cluster, bool subordinate,
             cEnsStatus* status);
    ~cIcoFlex() override;

    void GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) override;
    void GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) override;
    void SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) override;
    void ReadState(uint32_t id, uint32_t size, void* value, int32_t* fault, cEnsStatus* status) override;
    void WriteState(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) override;
    uint32_t HasVariablePayload() const override { return 1; }
    uint32_t GetFrameEntrySize(uint32_t identifier) const override;
    uint32_t GetMaxPayloadLength() const override;

    // Timing-source hooks.
    void AttachTimingSource(std::shared_ptr<iFlexRayTimingSource> source) { m_timingSource = std::move(source); }
    void UnregisterTimingSource();
    void DetachTimingSource() { m_timingSource.reset(); }
    bool HasNoTimingSource() const { return !m_timingSource; }
    uint32_t StopTimedLoop(cEnsStatus* status);
    void CreateTimingEventRef(uint32_t event, uint32_t flag, const void* data, uint32_t dataSize, int32_t* waitRef,
                              cEnsStatus* status);
    void DeleteTimingEventRef(uint32_t waitRef, cEnsStatus* status);

    uint32_t GetCycleLength() const { return m_cycle; }
    uint32_t GetMacroPerCycle() const { return m_macroPerCycle; }
    uint32_t GetOffsetCorrectionStart() const { return m_offCorSt; }
    uint32_t GetNumStaticSlots() const { return m_numStatSlt; }
    uint32_t GetStaticPayloadLength() const { return m_payldLenSt; }
    uint32_t GetDynamicPayloadLengthMax() const { return m_payldLenDynMax; }
    uint32_t GetNumMinislots() const { return m_numMinislt; }
    // The last slot a frame can go in: the last static slot, or the dynamic
    // slot of the last minislot a dynamic frame may start in (none when the
    // cluster's longest dynamic frame fits no minislot).
    uint32_t GetLastSlot() const { return m_numStatSlt + std::min(m_numMinislt, m_latestTxStart); }

protected:
    void CheckPortRecord(cEnsStatus* status) override;

private:
    void Configure(uint32_t cluster);
    // A cluster stating another number of cycles than 64, or a macrotick
    // other than its cycle's, is refused naming it.
    void CheckStatedTiming(uint32_t cluster, const tFlexRayClusterRecord& record, uint64_t baudRate);
    tFlexRayClusterRecord ReadClusterRecord(uint32_t cluster, uint64_t* baudRate);
    // Frames of the cluster with the startup flag: one per coldstart node.
    uint32_t CountColdstartNodes(uint32_t cluster);

    std::shared_ptr<keldynlibgen::VornDbInterface> m_db;
    std::shared_ptr<AutoDbObjectLock> m_clusterLock;
    uint32_t m_cycle = 0;
    uint32_t m_macroPerCycle = 0;
    uint32_t m_offCorSt = 0;
    uint32_t m_numStatSlt = 2;
    uint32_t m_payldLenSt = 0;
    uint32_t m_payldLenDynMax = 0;
    uint32_t m_numMinislt = 0;
    uint32_t m_latestTxStart = 0;
    // The cluster this session brought; checked against the port's.
    std::optional<tFlexRayClusterRecord> m_cluster;
    std::shared_ptr<iFlexRayTimingSource> m_timingSource;
};

}  // namespace kelvrnpi
