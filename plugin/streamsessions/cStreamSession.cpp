// Stream session base: transport binding, geometry, commit, start and stop
// scopes, flush, wait, abort and the data path.
#include "plugin/streamsessions/cStreamSession.h"

#include <cstring>

#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "plugin/hwaccess/PlugInStatus.h"
#include "plugin/hwaccess/cTimeout.h"
#include "plugin/interfaces/cIco.h"
#include "plugin/streamsessions/FlexRayStreamFrames.h"
#include "plugin/transport/DataObjectChoice.h"
#include "plugin/transport/ZovuraMessageTransport.h"

namespace kelvrnpi {
namespace {

// AttachHardware looks for this code after a failed transport creation and replaces it with
// kStreamErrDataObject.
constexpr int32_t kCodeNotBound = 13;
constexpr uint32_t kTransportStartAll = 3;
constexpr uint32_t kTransportStartSession = 2;
constexpr uint32_t kAllFrames = 0xFFFFFFFFu;
constexpr uint32_t kJ1939StreamPayload = 1785;
constexpr uint32_t kRunningTransport = 1;
// These two are bits, not alternatives: StartScope combines them, and 3 means that transport and
// interface both run.
constexpr uint32_t kRunningInterface = 2;

// Holds the port transaction for a scope.
class PortTransaction {
public:
    // A null port makes both lock and unlock do nothing. Their statuses are dropped, so a failed
    // lock does not stop the guarded work.
    explicit PortTransaction(iDevPortEnsIF* port) : m_port(port) {
        cEnsStatus ignored;
        if (m_port) m_port->LockPort(kPortTransactionOwn, &ignored);
    }
    ~PortTransaction() {
        cEnsStatus ignored;
        if (m_port) m_port->UnlockPort(&ignored);
    }
    PortTransaction(const PortTransaction&) = delete;
    PortTransaction& operator=(const PortTransaction&) = delete;

private:
    iDevPortEnsIF* m_port;
};

// Conversion mode counts as not input here, so it gets the output object type and no flush on a
// LIN stop.
bool IsInputMode(uint32_t mode) { return mode == kModeFrameInStream; }

}  // namespace

void cStreamSession::SetStreamError(cEnsStatus* status, uint32_t line, int32_t code) {
    status->SetError(kSessionComponent, kStreamSessionFileId, line, code);
}

void cStreamSession::SetStreamInternalError(cEnsStatus* status, uint32_t line) {
    status->SetInternalError(kSessionComponent, kStreamSessionFileId, line);
}

cStreamSession::cStreamSession(uint32_t protocol, uint32_t interfaceNumber, std::shared_ptr<iDevPortEnsIF> devicePort,
                               std::shared_ptr<keldynlibgen::VornDbInterface> db, cEnsStatus* status)
    : cSession(protocol, interfaceNumber, std::move(devicePort), std::move(db), status) {}

cStreamSession::~cStreamSession() {
    // The base shuts the session down while this part still exists.
    cEnsStatus discarded;
    // Must run here: once this destructor has finished, virtual calls reach only the base's
    // versions and the members below are gone. The transport is released after the shutdown, which
    // may still need it.
    Shutdown(&discarded);
    m_flexRayTable.clear();
    m_transport.reset();
}

// Callers pass their own line, so the internal error points at the place that needed the
// transport. They must test the result for null, as the error alone does not stop them.
iMessageTransport* cStreamSession::RequireTransport(cEnsStatus* status, uint32_t line) const {
    if (!m_transport) SetStreamInternalError(status, line);
    return m_transport.get();
}

// Gathers what the geometry and the transport need to know. A null interface object fails the cast
// as well and takes the fallback: CAN in I/O mode 1 or 2 gives variable payload, 4-byte entries
// and 64 bytes; FlexRay gives the same entries and 254 bytes; the rest gives 24-byte entries and 8
// bytes. The fallback leaves parentHandle at its default.
cStreamSession::tInterfaceFacts cStreamSession::GetInterfaceFacts() const {
    tInterfaceFacts facts;
    if (const auto* ico = dynamic_cast<const cIco*>(m_ico.get())) {
        facts.variablePayload = ico->HasVariablePayload() != 0;
        facts.frameEntrySize = ico->GetFrameEntrySize(0);
        facts.maxPayloadLength = ico->GetMaxPayloadLength();
        facts.parentHandle = ico->GetInterfaceHandle();
        return facts;
    }
    // An interface object that cannot tell: what the session's protocol and
    // CAN I/O mode imply.
    const bool canFd = GetProtocol() == kStreamProtocolCan && (GetCanIoMode() == 1 || GetCanIoMode() == 2);
    facts.variablePayload = canFd || GetProtocol() == kStreamProtocolFlexRay;
    facts.frameEntrySize = facts.variablePayload ? 4 : 24;
    facts.maxPayloadLength = canFd ? 64 : (GetProtocol() == kStreamProtocolFlexRay ? 254 : 8);
    return facts;
}

// ---- creation and binding

uint32_t cStreamSession::FinishList(uint32_t cluster, cEnsStatus* status) {
    if (status->IsFatal()) return 0;
    const bool outputOrConversion = GetMode() == kModeFrameOutStream || GetMode() == kModeConversion;
    // Only FlexRay output and conversion sessions with a cluster build the frame table; for the
    // others this is a successful no-op. The result is 0 on each path, so failures show in the
    // status alone.
    if (GetProtocol() != kStreamProtocolFlexRay || !outputOrConversion || cluster == 0) return 0;
    uint32_t size = 0;
    m_db->GetPropertySize(cluster, qvPropClst_FrmRefs, &size, status);
    if (status->IsFatal()) return 0;
    // The size is in bytes and each frame reference takes four, so 40 bytes mean 10 frames.
    std::vector<uint32_t> frames(size / 4);
    if (!frames.empty()) m_db->GetProperty(cluster, qvPropClst_FrmRefs, size, frames.data(), status);
    // Cleared first so that a repeated call rebuilds the table instead of appending to it.
    m_flexRayTable.clear();
    for (const uint32_t frame : frames) {
        if (status->IsFatal()) break;
        uint32_t words[3] = {};
        uint8_t flags[3] = {};
        m_db->GetProperty(frame, qvPropFrm_ID, 4, &words[0], status);
        m_db->GetProperty(frame, qvPropFrm_PayloadLen, 4, &words[1], status);
        m_db->GetProperty(frame, qvPropFrm_FlexRayChAssign, 4, &words[2], status);
        m_db->GetProperty(frame, qvPropFrm_FlexRayPreamble, 1, &flags[0], status);
        m_db->GetProperty(frame, qvPropFrm_FlexRayStartup, 1, &flags[1], status);
        m_db->GetProperty(frame, qvPropFrm_FlexRaySync, 1, &flags[2], status);
        // Packed layout: ID, payload length and channel assignment fill bytes 0 to 11, and the
        // preamble, startup and sync flags follow at bytes 12 to 14. WriteFlexRayTable passes the
        // entry on as it is, so this order must match what the transport expects.
        tFlexRayTableEntry entry{};
        std::memcpy(entry.data(), words, sizeof words);
        std::memcpy(entry.data() + sizeof words, flags, sizeof flags);
        m_flexRayTable.push_back(entry);
    }
    return 0;
}

int64_t cStreamSession::ReadFlexRayStaticPayload(uint32_t cluster) {
    if (cluster == 0) return -1;
    // A separate status keeps an unreadable property from failing the session. The -1 makes
    // ChooseStreamGeometry count each 4-byte element as a frame.
    cEnsStatus own;
    uint32_t value = 0;
    m_db->GetProperty(cluster, qvPropClst_FlexRayPayldLenSt, sizeof value, &value, &own);
    return own.IsFatal() ? -1 : int64_t{value};
}

// Runs in three steps: choose the geometry from the interface facts, create the transport, then
// bind it and set its queue size. The frame table is read from m_flexRayTable, so FinishList has
// to come before this for a FlexRay output session.
void cStreamSession::AttachHardware(uint32_t cluster, cEnsStatus* status) {
    if (status->IsFatal()) return;
    const tInterfaceFacts facts = GetInterfaceFacts();
    tStreamGeometryInput in;
    in.protocol = GetProtocol();
    in.input = IsInputMode(GetMode());
    in.variablePayload = facts.variablePayload;
    in.frameEntrySize = facts.frameEntrySize;
    in.canIoMode = GetCanIoMode();
    if (in.protocol == kStreamProtocolFlexRay) in.flexRayStaticPayload = ReadFlexRayStaticPayload(cluster);
    const tStreamGeometry geometry = ChooseStreamGeometry(in);

    std::shared_ptr<iMessageTransport> transport;
    try {
        const tMessageAddress emptyAddress{};
        uint32_t dataObjectType = geometry.dataObjectType;
        if (IsJ1939()) {
            transport = OpenJ1939StreamTransport(&dataObjectType);
        } else {
            transport = std::make_shared<ZovuraMessageTransport>(
                m_devicePort, m_sharedStatus, StreamKindOf(GetProtocol()), emptyAddress, kRoleStream, 0u, uint8_t{0},
                &dataObjectType, 0u, facts.maxPayloadLength, GetMode(), static_cast<uint32_t>(facts.parentHandle),
                static_cast<uint8_t>(IsSubordinate() ? 1 : 0));
        }
    } catch (...) {
        // An exception from the transport's creation becomes a status here and does not leave the
        // method. Nothing has been bound yet, so m_transport is untouched.
        CatchIntoStatus(status, kSessionComponent, kStreamSessionFileId, __LINE__);
        if (status->IsFatal() && IsPublicCode(*status) && status->GetCode() == kCodeNotBound)
            ReplaceCode(*status, kStreamErrDataObject);
        return;
    }
    BindTransport(std::move(transport), geometry, status);
    // Has to follow BindTransport, since the table is written through m_transport. Conversion
    // sessions build a table too, but it is not sent here.
    if (status->IsNonFatal() && GetProtocol() == kStreamProtocolFlexRay && GetMode() == kModeFrameOutStream)
        WriteFlexRayTable(status);
    // A half-configured transport is not kept; later calls then fail in RequireTransport instead
    // of using it.
    if (status->IsFatal()) m_transport.reset();
}

void cStreamSession::BindTransport(std::shared_ptr<iMessageTransport> transport, const tStreamGeometry& geometry,
                                   cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!transport) {
        SetStreamInternalError(status, __LINE__);
        return;
    }
    // Takes ownership before the queue is sized. If the sizing fails, the transport is dropped
    // again, so a bound transport has had its size accepted.
    m_transport = std::move(transport);
    m_geometry = geometry;
    m_transport->SetQueueSize(m_geometry.elementSize, m_geometry.elementCount, *status);
    if (status->IsFatal()) m_transport.reset();
}

void cStreamSession::WriteFlexRayTable(cEnsStatus* status) {
    iMessageTransport* transport = RequireTransport(status, __LINE__);
    if (!transport) return;
    const uint32_t count = static_cast<uint32_t>(m_flexRayTable.size());
    // The count goes ahead of the entries, and an empty table still sends a count of 0.
    transport->SetProperty(kTransportPropFrameTableCount, sizeof count, &count, *status);
    for (const tFlexRayTableEntry& entry : m_flexRayTable) {
        if (status->IsFatal()) return;
        transport->SetProperty(kTransportPropFrameTableEntry, static_cast<uint32_t>(entry.size()), entry.data(),
                               *status);
    }
}

void cStreamSession::DetachHardware(cEnsStatus* status) {
    m_transport.reset();
    // Merged after the transport is released, so that errors recorded in the shared status up to
    // that point still reach the caller.
    if (m_sharedStatus) status->Merge(*m_sharedStatus);
}

void cStreamSession::Commit(cEnsStatus* status) {
    if (status->IsFatal()) return;
    iMessageTransport* transport = RequireTransport(status, __LINE__);
    if (!transport) return;
    // The transport is committed before the interface, and a failure there leaves the interface
    // alone. A subordinate session ends here, as it does not commit the interface.
    transport->Commit(*status);
    if (status->IsFatal() || IsSubordinate()) return;
    if (!m_ico) {
        SetStreamInternalError(status, __LINE__);
        return;
    }
    m_ico->CommitIfIdle(status);
}

// ---- start, stop, flush, wait, abort

void cStreamSession::StartScope(uint32_t scope, cEnsStatus* status) {
    if (status->IsFatal()) return;
    // Each scope commits first, even the interface-only one, so a start never meets an uncommitted
    // session.
    Commit(status);
    if (status->IsFatal()) return;
    iMessageTransport* transport = RequireTransport(status, __LINE__);
    if (!transport) return;
    uint32_t running = transport->IsStarted() ? kRunningTransport : 0;
    if (IsInterfaceRunning(status)) running |= kRunningInterface;
    if (status->IsFatal()) return;
    const auto mode = static_cast<uint8_t>(scope == kScopeAll ? kTransportStartAll : kTransportStartSession);
    // The transport start is skipped only for the interface scope or when both bits are set. With
    // the transport running but the interface stopped, running is 1 and Start is called again.
    const bool starts = scope != kScopeInterface && running != (kRunningTransport | kRunningInterface);
    if (starts) transport->Start(*status, mode, 0);
    if (status->IsFatal() || IsSubordinate()) return;
    if (scope == kScopeAll || scope == kScopeInterface) {
        if (!m_ico) {
            SetStreamInternalError(status, __LINE__);
            return;
        }
        m_ico->Start(status);
        // An interface that refused the start sends nothing of this session.
        if (status->IsFatal() && starts && !(running & kRunningTransport)) {
            // Rolls back only a start made by this call; a transport that was running before stays
            // up. The separate status preserves the interface's error for the caller.
            cEnsStatus undone;
            transport->Stop(undone, mode, 0);
        }
    }
}

void cStreamSession::StopScope(uint32_t scope, cEnsStatus* status) {
    if (status->IsFatal()) return;
    switch (scope) {
    case kScopeAll: {
        iMessageTransport* transport = RequireTransport(status, __LINE__);
        if (!transport) return;
        // The transport stops before the interface. A subordinate session returns after this step
        // and leaves the interface running.
        if (transport->IsStarted()) transport->Stop(*status, static_cast<uint8_t>(kTransportStartAll), 0);
        if (IsSubordinate()) return;
        if (!m_ico) {
            SetStreamInternalError(status, __LINE__);
            return;
        }
        m_ico->Stop(status);
        return;
    }
    case kScopeInterface:
        if (IsSubordinate()) return;
        if (!m_ico) {
            SetStreamInternalError(status, __LINE__);
            return;
        }
        m_ico->StopInterface(status);
        return;
    default: {  // the session only, as any other scope
        iMessageTransport* transport = RequireTransport(status, __LINE__);
        if (!transport) return;
        if (transport->IsStarted()) transport->Stop(*status, static_cast<uint8_t>(kTransportStartSession), 0);
        // LIN input is flushed even if the transport was not running, and also after a failed
        // stop.
        if (GetProtocol() == kStreamProtocolLin && IsInputMode(GetMode())) transport->Flush(*status);
        return;
    }
    }
}

void cStreamSession::Flush(cEnsStatus* status) {
    if (status->IsFatal()) return;
    // Commits a stopped session first, so the flush acts on a configured transport.
    CommitIfStopped(status);
    if (status->IsFatal()) return;
    if (iMessageTransport* transport = RequireTransport(status, __LINE__)) transport->Flush(*status);
}

// The second and third arguments are ignored. Transmit completion is waited for on the transport,
// interface events on the interface object, and an unknown condition is an error rather than an
// endless wait.
void cStreamSession::Wait(uint32_t condition, uint32_t, uint32_t*, cEnsStatus* status, double timeout) {
    if (status->IsFatal()) return;
    const cTimeout limit(timeout);
    switch (condition) {
    case kWaitTransmitComplete:
        if (iMessageTransport* transport = RequireTransport(status, __LINE__))
            transport->WaitForTransmitComplete(limit, *status);
        return;
    case kWaitIntfCommunicating:
    case kWaitIntfRemoteWakeup:
    case kWaitIntfAny:
        if (!m_ico) {
            SetStreamInternalError(status, __LINE__);
            return;
        }
        m_ico->WaitForEvent(condition, limit, status);
        return;
    default:
        SetStreamError(status, __LINE__, kelvornErrUnknownWaitCondition);
    }
}

void cStreamSession::Abort(cEnsStatus* status) {
    {
        // The inner block releases the port before the base's Abort runs, so that call is made
        // without this transaction held.
        PortTransaction transaction(m_devicePort.get());
        if (m_transport) {
            // With its own status the transport is aborted even when the caller's status is
            // already fatal; the outcome is merged afterwards.
            cEnsStatus own;
            m_transport->Abort(own);
            status->Merge(own);
        }
    }
    cSession::Abort(status);
}

bool cStreamSession::AreFramesRunning(cEnsStatus*) { return m_transport && m_transport->IsStarted(); }

// ---- queue and payload

uint32_t cStreamSession::GetPayloadLengthMax(cEnsStatus*) {
    // J1939 sessions answer with this constant and do not consult the interface facts, whose
    // fallback for CAN is only 8 or 64 bytes.
    if (IsJ1939()) return kJ1939StreamPayload;
    return GetInterfaceFacts().maxPayloadLength;
}

// The result is in bytes, not frames: the FlexRay default of 120000 elements of 4 bytes gives
// 480000.
uint32_t cStreamSession::GetQueueSize(cEnsStatus*) { return m_geometry.elementSize * m_geometry.elementCount; }

void cStreamSession::SetQueueSize(uint32_t bytes, cEnsStatus* status) {
    if (status->IsFatal()) return;
    iMessageTransport* transport = RequireTransport(status, __LINE__);
    if (!transport) return;
    if (transport->IsCommitted(*status)) {
        // If the query itself failed, its error is kept rather than replaced by the resize error.
        if (status->IsNonFatal()) SetStreamError(status, __LINE__, kelvornErrQueueResizeCommitted);
        return;
    }
    const uint32_t count = ResizedElementCount(bytes, m_geometry.elementSize);
    transport->SetQueueSize(m_geometry.elementSize, count, *status);
    // Updated only once the transport has accepted the size, so GetQueueSize keeps reporting the
    // old value after a failure. A FlexRay request for 100 bytes is raised to 1536 and stores 384
    // elements.
    if (status->IsNonFatal()) m_geometry.elementCount = count;
}

// ---- data path

void cStreamSession::StreamRead(void* buffer, uint32_t size, uint32_t frames, uint32_t* bytes, cEnsStatus* status,
                                double timeout) {
    if (status->IsFatal()) return;
    StartOnDemand(status);
    if (status->IsFatal()) return;
    // Checked separately because StartOnDemand can return without an error and still leave the
    // session stopped.
    if (!m_transport || !m_transport->IsStarted()) {
        // Same code as the J1939 "not running" status: the session does not run.
        SetStreamError(status, __LINE__, kelvornErrNotRunning);
        return;
    }
    uint32_t read = 0;
    const cTimeout limit(timeout);
    // The transport takes a signed limit, where -1 means none. A request for 5 stays 5, while
    // 0x80000000 would not fit and becomes -1.
    const int32_t maxFrames = frames == kAllFrames || frames > 0x7FFFFFFFu ? -1 : static_cast<int32_t>(frames);
    // A null buffer is passed with size 0, whatever size the caller gave.
    m_transport->ReadFrames(static_cast<uint8_t*>(buffer), buffer ? size : 0, maxFrames, limit, &read, *status);
    // Set even if the read ended with an error, so the caller learns how much arrived. The early
    // returns above leave it unchanged.
    if (bytes) *bytes = read;
}

void cStreamSession::StreamWrite(const void* buffer, uint32_t size, cEnsStatus* status, double timeout) {
    if (status->IsFatal()) return;
    if (!buffer) {
        // A null buffer of size 0 succeeds without committing or starting anything.
        if (size != 0) SetStreamError(status, __LINE__, kelvornErrBadArgument);
        return;
    }
    // Both checks come before the commit and the write, so a refused buffer leaves the session as
    // it was and none of its frames are queued.
    if (const int32_t refused = CheckFramesForPort(buffer, size)) {
        SetStreamError(status, __LINE__, refused);
        return;
    }
    if (GetProtocol() == kStreamProtocolFlexRay) {
        const int32_t refused = CheckFlexRayStreamFrames(static_cast<const uint8_t*>(buffer), size,
                                                         FlexRaySlotLimitsOf(m_ico.get()));
        if (refused != 0) {
            SetStreamError(status, __LINE__, refused);
            return;
        }
    }
    CommitIfStopped(status);
    if (status->IsFatal()) return;
    iMessageTransport* transport = RequireTransport(status, __LINE__);
    if (!transport) return;
    const cTimeout limit(timeout);
    transport->WriteFrames(static_cast<const uint8_t*>(buffer), size, limit, *status);
    if (status->IsFatal()) return;
    // Starting comes after the write, so that a session started on demand already has its first
    // frames. A failed write returns earlier and starts nothing.
    StartOnDemand(status);
}

}  // namespace kelvrnpi
