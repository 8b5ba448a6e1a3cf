/*
 * Configures a FlexRay port from a database cluster and then serves that session's properties,
 * state reads and commands. Configure reads and checks the cluster, derives the node record and
 * either writes both to the port or, where the port already holds an interface record, requires
 * the same cluster there. The values it keeps afterwards answer the property getters and size the
 * frame entries, and CheckPortRecord compares the kept cluster with the port's again later. A
 * subordinate session skips Configure, so those values stay at their defaults and the later check
 * does nothing. Code in Configure and the property methods raises errors, which RunGuarded turns
 * into the caller's status, while the state methods set the status directly.
 */
#include "plugin/interfaces/cIcoFlex.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "plugin/hwaccess/PortProperties.h"
#include "plugin/interfaces/IcoGuard.h"

namespace kelvrnpi {
namespace {
// Layout of the state record as ReadState uses it: times at bytes 0 and 8, the status word at 16,
// the communication word at 20 and the statistics from 24 to the end (24 + 24 = 48).
constexpr uint32_t kFlexStateRecordSize = 48;
constexpr uint32_t kFlexStatisticsOffset = 24;
constexpr uint32_t kFlexStatisticsSize = 24;
constexpr uint32_t kSyncListSize = 60;
constexpr uint32_t kStateWriteFlag = 2;
constexpr uint32_t kFlexRayCycleCount = 64;

// Cluster properties in record order, with the field each one fills.
struct tClusterField {
    uint32_t propertyId;
    uint32_t tFlexRayClusterRecord::*field;
};
// Each property is read as 4 bytes straight into the field beside it, so a field listed here must
// be a 32-bit member of the cluster record.
constexpr tClusterField kClusterFields[] = {
    {qvPropClst_FlexRayActPtOff, &tFlexRayClusterRecord::actPtOff},
    {qvPropClst_FlexRayCASRxLMax, &tFlexRayClusterRecord::casRxLMax},
    {qvPropClst_FlexRayChannels, &tFlexRayClusterRecord::channels},
    {qvPropClst_FlexRayClstDriftDmp, &tFlexRayClusterRecord::clstDriftDmp},
    {qvPropClst_FlexRayColdStAts, &tFlexRayClusterRecord::coldStAts},
    {qvPropClst_FlexRayCycle, &tFlexRayClusterRecord::cycle},
    {qvPropClst_FlexRayDynSlotIdlPh, &tFlexRayClusterRecord::dynSlotIdlPh},
    {qvPropClst_FlexRayLisNoise, &tFlexRayClusterRecord::lisNoise},
    {qvPropClst_FlexRayMacroPerCycle, &tFlexRayClusterRecord::macroPerCycle},
    {qvPropClst_FlexRayMaxWoClkCorFat, &tFlexRayClusterRecord::maxWoClkCorFat},
    {qvPropClst_FlexRayMaxWoClkCorPas, &tFlexRayClusterRecord::maxWoClkCorPas},
    {qvPropClst_FlexRayMinislotActPt, &tFlexRayClusterRecord::minislotActPt},
    {qvPropClst_FlexRayMinislot, &tFlexRayClusterRecord::minislot},
    {qvPropClst_FlexRayNMVecLen, &tFlexRayClusterRecord::nmVecLen},
    {qvPropClst_FlexRayNIT, &tFlexRayClusterRecord::nit},
    {qvPropClst_FlexRayNumMinislt, &tFlexRayClusterRecord::numMinislt},
    {qvPropClst_FlexRayNumStatSlt, &tFlexRayClusterRecord::numStatSlt},
    {qvPropClst_FlexRayOffCorSt, &tFlexRayClusterRecord::offCorSt},
    {qvPropClst_FlexRayPayldLenDynMax, &tFlexRayClusterRecord::payldLenDynMax},
    {qvPropClst_FlexRayPayldLenSt, &tFlexRayClusterRecord::payldLenSt},
    {qvPropClst_FlexRayStatSlot, &tFlexRayClusterRecord::statSlot},
    {qvPropClst_FlexRaySymWin, &tFlexRayClusterRecord::symWin},
    {qvPropClst_FlexRaySyncNodeMax, &tFlexRayClusterRecord::syncNodeMax},
    {qvPropClst_FlexRayTSSTx, &tFlexRayClusterRecord::tssTx},
};
// Read only for a cluster that uses wakeup; otherwise SetFlexRayWakeupDefaults fills in the wakeup
// values.
constexpr tClusterField kWakeupFields[] = {
    {qvPropClst_FlexRayWakeSymRxIdl, &tFlexRayClusterRecord::wakeSymRxIdl},
    {qvPropClst_FlexRayWakeSymRxLow, &tFlexRayClusterRecord::wakeSymRxLow},
    {qvPropClst_FlexRayWakeSymRxWin, &tFlexRayClusterRecord::wakeSymRxWin},
    {qvPropClst_FlexRayWakeSymTxIdl, &tFlexRayClusterRecord::wakeSymTxIdl},
    {qvPropClst_FlexRayWakeSymTxLow, &tFlexRayClusterRecord::wakeSymTxLow},
};

void RaiseIfFatal(const cEnsStatus& status) { ThrowIfEnsError(status); }

// Compares byte for byte, so a difference in any field counts, derived ones and the baud code
// included. Both records must therefore be completed the same way before they are compared.
bool SameCluster(const tFlexRayInterfaceRecord& port, const tFlexRayClusterRecord& cluster) {
    return std::memcmp(&port.cluster, &cluster, sizeof cluster) == 0;
}

}  // namespace

// A subordinate session, or a base constructor that failed, leaves m_cluster empty, and nothing is
// read from the database.
cIcoFlex::cIcoFlex(std::shared_ptr<iDevPortEnsIF> devicePort, std::shared_ptr<iDobEnsIF> hardware,
                   std::shared_ptr<keldynlibgen::VornDbInterface> db, uint32_t cluster, bool subordinate,
                   cEnsStatus* status)
    : cIco(std::move(devicePort), std::move(hardware), status), m_db(std::move(db)) {
    if (status->IsFatal() || subordinate) return;
    RunGuarded(status, kIcoFlexFileId, __LINE__, [&] { Configure(cluster); });
}

cIcoFlex::~cIcoFlex() = default;

// Collects the cluster's values under one status, which is judged after the last read, so a single
// check covers the whole record. The baud rate goes back separately, because the record holds only
// its code, which Configure fills in.
tFlexRayClusterRecord cIcoFlex::ReadClusterRecord(uint32_t cluster, uint64_t* baudRate) {
    tFlexRayClusterRecord record;
    // Gives a field that no read fills a fixed pattern instead of leftover stack bytes.
    // SameCluster compares whole records, so their content must not vary by chance.
    std::memset(&record, 0xFE, sizeof record);
    cEnsStatus status;
    for (const auto& f : kClusterFields) m_db->GetProperty(cluster, f.propertyId, 4, &(record.*f.field), &status);
    uint32_t rate = 0;
    m_db->GetProperty(cluster, qvPropClst_BaudRate, sizeof rate, &rate, &status);
    uint8_t useWakeup = 0;
    m_db->GetProperty(cluster, qvPropClst_FlexRayUseWakeup, sizeof useWakeup, &useWakeup, &status);
    if (status.IsNonFatal()) {
        // Reduced to 0 or 1, so that two clusters whose flags are stored as different nonzero
        // values still compare equal.
        record.useWakeup = useWakeup != 0 ? 1 : 0;
        if (record.useWakeup)
            for (const auto& f : kWakeupFields) m_db->GetProperty(cluster, f.propertyId, 4, &(record.*f.field), &status);
        else
            SetFlexRayWakeupDefaults(record, rate);
    }
    if (status.IsFatal()) {
        // An undefined property gets an error that names the cluster as incomplete; other failures
        // are passed on as they came.
        if (status.GetCode() == kelvornErrDbValueUndefined) RaiseIco(kIcoFlexFileId, __LINE__, kErrClusterPropertyMissing);
        RaiseIfFatal(status);
    }
    *baudRate = rate;
    return record;
}

// Fetches the size of the frame list first, then the list, then one flag per frame. A list that
// cannot be read gives 0 rather than an error, since the count serves only as a hint to the board.
uint32_t cIcoFlex::CountColdstartNodes(uint32_t cluster) {
    cEnsStatus status;
    uint32_t size = 0;
    m_db->GetPropertySize(cluster, qvPropClst_FrmRefs, &size, &status);
    std::vector<uint32_t> frames(status.IsFatal() ? 0 : size / 4);
    if (!frames.empty()) m_db->GetProperty(cluster, qvPropClst_FrmRefs, size, frames.data(), &status);
    if (status.IsFatal()) return 0;
    // A coldstart node sends one startup frame; a frame whose flag is not
    // set (or not readable) is none.
    uint32_t nodes = 0;
    for (const uint32_t frame : frames) {
        // A fresh status for each frame keeps one unreadable flag from spoiling the frames after
        // it.
        cEnsStatus own;
        uint8_t startup = 0;
        m_db->GetProperty(frame, qvPropFrm_FlexRayStartup, sizeof startup, &startup, &own);
        if (own.IsNonFatal() && startup != 0) ++nodes;
    }
    return nodes;
}

// Both values are optional in the database: one that cannot be read is not checked. The record
// must already be completed, because the expected macrotick is computed from it.
void cIcoFlex::CheckStatedTiming(uint32_t cluster, const tFlexRayClusterRecord& record, uint64_t baudRate) {
    cEnsStatus status;
    uint32_t cycles = 0;
    m_db->GetProperty(cluster, qvPropInternalClst_NumCycles, sizeof cycles, &cycles, &status);
    if (status.IsNonFatal() && cycles != kFlexRayCycleCount) RaiseIco(kIcoFlexFileId, __LINE__, kelvornErrFlexRayNumCycles);
    cEnsStatus own;
    double macrotick = 0.0;
    m_db->GetProperty(cluster, qvPropInternalClst_FlexRayMacrotickGiven, sizeof macrotick, &macrotick, &own);
    if (own.IsFatal()) return;
    // Stated in microseconds, to within a microtick.
    const tFlexRayTiming timing = ComputeFlexRayTiming(record, baudRate);
    // Written as a negated comparison so that a macrotick that is not a number is refused too.
    // With a computed macrotick of 1.0 and a microtick of 0.025, a stated 1.02 passes and 1.03 is
    // refused.
    if (!(std::fabs(macrotick - timing.macrotick) <= timing.microtick))
        RaiseIco(kIcoFlexFileId, __LINE__, kelvornErrFlexRayMacrotick);
}

// Everything that depends on the database alone is settled before the loop; only the exchange with
// the port is repeated. Any error raised on the way leaves m_cluster empty.
void cIcoFlex::Configure(uint32_t cluster) {
    if (cluster == 0) RaiseIco(kIcoFlexFileId, __LINE__, kelvornErrClusterNotFound);
    if (!m_db) RaiseIcoInternal(kIcoFlexFileId, __LINE__);
    // Taken before the first read of the cluster and held in a member, so the lock outlives this
    // method.
    m_clusterLock = MakeObjectLock(MakeDatabaseHelper(m_db), cluster);

    uint64_t baudRate = 0;
    tFlexRayClusterRecord record = ReadClusterRecord(cluster, &baudRate);
    // The baud code belongs to the record, so it has to be in place before the record is
    // completed, checked and compared with the port's.
    if (!FlexRayBaudCode(baudRate, &record.baudCode)) RaiseIco(kIcoFlexFileId, __LINE__, kelvornErrBitRateNotSupported);
    CompleteFlexRayClusterRecord(record);
    // A nonzero result is itself the error code to raise.
    if (const int32_t fault = CheckFlexRayCluster(record)) RaiseIco(kIcoFlexFileId, __LINE__, fault);
    CheckStatedTiming(cluster, record, baudRate);
    const tFlexRayNodeRecord node = ComputeFlexRayNodeRecord(record, baudRate);

    tFlexRayInterfaceRecord current;
    // Another program's session may configure and start the interface
    // between this one's look and its writes, which the running interface
    // then refuses: the cluster is then checked against that session's.
    for (int attempt = 1;; ++attempt) {
        // The byte count returned by the read, not the content of the buffer, tells whether the
        // port has a record.
        std::memset(&current, 0xFF, sizeof current);
        cEnsStatus status;
        const uint32_t returned = ReadHardware(kInterfaceRecordPropertyId, sizeof current, &current, &status);
        RaiseIfFatal(status);
        // A full record means the port is already configured. Nothing is written then, and the
        // values kept below come from the port's own record, node part included.
        if (returned >= sizeof current) {
            if (!SameCluster(current, record)) RaiseIco(kIcoFlexFileId, __LINE__, kelvornErrInterfaceConfigConflict);
            break;
        }
        // The controller takes payload lengths in 2-byte words, so 254 bytes become 127. The
        // halving is done on a copy, because the interface record and the values kept here stay in
        // bytes.
        tFlexRayClusterRecord words = record;
        words.payldLenDynMax /= 2;
        words.payldLenMax /= 2;
        words.payldLenSt /= 2;
        WriteHardware(kHwFlexClusterRecord, sizeof words, &words, &status);
        WriteHardware(kHwFlexNodeRecord, sizeof node, &node, &status);
        // A hint for boards that take it: one that does not know the
        // property decides its start-up without it.
        const uint32_t coldstartNodes = CountColdstartNodes(cluster);
        cEnsStatus hint;
        if (!status.IsFatal()) WriteHardware(kHwFlexColdstartNodes, sizeof coldstartNodes, &coldstartNodes, &hint);
        // The interface record goes out after the cluster and node records: a session that finds
        // it in full takes the port as configured and writes nothing itself.
        current.cluster = record;
        current.node = node;
        WriteHardware(kInterfaceRecordPropertyId, sizeof current, &current, &status);
        // Success and ordinary failures end here. Only a refusal by a running interface goes round
        // again, where the next read can find the record of the session that started it.
        if (!IsRefusedWhileRunning(status)) {
            RaiseIfFatal(status);
            break;
        }
        // After the last attempt the port is still refusing without showing a record to compare
        // with, so it counts as a conflict.
        if (attempt == kConfigureAttempts) RaiseIco(kIcoFlexFileId, __LINE__, kelvornErrInterfaceConfigConflict);
    }
    // At this point current holds either the port's record or the one just written, so one set of
    // assignments serves both cases.
    m_cycle = current.cluster.cycle;
    m_macroPerCycle = current.cluster.macroPerCycle;
    m_offCorSt = current.cluster.offCorSt;
    m_numStatSlt = current.cluster.numStatSlt;
    m_payldLenSt = current.cluster.payldLenSt;
    m_payldLenDynMax = current.cluster.payldLenDynMax;
    m_numMinislt = current.cluster.numMinislt;
    m_latestTxStart = current.node.latestTxStart;
    // Set last, so CheckPortRecord compares only after a configuration that went through.
    m_cluster = record;
}

// Does nothing for a session that brought no cluster. A read shorter than the record means the
// port has none at the moment, which is no conflict.
void cIcoFlex::CheckPortRecord(cEnsStatus* status) {
    if (!m_cluster) return;
    RunGuarded(status, kIcoFlexFileId, __LINE__, [&] {
        tFlexRayInterfaceRecord current;
        cEnsStatus own;
        const uint32_t returned = ReadHardware(kInterfaceRecordPropertyId, sizeof current, &current, &own);
        RaiseIfFatal(own);
        if (returned >= sizeof current && !SameCluster(current, *m_cluster))
            RaiseIco(kIcoFlexFileId, __LINE__, kelvornErrInterfaceConfigConflict);
    });
}

void cIcoFlex::GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) {
    // Relies on the sync list identifiers being consecutive, from the first to the last named
    // here.
    if (id >= kPropSessionIntfFlexRaySyncChAEven && id <= kPropSessionIntfFlexRaySyncChBOdd) {
        AnswerOwnSize(kSyncListSize, size, status, kIcoFlexFileId, __LINE__);
        return;
    }
    cIco::GetPropertySize(id, size, status);
}

// The kept cluster values leave the switch and share the checks and the copy at the end; the other
// cases answer in full and return from the lambda.
void cIcoFlex::GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) {
    RunGuarded(status, kIcoFlexFileId, __LINE__, [&] {
        uint32_t kept = 0;
        switch (id) {
        case kPropFlexCycle: kept = m_cycle; break;
        case kPropFlexMacroPerCycle: kept = m_macroPerCycle; break;
        case kPropFlexOffCorSt: kept = m_offCorSt; break;
        case qvPropSession_IntfBaudRate64: {
            if (!value) RaiseIco(kIcoFlexFileId, __LINE__, kelvornErrNullPointer);
            if (size < sizeof(uint64_t)) RaiseIco(kIcoFlexFileId, __LINE__, kelvornErrBufferTooSmall);
            uint32_t rate = 0;
            cEnsStatus own;
            // The base class serves the rate in 32 bits, so it is read that way and widened for
            // the caller.
            cIco::GetProperty(qvPropSession_IntfBaudRate, sizeof rate, &rate, &own);
            ThrowIfEnsError(own);
            const uint64_t wide = rate;
            std::memcpy(value, &wide, sizeof wide);
            return;
        }
        default: {
            cEnsStatus own;
            cIco::GetProperty(id, size, value, &own);
            ThrowIfEnsError(own);
            return;
        }
        }
        if (!value) RaiseIco(kIcoFlexFileId, __LINE__, kelvornErrNullPointer);
        if (size < sizeof kept) RaiseIco(kIcoFlexFileId, __LINE__, kelvornErrBufferTooSmall);
        std::memcpy(value, &kept, sizeof kept);
    });
}

// Only the 64-bit baud rate is handled here: it is narrowed and handed on as the 32-bit property,
// so both widths take the same path in the base class.
void cIcoFlex::SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) {
    if (id != qvPropSession_IntfBaudRate64) {
        cIco::SetProperty(id, size, value, status);
        return;
    }
    RunGuarded(status, kIcoFlexFileId, __LINE__, [&] {
        if (size < sizeof(uint64_t)) RaiseIco(kIcoFlexFileId, __LINE__, kelvornErrBufferTooSmall);
        if (!value) RaiseIco(kIcoFlexFileId, __LINE__, kelvornErrNullPointer);
        uint64_t rate = 0;
        std::memcpy(&rate, value, sizeof rate);
        // Without this check the narrowing would drop the upper half: 4294967296 would arrive as
        // 0.
        if (rate > 0xFFFFFFFFu) RaiseIco(kIcoFlexFileId, __LINE__, kelvornErrValueOutOfRange32);
        const auto narrow = static_cast<uint32_t>(rate);
        cEnsStatus own;
        cIco::SetProperty(qvPropSession_IntfBaudRate, sizeof narrow, &narrow, &own);
        ThrowIfEnsError(own);
    });
}

void cIcoFlex::ReadState(uint32_t id, uint32_t size, void* value, int32_t* fault, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (id == kStatePortTime) {
        ReadPortTime(size, value, status);
        return;
    }
    uint32_t needed = 0;
    // The identifier is settled before the hardware is touched, so one that is not served costs no
    // read.
    switch (id) {
    case kStateTimeFirst:
    case kStateTimeSecond: needed = sizeof(uint64_t); break;
    case kStateFlexComm: needed = sizeof(uint32_t); break;
    case kStateFlexStatistics: needed = kFlexStatisticsSize; break;
    default:
        status->SetError(kIcoComponent, kIcoFlexFileId, __LINE__, kelvornErrPropertyNotServed);
        return;
    }
    // Reads just the second half of the state record. The status word is not part of it, so fault
    // is left as it was.
    if (id == kStateFlexStatistics) {
        if (!CheckBuffer(size, needed, value, status, kIcoFlexFileId, __LINE__)) return;
        GetHardware()->GetState(kFlexStatisticsOffset, kFlexStatisticsSize, value, *status);
        return;
    }
    uint8_t record[kFlexStateRecordSize] = {};
    ReadStateRecord(sizeof record, record, status);
    if (status->IsFatal()) return;
    uint32_t statusWord = 0;
    std::memcpy(&statusWord, record + 16, sizeof statusWord);
    // Translated before the buffer is checked, so the caller learns of a communication fault even
    // when the buffer is refused.
    TranslateCommStatus(statusWord, fault);
    if (!CheckBuffer(size, needed, value, status, kIcoFlexFileId, __LINE__)) return;
    const uint32_t offset = id == kStateTimeFirst ? 0 : id == kStateTimeSecond ? 8 : 20;
    std::memcpy(value, record + offset, needed);
}

// Accepts a single command identifier and passes its 32-bit word to the hardware unchanged.
void cIcoFlex::WriteState(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (id != kStateFlexCommand) {
        status->SetError(kIcoComponent, kIcoFlexFileId, __LINE__, kelvornErrPropertyNotServed);
        return;
    }
    if (!CheckBuffer(size, sizeof(uint32_t), value, status, kIcoFlexFileId, __LINE__)) return;
    if (!GetHardware()) {
        status->SetInternalError(kIcoComponent, kIcoFlexFileId, __LINE__);
        return;
    }
    GetHardware()->SetProperty(kHwFlexState, sizeof(uint32_t), value, *status, kStateWriteFlag);
}

// The low 11 bits of the identifier are the slot number, and slots up to the last static one use
// the static length. The payload is rounded up to 8 bytes after a 16-byte header: 10 bytes give 16
// + 16 = 32, and 254 give 16 + 256 = 272. A length of 0 still gets 24, room for 8 bytes.
uint32_t cIcoFlex::GetFrameEntrySize(uint32_t identifier) const {
    const uint32_t length = (identifier & 0x7FF) <= m_numStatSlt ? m_payldLenSt : m_payldLenDynMax;
    if (length == 0) return 24;
    return 16 + (((length + 7) & ~7u) & 0x7FF);
}

uint32_t cIcoFlex::GetMaxPayloadLength() const {
    // No lengths are known, as in a subordinate session, so the largest FlexRay payload is
    // assumed.
    if (m_payldLenSt == 0 && m_payldLenDynMax == 0) return 254;
    return std::max(m_payldLenSt, m_payldLenDynMax);
}

// Unregisters the handle but keeps the source attached; DetachTimingSource is what lets go of it.
void cIcoFlex::UnregisterTimingSource() {
    if (m_timingSource) UnregisterExternalTimingSource(m_timingSource->GetHandle());
}

// Returns 1 when a stop was requested, whether or not it succeeded, and 0 when there was nothing
// to stop. The outcome of the stop itself is in status.
uint32_t cIcoFlex::StopTimedLoop(cEnsStatus* status) {
    if (!GetHardware() || !m_timingSource) return 0;
    GetHardware()->StopVzTimedLoop(m_timingSource->GetLoopNumber(), *status);
    return 1;
}

void cIcoFlex::CreateTimingEventRef(uint32_t event, uint32_t flag, const void* data, uint32_t dataSize,
                                    int32_t* waitRef, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!GetHardware()) {
        status->SetInternalError(kIcoComponent, kIcoFlexFileId, __LINE__);
        return;
    }
    // Only the low 8 bits of the flag are passed on: 0x1FF arrives as 0xFF.
    GetHardware()->CreateEventRef(event, flag & 0xFF, data, dataSize, waitRef, *status);
}

void cIcoFlex::DeleteTimingEventRef(uint32_t waitRef, cEnsStatus* status) {
    // Missing hardware is passed over silently here, whereas creating a reference without it is an
    // error.
    if (status->IsFatal() || !GetHardware()) return;
    GetHardware()->DeleteWaitRef(waitRef, *status);
}

}  // namespace kelvrnpi
