/*
 * Configures a CAN port from the caller's I/O mode or a database cluster, and serves its baud
 * rates, I/O mode limits and communication state. A subordinate object takes the I/O mode from the
 * port's interface record; any other one either writes its settings to a fresh port or checks them
 * against a port already configured. Those settings are kept, so the base class can have them
 * checked again at commit and start. Later rate changes go to the interface record first and to
 * the hardware properties after it. Rates are 64 bits wide and travel to the hardware as a high
 * and a low word.
 */
#include "plugin/interfaces/cIcoCan.h"

#include <cstring>

#include "plugin/hwaccess/PortProperties.h"
#include "plugin/interfaces/IcoGuard.h"

namespace kelvrnpi {
namespace {
constexpr uint32_t kCanStateRecordSize = 24;

// The 24-byte communication-state record of a CAN port.
struct tCanStateRecord {
    uint64_t first;
    uint64_t second;
    uint32_t statusWord;
    uint32_t commState;
};
// 8 + 8 + 4 + 4 bytes leave no padding. The record is filled as raw bytes from offset 0, so a
// changed field width or order would shift what statusWord and commState receive.
static_assert(sizeof(tCanStateRecord) == kCanStateRecordSize);

}  // namespace

// ioMode is both input and output: the caller's value is the starting point, and the mode in force
// goes back through it. It stays untouched when the base constructor fails. Unlike in the base
// constructor, status must not be null here.
cIcoCan::cIcoCan(std::shared_ptr<iDevPortEnsIF> devicePort, std::shared_ptr<iDobEnsIF> hardware,
                 std::shared_ptr<keldynlibgen::VornDbInterface> db, uint32_t cluster, bool subordinate,
                 bool nameFlag, uint32_t* ioMode, cEnsStatus* status)
    : cIco(std::move(devicePort), std::move(hardware), status),
      m_db(std::move(db)),
      m_ioMode(ioMode ? *ioMode : 0),
      m_nameFlag(nameFlag ? 1 : 0),
      m_subordinate(subordinate ? 1 : 0) {
    if (status->IsFatal()) return;
    if (m_subordinate) {
        // A subordinate object writes no configuration and brings no settings; it adopts the mode
        // it finds.
        m_ioMode = ReadHardwareIoMode();
    } else {
        Configure(cluster, status);
    }
    if (ioMode) *ioMode = m_ioMode;
}

cIcoCan::~cIcoCan() = default;

// Runs inside the constructor, so virtual calls made here end in this class's versions, not in
// those of a class derived from it.
void cIcoCan::Configure(uint32_t cluster, cEnsStatus* status) {
    tCanClusterSettings& settings = m_settings;  // kept for the checks at commit and start
    settings.ioMode = m_ioMode;
    if (cluster != 0) {
        RunGuarded(status, kIcoCanFileId, __LINE__, [&] {
            if (!m_db) RaiseIcoInternal(kIcoCanFileId, __LINE__);
            // The lock is taken before the cluster's properties are read and kept in a member, so
            // it is held beyond this method.
            m_clusterLock = MakeObjectLock(MakeDatabaseHelper(m_db), cluster);
        });
        if (status->IsFatal()) return;
        uint32_t value = 0;
        m_db->GetProperty(cluster, qvPropClst_BaudRate64, sizeof settings.baudRate, &settings.baudRate, status);
        // The cluster's mode replaces the one the caller passed, which is why settings.ioMode is
        // assigned a second time below.
        m_db->GetProperty(cluster, qvPropClst_CanIoMode, sizeof m_ioMode, &m_ioMode, status);
        m_db->GetProperty(cluster, qvPropClst_CanFdBaudRate64, sizeof settings.fdBaudRate, &settings.fdBaudRate,
                          status);
        m_db->GetProperty(cluster, qvPropClst_CanFdIsoMode, sizeof value, &value, status);
        // The reads share one status, so a failure in an earlier one also leaves the ISO mode
        // unset here; value would otherwise pass its initial 0 off as a real mode.
        settings.isoMode = status->IsFatal() ? kIsoModeUnset : static_cast<int32_t>(value);
        settings.ioMode = m_ioMode;
        if (status->IsFatal()) return;
    }

    // Another program's session may configure and start the interface
    // between this one's look and its record write, which the running
    // interface then refuses: this session's settings are then checked
    // against the record, as for a session that came second.
    for (int attempt = 0; attempt < kConfigureAttempts; ++attempt) {
        tCanInterfaceRecord record{};
        // Record and state are read anew on each attempt, since a refused write means that both
        // may have changed since the last look.
        const uint32_t returned = ReadHardware(kInterfaceRecordPropertyId, sizeof record, &record, status);
        const uint32_t state = GetInterfaceState(status);
        if (status->IsFatal()) return;

        if (IsInterfaceConfigured(record, returned, state)) {
            // The port is already configured: nothing is written, and the outcome is that of the
            // comparison, whether or not this is the first attempt.
            CheckCanInterfaceSettings(record, settings, m_nameFlag != 0, *status);
            return;
        }

        const tCanInterfaceRecord configured = ConfiguredRecord(record, settings);
        // The cluster ids are not among the cases of SetProperty below, so these words pass
        // through its default branch to the base class and leave the interface record alone.
        auto writeWord = [&](uint32_t id, uint32_t word) { SetProperty(id, sizeof word, &word, status); };
        writeWord(qvPropClst_CanIoMode, m_ioMode);
        // The ISO mode and the FD rate are written only for a nonzero I/O mode, and a rate of 0
        // counts as not given, so its words are not written.
        if (m_ioMode != 0 && settings.isoMode != kIsoModeUnset)
            writeWord(qvPropClst_CanFdIsoMode, static_cast<uint32_t>(settings.isoMode));
        if (settings.baudRate != 0) {
            // A rate of 5000000000 is written as high word 1 and low word 705032704; 500000 as 0
            // and 500000.
            writeWord(kHwCanDbBaudHigh, static_cast<uint32_t>(settings.baudRate >> 32));
            writeWord(kHwCanDbBaudLow, static_cast<uint32_t>(settings.baudRate));
        }
        if (m_ioMode != 0 && settings.fdBaudRate != 0) {
            writeWord(kHwCanDbFdBaudHigh, static_cast<uint32_t>(settings.fdBaudRate >> 32));
            writeWord(kHwCanDbFdBaudLow, static_cast<uint32_t>(settings.fdBaudRate));
        }
        if (status->IsFatal()) return;
        // The record goes last and into its own status. Only a refusal by a running interface
        // leads to another attempt; success and other errors end the method here.
        cEnsStatus recordStatus;
        WriteHardware(kInterfaceRecordPropertyId, sizeof configured, &configured, &recordStatus);
        if (!IsRefusedWhileRunning(recordStatus)) {
            status->Merge(recordStatus);
            return;
        }
    }
    // Reached after four refused record writes, with the port never found configured in between.
    status->SetError(kIcoComponent, kIcoCanFileId, __LINE__, kelvornErrInterfaceConfigConflict);
}

// Called by the base class before a commit and again after a start. A record shorter than the
// structure gives nothing to compare and passes without an error.
void cIcoCan::CheckPortRecord(cEnsStatus* status) {
    if (m_subordinate || status->IsFatal()) return;
    tCanInterfaceRecord record{};
    cEnsStatus read;  // a warning of the read is none of the caller's
    const uint32_t returned = ReadHardware(kInterfaceRecordPropertyId, sizeof record, &record, &read);
    if (read.IsFatal()) status->Merge(read);
    if (status->IsFatal() || returned < sizeof record) return;
    CheckCanInterfaceSettings(record, m_settings, m_nameFlag != 0, *status);
}

// A failed read and a short record both answer 0 and report nothing, so the caller cannot tell
// them from a port whose mode is 0.
uint32_t cIcoCan::ReadHardwareIoMode() {
    cEnsStatus own;
    tCanInterfaceRecord record{};
    const uint32_t returned = ReadHardware(kInterfaceRecordPropertyId, sizeof record, &record, &own);
    if (own.IsFatal() || returned < sizeof record) return 0;
    return record.ioMode;
}

void cIcoCan::ReadRateWords(uint32_t highId, uint32_t lowId, uint32_t size, uint32_t* high, uint32_t* low,
                            cEnsStatus* status) {
    RunGuarded(status, kIcoCanFileId, __LINE__, [&] {
        // The words are 4 bytes whatever the caller's buffer holds.
        if (size < sizeof(uint32_t)) RaiseIco(kIcoCanFileId, __LINE__, kelvornErrBufferTooSmall);
        GetPortProperty(GetHardware().get(), highId, sizeof *high, high);
        GetPortProperty(GetHardware().get(), lowId, sizeof *low, low);
    });
}

void cIcoCan::GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) {
    if (status->IsFatal()) return;
    // Picks the word pair for the four rate ids. For other ids the pair is chosen too but not
    // used.
    const bool fd = id == qvPropSession_IntfCanFdBaudRate || id == qvPropSession_IntfCanFdBaudRate64;
    const uint32_t highId = fd ? kHwCanFdBaudHigh : kHwCanBaudHigh;
    const uint32_t lowId = fd ? kHwCanFdBaudLow : kHwCanBaudLow;
    switch (id) {
    case qvPropSession_IntfBaudRate:
    case qvPropSession_IntfCanFdBaudRate: {
        if (!value) {
            status->SetError(kIcoComponent, kIcoCanFileId, __LINE__, kelvornErrNullPointer);
            return;
        }
        uint32_t high = 0;
        uint32_t low = 0;
        ReadRateWords(highId, lowId, size, &high, &low, status);
        if (status->IsFatal()) return;
        // A rate with a nonzero high word does not fit 32 bits. 5000000000 would come out as
        // 705032704, so the read fails instead of cutting it off.
        if (high != 0) {
            status->SetError(kIcoComponent, kIcoCanFileId, __LINE__, kelvornErrBufferTooSmall);
            return;
        }
        std::memcpy(value, &low, sizeof low);
        // The base class then reads the property itself into the same buffer, with its own size
        // check, so the call can still fail after the low word was copied.
        cIco::GetProperty(id, size, value, status);
        return;
    }
    case qvPropSession_IntfBaudRate64:
    case qvPropSession_IntfCanFdBaudRate64: {
        if (!value) {
            status->SetError(kIcoComponent, kIcoCanFileId, __LINE__, kelvornErrNullPointer);
            return;
        }
        if (size < sizeof(uint64_t)) {
            status->SetError(kIcoComponent, kIcoCanFileId, __LINE__, kelvornErrBufferTooSmall);
            return;
        }
        uint32_t high = 0;
        uint32_t low = 0;
        ReadRateWords(highId, lowId, size, &high, &low, status);
        if (status->IsFatal()) return;
        // Joins the words: high 1 and low 705032704 give 5000000000. The cast comes before the
        // shift, as shifting a 32-bit value by 32 is undefined.
        const uint64_t rate = (static_cast<uint64_t>(high) << 32) | low;
        std::memcpy(value, &rate, sizeof rate);
        return;
    }
    default:
        cIco::GetProperty(id, size, value, status);
    }
}

// Reads the whole record, changes one field and writes it back, so the other fields keep their
// values. True means the record was written and the caller may go on to the hardware properties.
bool cIcoCan::UpdateRecord(tCanRecordField field, uint64_t value, cEnsStatus* status) {
    if (status->IsFatal()) return false;
    tCanInterfaceRecord record{};
    const uint32_t returned = ReadHardware(kInterfaceRecordPropertyId, sizeof record, &record, status);
    if (status->IsFatal()) return false;
    if (returned < sizeof record) {
        // A subordinate object does not create a record. It answers false without an error, and
        // SetProperty then ends with nothing written. Others start from a cleared record, which
        // also drops a partly filled one.
        if (m_subordinate) return false;
        record = tCanInterfaceRecord{};
    }
    UpdateCanInterfaceRecord(record, field, value);
    // A separate status lets the device's refusal be told apart and answered by whether this
    // session or another one runs the interface.
    cEnsStatus own;
    WriteHardware(kInterfaceRecordPropertyId, sizeof record, &record, &own);
    if (IsRefusedWhileRunning(own))
        status->SetError(kIcoComponent, kIcoCanFileId, __LINE__, RefusedWhileRunningStatus());
    else
        status->Merge(own);
    return status->IsNonFatal();
}

void cIcoCan::SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) {
    if (status->IsFatal()) return;
    tCanRecordField field = tCanRecordField::kBaudRate;
    bool wide = false;
    switch (id) {
    case qvPropSession_IntfCanIoMode:
        // The mode is settled during construction, and the frame entry size and payload length are
        // computed from it, so it cannot be changed here.
        status->SetError(kIcoComponent, kIcoCanFileId, __LINE__, kelvornErrDbPropertyReadOnly);
        return;
    case qvPropSession_IntfBaudRate:
        break;
    case qvPropSession_IntfBaudRate64:
        wide = true;
        break;
    case qvPropSession_IntfCanFdBaudRate:
        field = tCanRecordField::kFdBaudRate;
        break;
    case qvPropSession_IntfCanFdBaudRate64:
        field = tCanRecordField::kFdBaudRate;
        wide = true;
        break;
    case qvPropSession_IntfCanFdIsoMode:
        field = tCanRecordField::kIsoMode;
        break;
    default:
        cIco::SetProperty(id, size, value, status);
        return;
    }
    uint64_t rate = 0;
    if (!TakeSizedValue(wide, size, value, &rate, status, kIcoCanFileId, __LINE__)) return;
    // Extends the sign of the ISO mode, which TakeSizedValue delivered zero-extended: 0xFFFFFFFF
    // becomes 0xFFFFFFFFFFFFFFFF, so -1 stays -1 in 64 bits.
    if (field == tCanRecordField::kIsoMode)
        rate = static_cast<uint64_t>(static_cast<int32_t>(static_cast<uint32_t>(rate)));
    // The record comes first: if its write is refused, the hardware properties keep their old
    // values and do not drift away from it.
    if (!UpdateRecord(field, rate, status)) return;
    if (!wide) {
        cIco::SetProperty(id, size, value, status);
        return;
    }
    const uint32_t high = static_cast<uint32_t>(rate >> 32);
    const uint32_t low = static_cast<uint32_t>(rate);
    const bool fd = field == tCanRecordField::kFdBaudRate;
    // A wide rate has no single hardware property here, so it goes out as two writes, high word
    // first. Narrow values were passed on above under the caller's id.
    cIco::SetProperty(fd ? kHwCanFdBaudHigh : kHwCanBaudHigh, sizeof high, &high, status);
    cIco::SetProperty(fd ? kHwCanFdBaudLow : kHwCanBaudLow, sizeof low, &low, status);
}

void cIcoCan::ReadState(uint32_t id, uint32_t size, void* value, int32_t* fault, cEnsStatus* status) {
    if (status->IsFatal()) return;
    uint32_t needed = sizeof(uint64_t);
    switch (id) {
    case kStatePortTime:
        // The port time does not come from the state record, so this path reports no fault and
        // leaves the fault output alone.
        ReadPortTime(size, value, status);
        return;
    case kStateTimeFirst:
    case kStateTimeSecond:
        break;
    case kStateCanComm:
        needed = sizeof(uint32_t);
        break;
    default:
        status->SetError(kIcoComponent, kIcoCanFileId, __LINE__, kelvornErrPropertyNotServed);
        return;
    }
    tCanStateRecord record{};
    ReadStateRecord(sizeof record, &record, status);
    if (status->IsFatal()) return;
    // Faults are translated before the buffer is checked, so a caller with too small a buffer
    // still gets the fault along with the size error.
    TranslateCommStatus(record.statusWord, fault);
    if (!CheckBuffer(size, needed, value, status, kIcoCanFileId, __LINE__)) return;
    if (id == kStateTimeFirst)
        std::memcpy(value, &record.first, sizeof record.first);
    else if (id == kStateTimeSecond)
        std::memcpy(value, &record.second, sizeof record.second);
    else
        std::memcpy(value, &record.commState, sizeof record.commState);
}

void cIcoCan::WriteState(uint32_t, uint32_t, const void*, cEnsStatus* status) {
    if (status->IsFatal()) return;
    status->SetError(kIcoComponent, kIcoCanFileId, __LINE__, kelvornErrPropertyNotServed);
}

uint32_t cIcoCan::HasVariablePayload() const { return m_ioMode != 0 ? 1 : 0; }

// The identifier plays no part: entry size and payload limit follow from the I/O mode alone and
// are the same for each frame of the session.
uint32_t cIcoCan::GetFrameEntrySize(uint32_t) const { return CanFrameEntrySize(m_ioMode); }

uint32_t cIcoCan::GetMaxPayloadLength() const { return CanMaxPayloadLength(m_ioMode); }

}  // namespace kelvrnpi
