/*
 * Holds a device port and one queue data object for a session and turns session calls into calls
 * on that object. The constructor gets the port, CreateDataObject the queue; PrepareClose stops
 * the queue and destroys its hardware object, and ReleaseDataObject deletes it. Running,
 * started-once and committed flags change under the session mutex but are atomic, so they can be
 * read without it. State reads, waits and terminal routing do not take that mutex, so a long wait
 * does not hold up a stop or close.
 */
#include "plugin-ae/session/cSession.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornStatus.h"
#include "plugin-ae/common/PiaeIds.h"
#include "plugin/hwaccess/PlugInStatus.h"

namespace nVORNPLUGIN_AE100 {
namespace {
// File id of the shared session interface's answers.
constexpr uint32_t kSharedFileId = 1;
constexpr int32_t kParentNone = -1;
constexpr uint32_t kDataStreamType = 9;

constexpr uint32_t kWaitStateTrue = 0x8001;
constexpr uint32_t kWaitStateFalse = 0x8004;
constexpr uint32_t kWriteStateFalse = 0x00130084;
constexpr uint32_t kWriteStateTrue = 0x00130085;
constexpr uint32_t kTimeTriggerStateKind = 3;

// Maps a caller's state id to the record kind asked of the data object and the number of record
// bytes the caller gets back.
struct tStateId {
    uint32_t id;
    uint32_t kind;
    uint32_t size;
};
// Ids with the same kind read the same record: 0x07130002 and 0x0C130006 both ask for kind 2, but
// the first returns 8 bytes and the second all 24.
constexpr tStateId kStates[] = {{0x07130001, 0, 8},  {0x07130002, 2, 8},  {0x07130003, 1, 8},
                                {0x0C130005, 0, 24}, {0x0C130006, 2, 24}, {0x0C130007, 1, 24}};
constexpr uint32_t kStateRecordSize = 24;

// The position in this table is the terminal number given to the data object, so entries must not
// be reordered. PXI_Trig0 is 0, FrontPanel0 is 8 and StartTrigger is 16.
constexpr const char* kTerminals[] = {
    "PXI_Trig0",    "PXI_Trig1",     "PXI_Trig2",    "PXI_Trig3",         "PXI_Trig4",         "PXI_Trig5",
    "PXI_Trig6",    "PXI_Trig7",     "FrontPanel0",  "FrontPanel1",       "PXI_Star",          "PXI_Clk10",
    "10MHzTimebase", "1MHzTimebase", "MasterTimebase", "CommTrigger",     "StartTrigger",      "FlexRayStartCycle",
    "FlexRayMacrotick", "LogTrigger", "TimeTrigger", "NetworkTimePPS",    "NetworkTime1MHz"};

// The 24-byte driver record as the caller reads it.
void CopyStateRecord(const kelvrnhm_ae_1_0::tStateRecord& record, uint8_t (&bytes)[kStateRecordSize]) {
    // The fields fill bytes 0 to 19; clearing first makes bytes 20 to 23 zero instead of stray
    // stack contents.
    std::memset(bytes, 0, sizeof bytes);
    std::memcpy(bytes, &record.word1, 8);
    std::memcpy(bytes + 8, &record.word2, 8);
    std::memcpy(bytes + 16, &record.value, 4);
}
}  // namespace

cSession::cSession(uint32_t protocol, uint32_t portNumber, uint32_t mode, iDm2PlugInIF* services,
                   cEnsStatus* status)
    : m_services(services), m_portNumber(portNumber), m_protocol(protocol), m_mode(mode) {
    {
        cApalEnsStatusLink link(*status, kPiaeComponent, kSessionBaseFileId, __LINE__);
        m_sessionMutex = std::make_unique<nKELAPAL000::tMutex>(link.GetApalStatus());
    }
    if (!status->IsFatal()) m_properties = std::make_unique<cSessionProperties>(*status);
    // Port 3 gives "ENET3". The longest 32-bit number needs 15 bytes with its terminator, so the
    // name is never cut.
    char name[32];
    std::snprintf(name, sizeof name, "ENET%u", portNumber);
    m_interfaceName = name;
    if (status->IsFatal()) return;
    if (portNumber == 0 || protocol != kProtocolEthernet || !services) {
        status->SetInternalError(kPiaeComponent, kSessionBaseFileId, __LINE__);
        return;
    }
    // If no port comes back, m_devicePort stays null and CreateDataObject later answers with an
    // internal error.
    nVORNDM120::iDevPortEnsIF* port = nullptr;
    services->GetDevicePortInterfaceForConfig(kProtocolEthernet, portNumber, &port, status);
    // The driver manager's view and the hardware manager's interface are the
    // same object with the same slot order.
    if (port) m_devicePort = reinterpret_cast<iDevPortEnsIF*>(port);
}

cSession::~cSession() {
    // A session deleted without its close still gives its queue back.
    if (m_dataObject && m_devicePort) {
        cEnsStatus ignored;
        m_devicePort->DeleteDob(m_dataObject, &ignored);
    }
    // The port goes back last, because the queue above is deleted through it.
    if (m_devicePort && m_services) {
        cEnsStatus ignored;
        m_services->ReleaseDevicePortInterface(reinterpret_cast<nVORNDM120::iDevPortEnsIF*>(m_devicePort), &ignored);
    }
}

void cSession::InitByRefs(const tSessionCreateParams*, cEnsStatus* status) { NotServed(status, __LINE__); }

void cSession::CreateDataObject(uint32_t objectType, uint8_t protocolByte1, uint8_t protocolByte2,
                                const tSessionCreateParams* params, cEnsStatus* status) {
    if (status->IsFatal()) return;
    // A session has one queue for its life: a second call is refused, as the first object would
    // otherwise be lost.
    if (!m_devicePort || m_dataObject || !params) {
        status->SetInternalError(kPiaeComponent, kSessionBaseFileId, __LINE__);
        return;
    }
    nKELAPAL000::tMutexGuard guard(SessionMutex());
    kelvrnpi::tMessageAddress address;
    iDobEnsIF* object = nullptr;
    m_devicePort->CreateDob(&address, objectType, kDataStreamType, protocolByte1, protocolByte2, kParentNone, &object,
                            status);
    if (status->IsFatal()) {
        // A failed creation may still hand out an object. It is deleted here, and the status of
        // that deletion is dropped so that the caller sees the original error.
        if (object) {
            cEnsStatus ignored;
            m_devicePort->DeleteDob(object, &ignored);
        }
        return;
    }
    if (!object) {
        status->SetInternalError(kPiaeComponent, kSessionBaseFileId, __LINE__);
        return;
    }
    // The Ethernet build's ports make Ethernet data objects only.
    m_dataObject = static_cast<iDobAeIF*>(object);
}

// The pointer is handed out without a lock and without passing ownership. It stays set after
// PrepareClose and becomes null only in ReleaseDataObject.
iDobAeIF* cSession::DataObject(uint32_t fileId, uint32_t line, cEnsStatus* status) const {
    if (!m_dataObject) status->SetInternalError(kPiaeComponent, fileId, line);
    return m_dataObject;
}

void cSession::PrepareClose(cEnsStatus* status) {
    if (status->IsFatal()) return;
    nKELAPAL000::tMutexGuard guard(SessionMutex());
    iDobAeIF* object = DataObject(kSessionBaseFileId, __LINE__, status);
    if (!object) return;
    if (m_running) {
        object->Stop(*status, 0);
        // Cleared whatever Stop answered, so a repeated close does not stop the queue again.
        m_running = false;
    }
    object->DestroyHwObject(*status);
}

void cSession::ReleaseDataObject(cEnsStatus* status) {
    if (!m_devicePort) return;
    nKELAPAL000::tMutexGuard guard(SessionMutex());
    if (!m_dataObject) return;
    // Runs also after an error of the close (a logging failure reported by
    // it), so that the queue is never leaked.
    cEnsStatus deleted;
    m_devicePort->DeleteDob(m_dataObject, &deleted);
    // Cleared even when the deletion failed, so the destructor does not delete the same object a
    // second time.
    m_dataObject = nullptr;
    status->Merge(deleted);
}

void cSession::Start(uint32_t scope, cEnsStatus* status) {
    if (status->IsFatal()) return;
    nKELAPAL000::tMutexGuard guard(SessionMutex());
    if (scope != 0) {
        status->SetError(kPiaeComponent, kSessionBaseFileId, __LINE__, kelvornErrNotSupported);
        return;
    }
    // Starting a running session is not an error. This also covers two threads that both reach the
    // automatic start: the second finds the session running and leaves.
    if (m_running) return;
    iDobAeIF* object = DataObject(kSessionBaseFileId, __LINE__, status);
    if (!object) return;
    // Remembers whether this call does the commit. A queue committed earlier, by a first write or
    // a previous start, is neither committed again nor undone on failure.
    const bool commitHere = !m_committed;
    if (commitHere) {
        object->Commit(*status);
        if (status->IsFatal()) return;
    }
    object->Start(*status, 0);
    if (status->IsFatal()) {
        // Left clear, so that a later Start tries again.
        if (commitHere) {
            cEnsStatus ignored;
            object->DeCommit(ignored);
        }
        return;
    }
    // The flags are set only after both steps succeeded. Stop later clears m_running alone, so a
    // restart skips the commit and an automatic start does not happen twice.
    m_running = true;
    m_startedOnce = true;
    m_committed = true;
}

void cSession::Stop(uint32_t scope, cEnsStatus* status) {
    if (status->IsFatal()) return;
    nKELAPAL000::tMutexGuard guard(SessionMutex());
    if (scope != 0) {
        status->SetError(kPiaeComponent, kSessionBaseFileId, __LINE__, kelvornErrNotSupported);
        return;
    }
    if (!m_running) return;
    iDobAeIF* object = DataObject(kSessionBaseFileId, __LINE__, status);
    if (!object) return;
    object->Stop(*status, 0);
    // Cleared even if the data object reported an error, so a later Start goes to the queue again.
    m_running = false;
}

void cSession::AutoStartIfNeeded(bool autoStart, cEnsStatus* status) {
    if (status->IsFatal() || m_startedOnce || !autoStart) return;
    // The call is virtual: in a receive session it reaches that class's Start, which also sets up
    // logging. The caller must not hold the session mutex, which Start locks.
    Start(0, status);
}

void cSession::ReadState(uint32_t id, uint32_t size, void* value, int32_t*, cEnsStatus* status) {
    if (status->IsFatal()) return;
    const tStateId* state = nullptr;
    for (const tStateId& s : kStates)
        if (s.id == id) state = &s;
    if (!state) {
        status->SetError(kPiaeComponent, kSessionBaseFileId, __LINE__, kelvornErrNotSupported);
        return;
    }
    // The timeout of 0.0 is fixed here; only ReadStateTimeTrigger passes on one from its caller.
    ReadStateRecord(state->kind, state->size, size, value, 0.0, status);
}

// Callers test the status for an earlier error first, as this method does not. The needed size
// must not exceed kStateRecordSize, since that many bytes are copied from a local array of that
// length.
void cSession::ReadStateRecord(uint32_t kind, uint32_t needed, uint32_t size, void* value, double timeout,
                               cEnsStatus* status) {
    if (size < needed) {
        status->SetError(kPiaeComponent, kSessionBaseFileId, __LINE__, kelvornErrBufferTooSmall);
        return;
    }
    if (!value) {
        status->SetError(kPiaeComponent, kSessionBaseFileId, __LINE__, kelvornErrNullPointer);
        return;
    }
    iDobAeIF* object = DataObject(kSessionBaseFileId, __LINE__, status);
    if (!object) return;
    kelvrnhm_ae_1_0::tStateRecord record;
    object->ReadState(kind, &record, *status, timeout);
    // On a failed read the caller's buffer is left untouched.
    if (status->IsFatal()) return;
    uint8_t bytes[kStateRecordSize];
    CopyStateRecord(record, bytes);
    // Copies only what the id calls for, even into a larger buffer. With 8 needed the caller gets
    // word1 alone; with 24 also word2, the value and four zero bytes.
    std::memcpy(value, bytes, needed);
}

void cSession::WriteState(uint32_t id, uint32_t, const void*, cEnsStatus* status) {
    if (status->IsFatal()) return;
    // The id itself carries the new state, so the size and value arguments are not used.
    if (id != kWriteStateFalse && id != kWriteStateTrue) {
        status->SetError(kPiaeComponent, kSessionBaseFileId, __LINE__, kelvornErrNotSupported);
        return;
    }
    if (iDobAeIF* object = DataObject(kSessionBaseFileId, __LINE__, status)) object->WriteState(id == kWriteStateTrue, *status);
}

void cSession::Wait(uint32_t condition, uint32_t, uint32_t*, cEnsStatus* status, double timeout) {
    if (status->IsFatal()) return;
    if (condition != kWaitStateTrue && condition != kWaitStateFalse) {
        status->SetError(kPiaeComponent, kSessionBaseFileId, __LINE__, kelvornErrNotSupported);
        return;
    }
    // Kept apart from the caller's status, so that ReportEnded can replace the failure of a queue
    // removed during the wait.
    cEnsStatus own;
    if (iDobAeIF* object = DataObject(kSessionBaseFileId, __LINE__, &own))
        object->WaitForCondition(condition == kWaitStateTrue ? 1 : 0, own, timeout);
    ReportEnded(own, tEnding::kWait, kSessionBaseFileId, __LINE__, status);
}

void cSession::ReportEnded(const cEnsStatus& own, tEnding ending, uint32_t fileId, uint32_t line,
                           cEnsStatus* status) const {
    // Abort sets the closing flag before it closes the queue, so a failure seen here with the flag
    // set is taken as the result of clearing. Without the flag, after a plain Stop for example,
    // the error reaches the caller unchanged. A non-fatal status is merged in both cases.
    if (own.IsNonFatal() || !IsClosing()) {
        status->Merge(own);
    } else if (ending == tEnding::kWait) {
        status->SetError(kPiaeComponent, fileId, line, kelvornErrWaitAborted);
    }
}

int32_t cSession::TerminalIndex(const char* name) {
    if (!name) return -1;
    // The whole name must match, in any letter case: "pxi_star" gives 10, "PXI_Trig" gives -1.
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kTerminals)); ++i)
        if (strcasecmp(name, kTerminals[i]) == 0) return i;
    return -1;
}

void cSession::RouteTerminals(const char* source, const char* destination, bool connect, cEnsStatus* status) {
    if (status->IsFatal()) return;
    const int32_t from = TerminalIndex(source);
    const int32_t to = TerminalIndex(destination);
    // Both names are checked before the data object is touched, so one unknown name leaves the
    // routing as it was.
    if (from < 0 || to < 0) {
        status->SetError(kPiaeComponent, kSessionBaseFileId, __LINE__, kelvornErrWaitAborted);
        return;
    }
    iDobAeIF* object = DataObject(kSessionBaseFileId, __LINE__, status);
    if (!object) return;
    // Source PXI_Trig0 and destination StartTrigger become the numbers 0 and 16. The casts are
    // fine because negative results have already returned.
    if (connect)
        object->Connect(static_cast<uint32_t>(from), static_cast<uint32_t>(to), *status);
    else
        object->Disconnect(static_cast<uint32_t>(from), static_cast<uint32_t>(to), *status);
}

void cSession::ConnectTerminals(const char* source, const char* destination, cEnsStatus* status) {
    RouteTerminals(source, destination, true, status);
}

void cSession::DisconnectTerminals(const char* source, const char* destination, cEnsStatus* status) {
    RouteTerminals(source, destination, false, status);
}

void cSession::ReadStateTimeTrigger(uint32_t size, void* value, cEnsStatus* status, double timeout) {
    if (status->IsFatal()) return;
    // This kind is not in kStates, so ReadState cannot reach it. The caller needs room for the
    // full 24 bytes.
    ReadStateRecord(kTimeTriggerStateKind, kStateRecordSize, size, value, timeout, status);
}

void cSession::FutureTimeTrigger(uint64_t when, uint32_t timescale, cEnsStatus* status) {
    if (status->IsFatal()) return;
    // Time and timescale go on unchecked; judging them is left to the data object.
    if (iDobAeIF* object = DataObject(kSessionBaseFileId, __LINE__, status)) object->FutureTimeTrigger(when, timescale, *status);
}

// A false return means the status already holds the error and the caller should just leave. The
// pointer is tested before the size, so a null buffer of size 0 is an internal error.
bool cSession::CheckGetBuffer(const void* value, uint32_t size, uint32_t needed, uint32_t fileId, uint32_t line,
                              cEnsStatus* status) {
    if (status->IsFatal()) return false;
    if (!value) {
        status->SetInternalError(kPiaeComponent, fileId, line);
        return false;
    }
    if (size < needed) {
        status->SetError(kPiaeComponent, fileId, line, kelvornErrBufferTooSmall);
        return false;
    }
    return true;
}

// The line is passed in, so the status shows which method refused. NotServed does the same but
// records a different component and file id.
void cSession::NotSupported(cEnsStatus* status, uint32_t line) {
    status->SetError(kelvrnpi::kEntryComponent, kSharedFileId, line, kelvornErrNotSupported);
}

void cSession::NotServed(cEnsStatus* status, uint32_t line) {
    status->SetError(kPiaeComponent, kSessionBaseFileId, line, kelvornErrNotSupported);
}

}  // namespace nVORNPLUGIN_AE100
