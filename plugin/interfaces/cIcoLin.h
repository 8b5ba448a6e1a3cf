#pragma once
// The interface object of LIN sessions: baud rate, frame table and
// schedules for the port's LIN master, slot times of the frames, and the
// LIN session properties and states.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin/dbhelper/VornDbInterface.h"
#include "plugin/dbhelper/cDatabaseHelper.h"
#include "plugin/interfaces/LinScheduleEncoding.h"
#include "plugin/interfaces/cIco.h"

namespace kelvrnpi {

class cIcoLin final : public cIco {
public:
    cIcoLin(std::shared_ptr<iDevPortEnsIF> devicePort, std::shared_ptr<iDobEnsIF> hardware,
            std::shared_ptr<keldynlibgen::VornDbInterface> db, uint32_t cluster, bool subordinate, uint32_t mode,
            cEnsStatus* status);
    ~cIcoLin() override;

    bool IsMaster(cEnsStatus* status) override;
    void GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) override;
    void GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) override;
    void SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) override;
    void ReadState(uint32_t id, uint32_t size, void* value, int32_t* fault, cEnsStatus* status) override;
    void WriteState(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) override;
    uint32_t HasVariablePayload() const override { return 0; }
    uint32_t GetFrameEntrySize(uint32_t) const override { return 24; }
    uint32_t GetMaxPayloadLength() const override { return 8; }

    // Microseconds between two slots of a frame identifier in the current
    // schedule; 1000000 when it does not run there.
    uint32_t GetSlotTime(uint32_t identifier) const;

    const std::vector<tLinScheduleTable>& GetScheduleTables() const { return m_tables; }
    const std::string& GetScheduleNames() const { return m_scheduleNames; }
    uint32_t GetCurrentSchedule() const { return m_currentSchedule; }

protected:
    void CheckPortRecord(cEnsStatus* status) override;

private:
    // Configures a fresh port from the cluster, else checks the cluster
    // against the port's configuration; once more when another program's
    // session configured and started the port meanwhile.
    void Configure(uint32_t cluster, uint32_t mode);
    void ConfigureOnce(uint32_t cluster, uint32_t mode);
    uint32_t GetFrameInfo(uint32_t frame);
    tLinScheduleTable BuildSchedule(uint32_t schedule, uint32_t index, bool configuring);
    // Appends the entry's three words.
    void BuildScheduleEntry(uint32_t entry, tLinScheduleTable& table, bool configuring, std::vector<uint32_t>& words);
    void SetDiagTime(uint32_t hardwareId, uint32_t size, const void* value);
    void SetBaudRate(uint32_t rate, cEnsStatus* status);
    // Writes a hardware property with flag 3; throws on error.
    void Upload(uint32_t id, const std::vector<uint32_t>& words);
    void UploadWord(uint32_t id, uint32_t word);

    std::shared_ptr<keldynlibgen::VornDbInterface> m_db;
    std::shared_ptr<AutoDbObjectLock> m_clusterLock;
    std::shared_ptr<cDatabaseHelper> m_helper;
    std::vector<uint32_t> m_schedules;
    std::vector<uint32_t> m_frameRefs;
    std::vector<uint32_t> m_frameDescriptors;
    std::vector<tLinScheduleTable> m_tables;
    std::string m_scheduleNames;
    uint32_t m_sporadicLists = 0;
    uint32_t m_currentSchedule = 0;
    uint32_t m_databaseRate = 0;
    bool m_checksRecord = false;  // configured or checked the port
};

}  // namespace kelvrnpi
