/*
 * Configures a LIN port from a database cluster: its baud rate, tick, frame descriptors and
 * schedules, and then serves the session's properties and state. Configure repeats ConfigureOnce
 * while another session gets in between; ConfigureOnce decides whether this session sets up the
 * port or only has to agree with its rate. Either way it builds the schedule tables, since
 * GetSlotTime needs them, but it uploads schedules and frames only when configuring.
 * BuildSchedule, BuildScheduleEntry and GetFrameInfo fill shared member lists, in which a position
 * doubles as the index used elsewhere. WriteState later moves the current schedule that
 * GetSlotTime looks up.
 */
#include "plugin/interfaces/cIcoLin.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "plugin/hwaccess/PortProperties.h"
#include "plugin/interfaces/IcoGuard.h"
#include "plugin/session/tSessionCreate.h"

namespace kelvrnpi {
namespace {
constexpr uint32_t kLinStateRecordSize = 28;
// The communication state fills the rest of the record, 28 - 20 = 8 bytes.
constexpr uint32_t kLinCommOffset = 20;
constexpr uint32_t kLinProtocolWord = 2;
// Counts the terminating zero, so a name keeps at most 255 characters.
constexpr size_t kMaxScheduleNameSize = 256;

// The 28-byte communication-state record of a LIN port: u64 at 0 and 8,
// status word at 16, communication state bytes from 20.
struct tLinStateRecord {
    uint8_t bytes[kLinStateRecordSize];
    // Copied out rather than read through a cast, because a byte array promises no alignment for a
    // 32-bit word.
    uint32_t StatusWord() const {
        uint32_t word = 0;
        std::memcpy(&word, bytes + 16, sizeof word);
        return word;
    }
};

// The offset is in bytes and must leave four bytes inside the record; it is not checked here.
uint32_t RecordWord(const tFrameRecord& record, size_t offset) {
    uint32_t word = 0;
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(&record) + offset, sizeof word);
    return word;
}

// A rate of the database against the port's: 0 on either side is none.
bool RatesConflict(uint32_t databaseRate, uint32_t configuredRate) {
    // 19200 against 9600 is a conflict, 19200 against 0 is not.
    return databaseRate != 0 && configuredRate != 0 && databaseRate != configuredRate;
}

}  // namespace

// A subordinate session returns before Configure and so builds no schedules and brings no rate of
// its own to check.
cIcoLin::cIcoLin(std::shared_ptr<iDevPortEnsIF> devicePort, std::shared_ptr<iDobEnsIF> hardware,
                 std::shared_ptr<keldynlibgen::VornDbInterface> db, uint32_t cluster, bool subordinate,
                 uint32_t mode, cEnsStatus* status)
    : cIco(std::move(devicePort), std::move(hardware), status), m_db(std::move(db)) {
    if (status->IsFatal() || subordinate) return;
    RunGuarded(status, kIcoLinFileId, __LINE__, [&] { Configure(cluster, mode); });
}

cIcoLin::~cIcoLin() = default;

// Takes a count of words and sends a count of bytes. A failure is raised at once, so a row of
// uploads stops at the first one refused.
void cIcoLin::Upload(uint32_t id, const std::vector<uint32_t>& words) {
    cEnsStatus status;
    WriteHardware(id, static_cast<uint32_t>(words.size() * sizeof(uint32_t)), words.data(), &status);
    ThrowIfEnsError(status);
}

void cIcoLin::UploadWord(uint32_t id, uint32_t word) { Upload(id, {word}); }

// Runs the whole configuration again when the port refuses a write because it is running. Each
// pass reads the port's rate and state afresh, so the next one can find the other session's
// settings and merely compare with them.
void cIcoLin::Configure(uint32_t cluster, uint32_t mode) {
    for (int attempt = 1;; ++attempt) {
        try {
            ConfigureOnce(cluster, mode);
            // Set only after a pass that went through, which is what enables CheckPortRecord.
            m_checksRecord = true;
            return;
        } catch (const nZOVURA000::cExceptionBase& e) {
            // Only a configuring session writes what a running port refuses.
            if (e.GetStatus().GetCode() != kelvornDriverErrLockedWhileRunning) throw;
            // A port that still refuses on the last attempt is reported as a conflict instead of
            // the raw driver error.
            if (attempt == kConfigureAttempts) RaiseIco(kIcoLinFileId, __LINE__, kelvornErrInterfaceConfigConflict);
        }
    }
}

// The order matters: database values first, then the port's record and state, then schedules, then
// the frame table they fill, and the interface record at the end. It must be repeatable from the
// start, since Configure calls it again after a refusal.
void cIcoLin::ConfigureOnce(uint32_t cluster, uint32_t mode) {
    uint32_t databaseRate = 0;
    double tick = 0.0;
    std::vector<uint32_t> schedules;
    // Without a cluster the rate stays 0 and the schedule list empty, so no database object is
    // touched further down.
    if (cluster != 0) {
        if (!m_db) RaiseIcoInternal(kIcoLinFileId, __LINE__);
        if (!m_clusterLock) {  // locked once, however often configured
            m_helper = MakeDatabaseHelper(m_db);
            m_clusterLock = MakeObjectLock(m_helper, cluster);
        }
        databaseRate = m_helper->ReadU32(cluster, qvPropClst_BaudRate);
        cEnsStatus tickStatus;
        m_db->GetProperty(cluster, qvPropClst_LINTick, sizeof tick, &tick, &tickStatus);
        // The tick is optional: one that is missing or not finite counts as none and is not
        // uploaded.
        if (tickStatus.IsFatal() || !std::isfinite(tick)) tick = 0.0;
        schedules = m_helper->ReadU32Array(cluster, qvPropClst_LINSchedules);
    }

    cEnsStatus status;
    uint32_t configuredRate = 0;
    const uint32_t returned = ReadHardware(kInterfaceRecordPropertyId, sizeof configuredRate, &configuredRate, &status);
    const uint32_t state = GetInterfaceState(&status);
    ThrowIfEnsError(status);
    // This session configures when the port has no full record, or when it is idle with a rate of
    // 0. A rate of 0 on an interface in any other state is left as it is.
    const bool configuring = returned < sizeof configuredRate || (state == 0 && configuredRate == 0);
    if (configuring) {
        if (databaseRate != 0) UploadWord(qvPropClst_BaudRate, databaseRate);
        uint32_t tickMicroseconds = 0;
        if (tick > 0.0 && LinDelayMicroseconds(tick, &tickMicroseconds)) UploadWord(kHwLinTick, tickMicroseconds);
        // The rate this session brings becomes the content of the interface record written at the
        // end.
        configuredRate = databaseRate;
    }

    m_schedules = std::move(schedules);
    // An earlier pass may have filled these lists before it was refused. Left in place, they would
    // give doubled schedule names and tables that no longer match the schedule indexes.
    m_frameRefs.clear();
    m_frameDescriptors.clear();
    m_tables.clear();
    m_scheduleNames.clear();
    m_sporadicLists = 0;
    m_currentSchedule = 0;

    // Frames are otherwise described as the schedules name them. Without schedules, or in the
    // output stream mode, all frames of the cluster are described here.
    if (cluster != 0 && (mode == kModeFrameOutStream || m_schedules.empty())) {
        if (mode == kModeFrameOutStream && state == 0) UploadWord(qvPropSession_IntfLINMaster, 1);
        for (uint32_t frame : m_helper->ReadU32Array(cluster, qvPropClst_FrmRefs)) GetFrameInfo(frame);
    }

    uint32_t longest = 0;
    for (uint32_t index = 0; index < m_schedules.size(); ++index) {
        m_tables.push_back(BuildSchedule(m_schedules[index], index, configuring));
        // The first word of a table is the schedule's total delay, and the longest schedule
        // becomes the current one. The first of equals wins: totals of 20000, 50000 and 50000
        // select index 1.
        if (m_tables.back()[0] > longest) {
            longest = m_tables.back()[0];
            m_currentSchedule = index;
        }
    }

    if (configuring) {
        // Has to follow the schedules, because building them adds the descriptors of the frames
        // they use.
        if (!m_frameDescriptors.empty()) Upload(kHwLinFrameTable, m_frameDescriptors);
        cEnsStatus recordStatus;
        // Written last, since a full record with a nonzero rate tells other sessions that the port
        // is configured.
        WriteHardware(kInterfaceRecordPropertyId, sizeof configuredRate, &configuredRate, &recordStatus);
        ThrowIfEnsError(recordStatus);
    } else if (RatesConflict(databaseRate, configuredRate)) {
        // The port was configured before, so its rate stands and a cluster with a different one is
        // refused.
        RaiseIco(kIcoLinFileId, __LINE__, kelvornErrInterfaceConfigConflict);
    }
    m_databaseRate = databaseRate;
}

// Compares the rate kept from the database with the one in the port's record now. A missing
// record, or a rate of 0 on either side, passes.
void cIcoLin::CheckPortRecord(cEnsStatus* status) {
    if (!m_checksRecord || status->IsFatal()) return;
    uint32_t configured = 0;
    cEnsStatus read;  // a warning of the read is none of the caller's
    const uint32_t returned = ReadHardware(kInterfaceRecordPropertyId, sizeof configured, &configured, &read);
    if (read.IsFatal())
        status->Merge(read);
    else if (returned >= sizeof configured && RatesConflict(m_databaseRate, configured))
        status->SetError(kIcoComponent, kIcoLinFileId, __LINE__, kelvornErrInterfaceConfigConflict);
}

// Returns the descriptor of a frame and reads the database only the first time the frame is met.
// References and descriptors sit at the same position in two lists, which must grow together.
uint32_t cIcoLin::GetFrameInfo(uint32_t frame) {
    const auto known = std::find(m_frameRefs.begin(), m_frameRefs.end(), frame);
    if (known != m_frameRefs.end()) return m_frameDescriptors[static_cast<size_t>(known - m_frameRefs.begin())];
    tFrameRecord record{};
    try {
        record = m_helper->GetFrameRecord(frame, kLinProtocolWord);
    } catch (const nZOVURA000::cExceptionBase& e) {
        // An undefined value in the record is reported as a frame that was not found; other errors
        // go on unchanged.
        if (e.GetStatus().GetCode() == kelvornErrDbValueUndefined)
            RaiseIco(kIcoLinFileId, __LINE__, kelvornErrFrameNotFound);
        throw;
    }
    // The byte offsets follow the layout of tFrameRecord, so a change to that layout needs them
    // changed as well.
    const uint32_t descriptor =
        LinFrameDescriptor(RecordWord(record, 8), RecordWord(record, 24), RecordWord(record, 100));
    m_frameRefs.push_back(frame);
    m_frameDescriptors.push_back(descriptor);
    return descriptor;
}

// Reads one schedule and returns its table, the total delay followed by a counter for each frame
// identifier. The name, descriptors and sporadic list numbers are recorded even when nothing is
// uploaded.
tLinScheduleTable cIcoLin::BuildSchedule(uint32_t schedule, uint32_t index, bool configuring) {
    std::string name = m_helper->ReadText(schedule, qvPropLINSched_Name);
    if (name.size() >= kMaxScheduleNameSize) name.resize(kMaxScheduleNameSize - 1);
    // The names form one comma-separated text in schedule order, such as A,B for two schedules.
    if (!m_scheduleNames.empty()) m_scheduleNames += ',';
    m_scheduleNames += name;

    const uint32_t runMode = m_helper->ReadU32(schedule, qvPropLINSched_RunMode);
    // Continuous and null schedules have no priority of their own to read; 0 is passed and
    // LinSchedulePriority settles the value.
    const bool ownPriority = runMode != kLinRunModeContinuous && runMode != kLinRunModeNull;
    const uint32_t databasePriority = ownPriority ? m_helper->ReadU32(schedule, qvPropLINSched_Priority) : 0;
    uint32_t priority = 0;
    if (!LinSchedulePriority(runMode, databasePriority, &priority))
        RaiseIco(kIcoLinFileId, __LINE__, kErrLinSchedulePriority);

    const auto entries = m_helper->ReadU32Array(schedule, qvPropLINSched_Entries);
    // Checked before any entry is built, so an overlong schedule uploads none of its lists.
    if (entries.size() > kLinMaxScheduleEntries) RaiseIco(kIcoLinFileId, __LINE__, kelvornErrBadArgument);
    tLinScheduleTable table{};
    std::vector<uint32_t> words;
    for (uint32_t entry : entries) BuildScheduleEntry(entry, table, configuring, words);
    // The entry words go up only after all entries are built, so the lists those entries refer to
    // are already on the port.
    if (configuring)
        for (const auto& block : LinScheduleBlocks(index, priority, runMode, words)) Upload(kHwLinSchedule, block);
    return table;
}

// Turns one entry into three words, adds its delay to table[0] and counts the identifiers it can
// send. Sporadic and event-triggered entries also upload a list of their frames when configuring.
void cIcoLin::BuildScheduleEntry(uint32_t entry, tLinScheduleTable& table, bool configuring,
                                 std::vector<uint32_t>& words) {
    const uint32_t type = m_helper->ReadU32(entry, qvPropLINSchedEntry_Type);
    double delay = 0.0;
    cEnsStatus status;
    m_db->GetProperty(entry, qvPropLINSchedEntry_Delay, sizeof delay, &delay, &status);
    ThrowIfEnsError(status);
    uint32_t delayMicroseconds = 0;
    if (!LinDelayMicroseconds(delay, &delayMicroseconds)) RaiseIco(kIcoLinFileId, __LINE__, kelvornErrBadArgument);
    // Summed over the entries, this gives the schedule's length in microseconds, by which
    // ConfigureOnce picks the current schedule.
    table[0] += delayMicroseconds;

    const auto frames = m_helper->ReadU32Array(entry, qvPropLINSchedEntry_Frames);
    // Slot 0 holds the delay, so identifiers 0 to 63 are counted in slots 1 to 64: identifier 60
    // raises table[61].
    auto count = [&table](uint32_t identifier) { ++table[1 + (identifier & 0x3F)]; };
    uint32_t number = 0;
    uint32_t extra[2] = {0, 0};
    switch (type) {
    case kLinEntryUnconditional: {
        // An unconditional entry stands for exactly one frame; none or several are refused.
        if (frames.size() != 1) RaiseIco(kIcoLinFileId, __LINE__, kErrLinUnconditionalFrames);
        number = LinDescriptorId(GetFrameInfo(frames[0]));
        count(number);
        break;
    }
    case kLinEntrySporadic: {
        // The list is its number, its length and then the identifiers: the first list with frames
        // 5 and 9 is sent as 0, 2, 5, 9.
        std::vector<uint32_t> list{m_sporadicLists, static_cast<uint32_t>(frames.size())};
        for (uint32_t frame : frames) {
            const uint32_t identifier = LinDescriptorId(GetFrameInfo(frame));
            count(identifier);
            list.push_back(identifier);
        }
        if (configuring) Upload(kHwLinSporadicList, list);
        // The entry refers to its list by number, limited to six bits. The counter runs across all
        // schedules of the cluster, so it is reset only in ConfigureOnce.
        number = m_sporadicLists & 0x3F;
        ++m_sporadicLists;
        break;
    }
    case kLinEntryEventTriggered: {
        const uint32_t eventId = m_helper->ReadU32(entry, qvPropLINSchedEntry_EventID) & 0x3F;
        // The identifier of the event slot counts as well as those of the frames that may answer
        // in it.
        count(eventId);
        number = eventId;
        const uint32_t collision = m_helper->ReadU32(entry, qvPropLINSchedEntry_CollisionResSched);
        // The collision schedule is passed as its position in m_schedules, the same index under
        // which BuildSchedule uploads it, so it must belong to this cluster.
        const auto found = std::find(m_schedules.begin(), m_schedules.end(), collision);
        if (found == m_schedules.end()) RaiseIco(kIcoLinFileId, __LINE__, kErrLinCollisionSchedule);
        const auto collisionIndex = static_cast<uint32_t>(found - m_schedules.begin());
        uint32_t firstDescriptor = 0;
        std::vector<uint32_t> identifiers;
        for (size_t i = 0; i < frames.size(); ++i) {
            const uint32_t descriptor = GetFrameInfo(frames[i]);
            count(LinDescriptorId(descriptor));
            identifiers.push_back(LinDescriptorId(descriptor));
            if (i == 0) {
                firstDescriptor = descriptor;
                continue;
            }
            // Every later frame is measured against the first, because the list carries the length
            // and checksum bits of that one only.
            if (LinDescriptorLength(descriptor) != LinDescriptorLength(firstDescriptor))
                RaiseIco(kIcoLinFileId, __LINE__, kErrLinEventPayloadLength);
            if (LinDescriptorChecksum(descriptor) != LinDescriptorChecksum(firstDescriptor))
                RaiseIco(kIcoLinFileId, __LINE__, kErrLinEventChecksum);
        }
        // Packs the event identifier into bits 0 to 5, bits 6 to 15 of the first frame's
        // descriptor in place, and the schedule index into bits 16 to 23. Identifier 0x10,
        // descriptor 0x1085 and index 2 give 0x21090.
        std::vector<uint32_t> list{eventId | ((collisionIndex & 0xFF) << 16) | (firstDescriptor & 0xFFC0),
                                   static_cast<uint32_t>(frames.size())};
        list.insert(list.end(), identifiers.begin(), identifiers.end());
        if (configuring) Upload(kHwLinEventList, list);
        break;
    }
    case kLinEntryNodeConfiguration: {
        auto bytes = m_helper->ReadBytes(entry, qvPropLINSchedEntry_NC_FF_DataBytes);
        // Padded with zeros or cut to 8 bytes, so the copy into the two extra words stays inside
        // the buffer: the bytes 1, 2 become 1, 2 and six zeros.
        bytes.resize(8, 0);
        std::memcpy(extra, bytes.data(), sizeof extra);
        break;
    }
    default:
        break;
    }
    // Three words are added for every type, with zeros where there is no extra data, so entries
    // stay evenly spaced in the uploaded block.
    words.push_back(LinEntryWord(type, number, delayMicroseconds));
    words.push_back(extra[0]);
    words.push_back(extra[1]);
}

uint32_t cIcoLin::GetSlotTime(uint32_t identifier) const {
    // The current schedule may be past the end: there may be no tables at all, and WriteState
    // stores the caller's number without comparing it with their count.
    if (m_currentSchedule >= m_tables.size()) return 1000000u;
    return LinSlotTime(m_tables[m_currentSchedule], identifier);
}

// A failed read answers false, with the reason left in status.
bool cIcoLin::IsMaster(cEnsStatus* status) {
    uint32_t master = 0;
    ReadHardware(qvPropSession_IntfLINMaster, sizeof master, &master, status);
    return status->IsNonFatal() && master != 0;
}

void cIcoLin::GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) {
    if (id == qvPropSession_IntfLINSchedNames) {
        // One more than the text for the terminating zero: A,B takes 4 bytes.
        AnswerOwnSize(static_cast<uint32_t>(m_scheduleNames.size() + 1), size, status, kIcoLinFileId, __LINE__);
        return;
    }
    cIco::GetPropertySize(id, size, status);
}

void cIcoLin::GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) {
    RunGuarded(status, kIcoLinFileId, __LINE__, [&] {
        if (!value) RaiseIco(kIcoLinFileId, __LINE__, kelvornErrNullPointer);
        if (!GetHardware()) RaiseIcoInternal(kIcoLinFileId, __LINE__);
        switch (id) {
        case qvPropSession_IntfLINSchedNames:
            // A size equal to the text length is refused too, since the terminating zero would not
            // fit.
            if (size <= m_scheduleNames.size()) RaiseIco(kIcoLinFileId, __LINE__, kelvornErrBufferTooSmall);
            std::memcpy(value, m_scheduleNames.c_str(), m_scheduleNames.size() + 1);
            return;
        case qvPropSession_IntfBaudRate64: {
            if (size < sizeof(uint64_t)) RaiseIco(kIcoLinFileId, __LINE__, kelvornErrBufferTooSmall);
            uint32_t rate = 0;
            GetPortProperty(GetHardware().get(), qvPropSession_IntfBaudRate, sizeof rate, &rate);
            const uint64_t wide = rate;
            std::memcpy(value, &wide, sizeof wide);
            return;
        }
        case kPropSessionIntfLinDiagP2Min:
        case kPropSessionIntfLinDiagStMin: {
            if (size < sizeof(double)) RaiseIco(kIcoLinFileId, __LINE__, kelvornErrBufferTooSmall);
            // The hardware keeps these times under identifiers of its own; the caller gets the
            // value in seconds as a double.
            const uint32_t hardwareId = id == kPropSessionIntfLinDiagP2Min ? kHwLinDiagP2Min : kHwLinDiagStMin;
            const double seconds = GetPortTimeProperty(GetHardware().get(), hardwareId).seconds;
            std::memcpy(value, &seconds, sizeof seconds);
            return;
        }
        default: {
            cEnsStatus own;
            cIco::GetProperty(id, size, value, &own);
            ThrowIfEnsError(own);
        }
        }
    });
}

// A port that is not yet configured first gets the rate as its interface record, so that other
// sessions see it and are compared with it. The rate is then set as a session property in either
// case.
void cIcoLin::SetBaudRate(uint32_t rate, cEnsStatus* status) {
    uint32_t configured = 0;
    const uint32_t returned = ReadHardware(kInterfaceRecordPropertyId, sizeof configured, &configured, status);
    const uint32_t state = GetInterfaceState(status);
    if (status->IsFatal()) return;
    if (returned < sizeof configured || (state == 0 && configured == 0)) {
        cEnsStatus own;
        WriteHardware(kInterfaceRecordPropertyId, sizeof rate, &rate, &own);
        // Another session started the interface after the state was read. The refusal is replaced
        // by the common status for that case, and the session property is not set.
        if (IsRefusedWhileRunning(own)) {
            status->SetError(kIcoComponent, kIcoLinFileId, __LINE__, RefusedWhileRunningStatus());
            return;
        }
        status->Merge(own);
    }
    cIco::SetProperty(qvPropSession_IntfBaudRate, sizeof rate, &rate, status);
}

void cIcoLin::SetDiagTime(uint32_t hardwareId, uint32_t size, const void* value) {
    if (size < sizeof(double)) RaiseIco(kIcoLinFileId, __LINE__, kelvornErrBufferTooSmall);
    if (!value) RaiseIco(kIcoLinFileId, __LINE__, kelvornErrNullPointer);
    double seconds = 0.0;
    std::memcpy(&seconds, value, sizeof seconds);
    // A value that is not a number would pass both range comparisons below, so it has to be
    // stopped here.
    if (!std::isfinite(seconds)) RaiseIcoInternal(kIcoLinFileId, __LINE__);
    // Seconds become whole microseconds, rounded to the nearest: 0.05 gives 50000. The range is
    // checked while the value is still a double, because converting one that does not fit 32 bits
    // is undefined.
    const double microseconds = std::round(seconds * 1e6);
    if (microseconds < 0.0 || microseconds > 4294967295.0) RaiseIco(kIcoLinFileId, __LINE__, kelvornErrBadArgument);
    UploadWord(hardwareId, static_cast<uint32_t>(microseconds));
}

void cIcoLin::SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) {
    if (status->IsFatal()) return;
    switch (id) {
    case qvPropSession_IntfBaudRate:
    case qvPropSession_IntfBaudRate64: {
        const bool wide = id == qvPropSession_IntfBaudRate64;
        uint64_t rate = 0;
        // Takes either width into one 64-bit variable, so the range check and SetBaudRate serve
        // both properties.
        if (!TakeSizedValue(wide, size, value, &rate, status, kIcoLinFileId, __LINE__)) return;
        if (rate > 0xFFFFFFFFu) {
            status->SetError(kIcoComponent, kIcoLinFileId, __LINE__, kelvornErrValueOutOfRange32);
            return;
        }
        SetBaudRate(static_cast<uint32_t>(rate), status);
        return;
    }
    case qvPropSession_IntfLINSchedNames:
        // The database's schedules: read only.
        status->SetError(kIcoComponent, kIcoLinFileId, __LINE__, kelvornErrDbPropertyReadOnly);
        return;
    case kPropSessionIntfLinDiagStMin:
    case kPropSessionIntfLinDiagP2Min:
        RunGuarded(status, kIcoLinFileId, __LINE__, [&] {
            SetDiagTime(id == kPropSessionIntfLinDiagStMin ? kHwLinDiagStMin : kHwLinDiagP2Min, size, value);
        });
        return;
    default:
        cIco::SetProperty(id, size, value, status);
    }
}

void cIcoLin::ReadState(uint32_t id, uint32_t size, void* value, int32_t* fault, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (id == kStatePortTime) {
        ReadPortTime(size, value, status);
        return;
    }
    // Refused before the record is read, so an identifier that is not served never reaches the
    // hardware.
    if (id != kStateTimeFirst && id != kStateTimeSecond && id != kStateLinComm) {
        status->SetError(kIcoComponent, kIcoLinFileId, __LINE__, kelvornErrPropertyNotServed);
        return;
    }
    tLinStateRecord record{};
    ReadStateRecord(sizeof record, &record, status);
    if (status->IsFatal()) return;
    // Done before the value pointer is checked, so the fault is reported even to a caller that
    // passes no buffer.
    TranslateCommStatus(record.StatusWord(), fault);
    if (!value) {
        status->SetError(kIcoComponent, kIcoLinFileId, __LINE__, kelvornErrNullPointer);
        return;
    }
    if (id == kStateLinComm) {
        // A buffer shorter than 8 bytes gets as much as fits, without an error; the two times
        // below need their full 8 bytes.
        std::memcpy(value, record.bytes + kLinCommOffset, std::min<uint32_t>(size, kLinStateRecordSize - kLinCommOffset));
        return;
    }
    if (size < sizeof(uint64_t)) {
        status->SetError(kIcoComponent, kIcoLinFileId, __LINE__, kelvornErrBufferTooSmall);
        return;
    }
    std::memcpy(value, record.bytes + (id == kStateTimeFirst ? 0 : 8), sizeof(uint64_t));
}

// Passes a schedule request to the port and, once it is accepted, remembers the schedule for
// GetSlotTime.
void cIcoLin::WriteState(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (id != kStateLinSchedule && id != kStateLinScheduleMode) {
        status->SetError(kIcoComponent, kIcoLinFileId, __LINE__, kelvornErrPropertyNotServed);
        return;
    }
    if (!value && size != 0) {
        status->SetError(kIcoComponent, kIcoLinFileId, __LINE__, kelvornErrNullPointer);
        return;
    }
    const uint32_t state = GetInterfaceState(status);
    if (status->IsFatal()) return;
    // An idle interface is made master before the request is written; in any other state that
    // setting is left alone.
    if (state == 0) {
        const uint32_t master = 1;
        WriteHardware(qvPropSession_IntfLINMaster, sizeof master, &master, status);
    }
    WriteHardware(id, size, value, status);
    if (status->IsFatal()) return;
    if (size < sizeof(uint32_t)) {
        status->SetError(kIcoComponent, kIcoLinFileId, __LINE__, kelvornErrBufferTooSmall);
        return;
    }
    // Reached only after a successful write, so a refused request leaves the slot times on the
    // previous schedule.
    std::memcpy(&m_currentSchedule, value, sizeof m_currentSchedule);
}

}  // namespace kelvrnpi
