// Frame object of a CAN or CAN FD frame.
#include "plugin/frames/cMessageCan.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "kelvornStatus.h"
#include "plugin/dbhelper/cDatabaseHelper.h"
#include "plugin/frames/CanFrameLayout.h"
#include "plugin/frames/FrameStatusCodes.h"
#include "plugin/frames/FramesIds.h"
#include "plugin/frames/OpenTransport.h"
#include "plugin/hwaccess/PlugInStatus.h"
#include "plugin/hwaccess/cTimeout.h"
#include "plugin/session/cSession.h"
#include "plugin/transport/DataObjectChoice.h"
#include "plugin/transport/ZovuraMessageTransport.h"

namespace kelvrnpi {
namespace {

constexpr uint8_t kStopNormal = 3;
constexpr uint32_t kRemoteTimedFlag = 0xC0000000u;
constexpr uint32_t kCyclicFlag = 0x80000000u;
constexpr uint32_t kCompanionWord1 = 1;
constexpr double kCompanionWriteSeconds = 1.0;
constexpr uint32_t kCanProtocol = 0;

// Period in microseconds rounded to a multiple of 500.
uint32_t CompanionPeriodMicroseconds(double seconds) {
    // std::round takes the nearest step: 0.0101 s is 10100 microseconds or 20.2 steps, which
    // becomes 20 steps and 10000. A NaN, a negative period or one below half a step fails the test
    // that follows and gives 0.
    const double steps = std::round(seconds * 1e6 / 500.0);
    if (!(steps > 0.0)) return 0;
    // Saturates before the cast and the multiplication, whose 32-bit result would not fit: 5000 s
    // is 10,000,000 steps, or 5e9 microseconds.
    if (steps * 500.0 >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(steps) * 500u;
}

}  // namespace

// Failures go into the status, so the caller gets a constructed object either way and must check
// the status before using it. The mutex is tested first because Bind, Unbind, Stop, Abort and the
// destructor all lock it.
cMessageCan::cMessageCan(bool createdForSignals, std::shared_ptr<cDatabaseHelper> helper, uint32_t frame,
                         int64_t multiplexerValue, cEnsStatus* status)
    : cMessage(std::move(helper), frame, multiplexerValue), m_createdForSignals(createdForSignals) {
    m_fileId = kFileIdMessageCan;
    if (status->IsFatal()) return;
    if (!m_mutex.IsValid()) {
        status->SetSystemError(kPluginSessionComponent, kFileIdMessageCan, __LINE__, kErrMutexCreate);
        return;
    }
    try {
        const tFrameRecord raw = ReadFrameRecord(kCanProtocol);
        const tFrameRecordFields fields = ParseFrameRecord(reinterpret_cast<const uint8_t*>(&raw));
        if (!IsCanPayloadLengthAllowed(fields.canIoMode, fields.applicationProtocol, fields.payloadLength)) {
            SetError(status, __LINE__, kelvornErrPayloadLength);
            return;
        }
        const uint32_t isoMode = m_helper->GetClusterCanFdIsoMode(fields.clusterRef);
        // The layout is worked out before any member is loaded, so a refused frame leaves
        // identifier, timing and period at their initial values.
        const tFrameLayout layout = MakeCanFrameLayout(fields, isoMode, *status);
        if (status->IsFatal()) return;
        // Has to precede the image writes below: it fills m_image and supplies the m_identifier
        // and m_payloadLength that go into the remote request.
        LoadFrameRecord(fields);
        m_timing = layout.timing;
        m_timingType = fields.canTimingType;
        m_cyclic = layout.timing.cyclic;
        m_period = layout.periodSeconds;
        m_typeCandidate = layout.typeCandidate;
        m_image[kRawOffType] = layout.header.type;
        m_companionImage[kRawOffType] = kFrameTypeCanRemote;
        std::memcpy(m_companionImage + kRawOffIdentifier, &m_identifier, sizeof m_identifier);
        // A remote request carries no payload bytes; the length byte of a
        // classic frame tells the requested length.
        SetRawPayloadLength(m_companionImage, m_payloadLength <= kMaxClassicCanPayload ? m_payloadLength : 0);
        CheckPayloadWindows(status);
        if (status->IsFatal()) return;
        // Taken last, so a frame that fails one of the checks above does not hold the database
        // lock.
        LockDatabaseObject();
    } catch (...) {
        CatchIntoStatus(status, kPluginSessionComponent, kFileIdMessageCan, __LINE__);
    }
}

// The transports go while the mutex is held; the guard releases it at the end of the body, before
// m_mutex itself is destroyed.
cMessageCan::~cMessageCan() {
    std::lock_guard<tPiRecursiveMutex> lock(m_mutex);
    ReleaseTransports();
}

void cMessageCan::ReleaseTransports() {
    m_companion.reset();
    m_transport.reset();
    m_bound = false;
}

// A call on an already bound object does nothing. If a step fails or throws, both transports are
// dropped, so the object never stays half bound and a later Bind starts afresh.
void cMessageCan::Bind(const tDataObjectContext& context, cEnsStatus* status) {
    std::lock_guard<tPiRecursiveMutex> lock(m_mutex);
    if (status->IsFatal() || m_bound) return;
    try {
        BindLocked(context, status);
    } catch (...) {
        CatchIntoStatus(status, kPluginSessionComponent, kFileIdMessageCan, __LINE__);
    }
    if (status->IsFatal())
        ReleaseTransports();
    else
        m_bound = true;
}

// Expects m_mutex to be held and leaves cleanup after a failure to Bind.
void cMessageCan::BindLocked(const tDataObjectContext& context, cEnsStatus* status) {
    const bool output = context.output;
    tTransportRequest request;
    request.streamKind = kStreamCan;
    request.role = kRolePerFrame;
    request.timingValue = m_timingType;
    request.payloadLength = m_payloadLength;
    if (output) {
        const auto words = CanOutputAddress(m_identifier, m_timing, m_typeCandidate);
        request.address = MakeAddress(words.data(), static_cast<uint32_t>(words.size()));
    } else {
        // The multiplexer filter enters the address only for single-point signal input; in the
        // other modes CanInputAddress is told not to apply it.
        const bool filterApplies = context.mode == kModeSignalInSinglePoint;
        const auto words = CanInputAddress(m_identifier, filterApplies, m_multiplexerFilter, context.j1939,
                                           m_multiplexerValue, m_createdForSignals);
        request.address = MakeAddress(words.data(), static_cast<uint32_t>(words.size()));
    }
    if (context.j1939) {
        // Inputs and multi-packet outputs go through the port's J1939 stack.
        request.j1939Protocol = !output || m_payloadLength > kMaxClassicCanPayload || m_j1939TransportProtocol;
        request.j1939 = true;
    }
    // The data object type is read from the request after this call, since nothing here sets it
    // beforehand. The queue geometry and the companion both depend on it.
    m_transport = OpenTransport(context, request);
    m_dataObjectType = request.dataObjectType;
    // A single-point object holds one element and a queue type gets the default length; for other
    // types the current m_queueLength is kept.
    uint32_t queueLength = m_queueLength;
    if (m_dataObjectType == kStreamTypeSinglePoint)
        queueLength = 1;
    else if (IsQueueType(m_dataObjectType))
        queueLength = GetDefaultQueueLength();
    ApplyQueueGeometry(queueLength, status);
    WriteCommonProperties(output, status);
    if (status->IsFatal()) return;
    // An output hands its period to the transport as a double in seconds. A remote-timed input
    // instead needs a second transport to send the requests, and that one takes whole
    // microseconds.
    if (output) {
        const double period = m_period;
        m_transport->SetProperty(kSubPropCanTxTime, sizeof period, &period, *status);
    } else if (m_timing.remote) {
        OpenCompanion(context);
        const uint32_t length = m_payloadLength;
        m_companion->SetProperty(kDobPropPayloadLength, sizeof length, &length, *status);
        const uint32_t period = CompanionPeriodMicroseconds(m_period);
        m_companion->SetProperty(kDobPropTransmitTime, sizeof period, &period, *status);
    }
}

// The top bit of the first address word marks a cyclic request: identifier 0x123 gives 0x80000123
// when cyclic and 0x123 otherwise. The main transport must be open already, because its data
// object type is passed on here.
void cMessageCan::OpenCompanion(const tDataObjectContext& context) {
    const uint32_t words[2] = {m_identifier | (m_cyclic ? kCyclicFlag : 0u), kCompanionWord1};
    tTransportRequest request;
    request.streamKind = kStreamCan;
    request.address = MakeAddress(words, 2);
    request.role = kRoleCompanion;
    request.dataObjectType = m_dataObjectType;
    request.timingValue = m_timingType;
    request.payloadLength = m_payloadLength;
    request.j1939 = context.j1939;
    request.j1939Protocol = context.j1939;
    m_companion = OpenTransport(context, request);
    m_companionQueueLength = request.dataObjectType == kStreamTypeSinglePoint ? 1 : GetDefaultQueueLength();
}

// The stop reports into its own status, so an error the caller already carries does not reach it;
// the result is merged afterwards. The transports are released even when the stop throws, and
// clearing m_bound lets Bind run again.
void cMessageCan::Unbind(cEnsStatus* status) {
    std::lock_guard<tPiRecursiveMutex> lock(m_mutex);
    try {
        if (m_transport) {
            cEnsStatus own;
            m_transport->Stop(own, kStopNormal, 0);
            status->Merge(own);
        }
    } catch (...) {
        CatchIntoStatus(status, kPluginSessionComponent, kFileIdMessageCan, __LINE__);
    }
    ReleaseTransports();
}

// Holds the mutex across the base-class stop so that it cannot overlap Bind, Unbind or Abort on
// another thread.
void cMessageCan::Stop(uint32_t scope, cEnsStatus* status) {
    std::lock_guard<tPiRecursiveMutex> lock(m_mutex);
    cMessage::Stop(scope, status);
}

// The companion is aborted only if the status is still non-fatal after the main transport's abort.
void cMessageCan::Abort(cEnsStatus* status) {
    std::lock_guard<tPiRecursiveMutex> lock(m_mutex);
    cMessage::Abort(status);
    if (m_companion && status->IsNonFatal()) {
        try {
            m_companion->Abort(*status);
        } catch (...) {
            CatchIntoStatus(status, kPluginSessionComponent, kFileIdMessageCan, __LINE__);
        }
    }
}

// Ignores the I/O mode argument and uses the m_canIoMode read from the database. Only m_image
// changes; the companion image keeps its remote type.
void cMessageCan::SetTypeCode(uint32_t isoMode, uint32_t, cEnsStatus* status) {
    if (status->IsFatal()) return;
    m_image[kRawOffType] = CanTypeCode(m_canIoMode, isoMode, m_applicationProtocol);
}

// The queue size is set before the commit. The status is tested again after IsCommitted because
// that query can itself fail, and its answer would then mean nothing.
void cMessageCan::CommitCompanion(cEnsStatus* status) {
    if (!m_companion || status->IsFatal()) return;
    m_companion->SetQueueSize(m_elementSize, m_companionQueueLength, *status);
    if (status->IsNonFatal() && !m_companion->IsCommitted(*status) && status->IsNonFatal())
        m_companion->Commit(*status);
}

// A cyclic companion gets its request image before the start, so there is a frame to repeat from
// the first period. Otherwise nothing is written here and RequestRemote supplies each request.
// Exceptions pass to the caller.
void cMessageCan::StartCompanion(cEnsStatus* status) {
    if (!m_companion || status->IsFatal()) return;
    if (m_cyclic)
        m_companion->WriteFrames(m_companionImage, sizeof m_companionImage, cTimeout(kCompanionWriteSeconds), *status);
    m_companion->Start(*status, kStopNormal, 0);
}

void cMessageCan::StopCompanion(cEnsStatus* status) {
    if (!m_companion || status->IsFatal()) return;
    m_companion->Stop(*status, kStopNormal, 0);
}

// False means that no request on demand applies: there is no companion, or it already sends
// cyclically. True means the call was handled here, even if it failed, so the caller must look at
// the status for the outcome.
bool cMessageCan::RequestRemote(cEnsStatus* status) {
    if (!m_companion || m_cyclic) return false;
    if (status->IsFatal()) return true;
    try {
        // Checking for space first reports a full queue at once instead of waiting out the
        // one-second write time-out.
        if (m_companion->HasSpace(sizeof m_companionImage, *status))
            m_companion->WriteFrames(m_companionImage, sizeof m_companionImage, cTimeout(kCompanionWriteSeconds),
                                     *status);
        else
            SetError(status, __LINE__, kelvornErrQueueNoRoom);
    } catch (...) {
        CatchIntoStatus(status, kPluginSessionComponent, kFileIdMessageCan, __LINE__);
    }
    return true;
}

}  // namespace kelvrnpi
