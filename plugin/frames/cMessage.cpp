// Frame object: the operations shared by every frame and PDU class.
#include "plugin/frames/cMessage.h"

#include <cmath>
#include <cstring>

#include "kelvornStatus.h"
#include "plugin/dbhelper/cDatabaseHelper.h"
#include "plugin/frames/FramesIds.h"
#include "plugin/frames/IcoQueries.h"
#include "plugin/frames/PayloadWindows.h"
#include "plugin/frames/tFrameRecordFields.h"
#include "plugin/hwaccess/PlugInStatus.h"
#include "plugin/hwaccess/cTimeout.h"
#include "plugin/session/cSession.h"
#include "plugin/transport/iMessageTransport.h"

namespace kelvrnpi {
namespace {

constexpr double kWriteImageSeconds = 1.0;
constexpr uint8_t kStartNormal = 3;
constexpr uint8_t kStartSessionOnly = 2;
constexpr uint32_t kVariableQueueType = 9;
constexpr uint32_t kQueueWordSize = 4;

uint8_t StartCode(uint32_t scope) { return scope == kScopeSession ? kStartSessionOnly : kStartNormal; }

void PutU32(void* value, uint32_t word) { std::memcpy(value, &word, sizeof word); }

}  // namespace

cMessage::cMessage(std::shared_ptr<cDatabaseHelper> helper, uint32_t ref, int64_t multiplexerValue)
    : m_helper(std::move(helper)), m_ref(ref), m_multiplexerValue(multiplexerValue), m_fileId(kFileIdMessage) {}

cMessage::~cMessage() = default;

void cMessage::SetError(cEnsStatus* status, uint32_t line, int32_t code) const {
    status->SetError(kPluginSessionComponent, m_fileId, line, code);
}

void cMessage::SetInternalError(cEnsStatus* status, uint32_t line) const {
    status->SetInternalError(kPluginSessionComponent, m_fileId, line);
}

// Gate for work on the transport. An earlier fatal error is left as it is and just answers false;
// a missing transport, as after Unbind, becomes an internal error at the caller's file and line.
bool cMessage::NeedTransport(cEnsStatus* status, uint32_t fileId, uint32_t line) const {
    if (status->IsFatal()) return false;
    if (m_transport) return true;
    status->SetInternalError(kPluginSessionComponent, fileId, line);
    return false;
}

// Runs one step on the transport and turns whatever it throws into the status, so callers see no
// exception. Without a transport, after an earlier fatal error or after a throw the result is a
// value-initialized one: 0 or false. Such an answer means something only when the status is not
// fatal.
template <typename Step>
auto cMessage::RunOnTransport(cEnsStatus* status, Step&& step) {
    using Result = decltype(step());
    if (!NeedTransport(status, m_fileId, __LINE__)) return Result();
    try {
        return step();
    } catch (...) {
        CatchIntoStatus(status, kPluginSessionComponent, m_fileId, __LINE__);
        return Result();
    }
}

// ---- construction helpers

tFrameRecord cMessage::ReadFrameRecord(uint32_t protocol) {
    try {
        return m_helper->GetFrameRecord(m_ref, protocol);
    } catch (const nZOVURA000::cExceptionBase& e) {
        // Only an undefined database value means that the frame does not exist. Other database
        // errors pass on unchanged, so their own code stays visible.
        if (e.GetStatus().GetCode() == kelvornErrDbValueUndefined)
            throw nZOVURA000::cExceptionBase(kPluginSessionComponent, m_fileId, __LINE__, kelvornErrFrameNotFound);
        throw;
    }
}

// Fills the object from its database record. The identifier has to be set before SetPayloadLayout,
// which copies it into the raw image, and the layout comes before the default payload is placed in
// that image.
void cMessage::LoadFrameRecord(const tFrameRecordFields& record) {
    m_clusterRef = record.clusterRef;
    m_identifier = record.identifier | (record.extendedId ? kExtendedIdFlag : 0u);
    m_applicationProtocol = record.applicationProtocol;
    m_j1939TransportProtocol = record.j1939TransportProtocol;
    m_canIoMode = record.canIoMode;
    SetPayloadLayout(record.payloadLength);
    const std::vector<uint8_t> payload = m_helper->GetFrameDefaultPayload(m_ref);
    // A default payload that exceeds the buffer is dropped as a whole rather than cut, and the
    // object then counts as having no default.
    if (payload.size() <= kDefaultPayloadCapacity) {
        m_defaultLength = static_cast<uint32_t>(payload.size());
        if (!payload.empty()) std::memcpy(m_defaultPayload, payload.data(), payload.size());
    } else {
        m_defaultLength = 0;
    }
    // The default buffer and the image payload have separate capacities, so the copy is limited to
    // the smaller of the stored length and the image's room.
    const uint32_t copied = m_defaultLength < kImagePayloadCapacity ? m_defaultLength : kImagePayloadCapacity;
    std::memcpy(GetPayload(), m_defaultPayload, copied);
}

// Derives the element size from the payload length and writes identifier and length into the image
// header. A later change of m_identifier does not reach the image by itself; this has to run
// again.
void cMessage::SetPayloadLayout(uint32_t payloadLength) {
    m_payloadLength = payloadLength;
    m_elementSize = RawFrameSize(payloadLength);
    m_imageSize = m_elementSize;
    std::memcpy(m_image + kRawOffIdentifier, &m_identifier, sizeof m_identifier);
    SetRawPayloadLength(m_image, payloadLength);
}

// Refuses database layouts that would reach outside the payload and stops at the first one found.
// It needs m_payloadLength, so the layout must be set before. Frames that carry PDUs also have
// each PDU's placement checked.
void cMessage::CheckPayloadWindows(cEnsStatus* status, bool withPduPlacements) {
    if (status->IsFatal()) return;
    for (uint32_t signal : GetSignalRefs()) {
        const tSignalRecord record = m_helper->GetSignalRecord(signal);
        if (!IsSignalWindowInsidePayload(record.startBit, record.numBits, record.byteOrder, m_payloadLength)) {
            SetError(status, __LINE__, kelvornErrDbSignalOutsidePayload);
            return;
        }
    }
    if (!withPduPlacements) return;
    const auto pdus = m_helper->GetFramePduRefs(m_ref);
    const auto starts = m_helper->GetFramePduStartBits(m_ref);
    // The two lists are read by the same index below, so a shorter list of start bits would be
    // read past its end.
    if (starts.size() != pdus.size()) {
        SetInternalError(status, __LINE__);
        return;
    }
    for (size_t i = 0; i < pdus.size(); ++i) {
        if (!IsPduWindowInsideFrame(starts[i], m_helper->GetPduPayloadLength(pdus[i]), m_payloadLength)) {
            SetError(status, __LINE__, kelvornErrDbSignalOutsidePayload);
            return;
        }
    }
}

void cMessage::LockDatabaseObject() { m_lock = MakeObjectLock(m_helper, m_ref); }

std::vector<uint32_t> cMessage::GetSignalRefs() { return m_helper->GetFrameSignalRefs(m_ref); }

// Sets the queue size in the unit the data object type expects. The variable type counts 4-byte
// words: 10 frames of 24 bytes are 240 bytes, or 60 words. Other types take the element size and
// the number of frames. The transport is used unchecked, so callers must have made sure of it.
void cMessage::ApplyQueueGeometry(uint32_t queueLength, cEnsStatus* status) {
    m_queueLength = queueLength;
    if (m_dataObjectType == kVariableQueueType)
        m_transport->SetQueueSize(kQueueWordSize, (m_queueLength * m_elementSize) / kQueueWordSize, *status);
    else
        m_transport->SetQueueSize(m_elementSize, m_queueLength, *status);
}

void cMessage::WriteCommonProperties(bool output, cEnsStatus* status) {
    const uint32_t length = m_payloadLength;
    m_transport->SetProperty(kDobPropPayloadLength, sizeof length, &length, *status);
    // The default payload is written only for output and only when there is one; a length of 0
    // means none was loaded.
    if (output && m_defaultLength != 0)
        m_transport->SetProperty(kDobPropDefaultPayload, m_defaultLength, m_defaultPayload, *status);
}

// ---- iSessionMessage

void cMessage::Unbind(cEnsStatus* status) {
    try {
        if (m_transport) {
            // Stop gets a status of its own, so an error the caller already holds does not reach
            // it. The outcome is merged afterwards.
            cEnsStatus own;
            m_transport->Stop(own, kStartNormal, 0);
            status->Merge(own);
        }
        m_transport.reset();
    } catch (...) {
        // The transport is released even when stopping throws, so the object ends up unbound on
        // both paths.
        m_transport.reset();
        CatchIntoStatus(status, kPluginSessionComponent, m_fileId, __LINE__);
    }
}

void cMessage::SetupTransport(cEnsStatus*) {}

void cMessage::Commit(cEnsStatus* status) {
    RunOnTransport(status, [&] {
        // An already committed transport is not committed again, so repeated calls are harmless to
        // it. The companion hook runs in either case and receives the same status, which an
        // override has to check for itself.
        if (!m_transport->IsCommitted(*status) && status->IsNonFatal()) m_transport->Commit(*status);
        CommitCompanion(status);
    });
}

// Starts the transport first and the companion after it. Stop goes the other way round, so the
// companion runs only while the transport has been started.
void cMessage::Start(uint32_t scope, cEnsStatus* status) {
    RunOnTransport(status, [&] {
        m_transport->Start(*status, StartCode(scope), 0);
        StartCompanion(status);
    });
}

void cMessage::Stop(uint32_t scope, cEnsStatus* status) {
    RunOnTransport(status, [&] {
        StopCompanion(status);
        m_transport->Stop(*status, StartCode(scope), 0);
    });
}

bool cMessage::IsStarted() const { return m_transport && m_transport->IsStarted(); }

bool cMessage::IsTransportRunning(cEnsStatus* status) {
    return RunOnTransport(status, [&]() -> bool { return m_transport->IsRunning(*status); });
}

void cMessage::FlushTransport(cEnsStatus* status) {
    RunOnTransport(status, [&] { m_transport->Flush(*status); });
}

void cMessage::WaitTransport(const cTimeout& timeout, cEnsStatus* status) {
    RunOnTransport(status, [&] { m_transport->WaitForTransmitComplete(timeout, *status); });
}

void cMessage::Abort(cEnsStatus* status) {
    RunOnTransport(status, [&] { m_transport->Abort(*status); });
}

bool cMessage::RequestRemote(cEnsStatus*) { return false; }

void cMessage::ReadTransportJ1939State(uint32_t size, void* value, int32_t* fault, cEnsStatus* status) {
    // Unlike the calls through RunOnTransport, a missing transport is no error here: value and
    // fault are simply left untouched.
    if (status->IsFatal() || !m_transport) return;
    try {
        m_transport->GetCommState(size, value, fault);
    } catch (...) {
        CatchIntoStatus(status, kPluginSessionComponent, m_fileId, __LINE__);
    }
}

void cMessage::GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!size) {
        SetError(status, __LINE__, kelvornErrNullPointer);
        return;
    }
    // Answered without the transport, so this size is available while the object is unbound.
    if (id == kMsgPropQueueSize) {
        *size = 4;
        return;
    }
    RunOnTransport(status, [&] { m_transport->GetPropertySize(id, size, *status); });
}

void cMessage::GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) {
    if (status->IsFatal()) return;
    // These four properties are answered by the frame object as 32-bit words; other ids go to the
    // transport. A larger buffer is accepted, but only its first 4 bytes are written.
    const bool own = id == kMsgPropQueueSize || id == kMsgPropFirstSignalBits || id == kMsgPropPayloadLength ||
                     id == kMsgPropNewData;
    if (own) {
        if (size < 4) {
            SetError(status, __LINE__, kelvornErrBufferTooSmall);
            return;
        }
        if (!value) {
            SetError(status, __LINE__, kelvornErrNullPointer);
            return;
        }
        switch (id) {
        // The queue size is given in bytes, the unit SetProperty takes: 10 frames of 24 bytes read
        // back as 240.
        case kMsgPropQueueSize: PutU32(value, m_elementSize * m_queueLength); return;
        case kMsgPropFirstSignalBits: PutU32(value, m_signals.empty() ? 0u : m_signals.front()->GetNumBits()); return;
        case kMsgPropPayloadLength: PutU32(value, m_payloadLength); return;
        default: {
            const bool fresh = IsNewDataAvailable(status);
            // The new-data query needs the transport and can fail, in which case the caller's
            // buffer stays unwritten.
            if (status->IsNonFatal()) PutU32(value, fresh ? 1u : 0u);
            return;
        }
        }
    }
    RunOnTransport(status, [&] { m_transport->GetProperty(id, size, value, *status); });
}

void cMessage::SetProperty(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (id == kMsgPropQueueSize) {
        if (size < 4) {
            SetError(status, __LINE__, kelvornErrBufferTooSmall);
            return;
        }
        if (!value) {
            SetError(status, __LINE__, kelvornErrNullPointer);
            return;
        }
        uint32_t bytes = 0;
        // Copied bytewise because the caller's pointer need not be aligned for a 32-bit read.
        std::memcpy(&bytes, value, sizeof bytes);
        ResizeQueue(bytes, status);
        return;
    }
    RunOnTransport(status, [&] { m_transport->SetProperty(id, size, value, *status); });
}

// Changes the queue size, given in bytes, which is possible only until the transport is committed.
// The length is worked out from the element size, so the payload layout must be known.
void cMessage::ResizeQueue(uint32_t bytes, cEnsStatus* status) {
    RunOnTransport(status, [&] {
        const bool committed = m_transport->IsCommitted(*status);
        if (status->IsFatal()) return;
        if (committed) {
            SetError(status, __LINE__, kelvornErrQueueResizeCommitted);
            return;
        }
        // For the single-point type the request is accepted without effect and without an error.
        if (m_dataObjectType == kSinglePointType) return;
        ApplyQueueGeometry(ResizedQueueLength(bytes, m_elementSize, m_dataObjectType), status);
    });
}

uint32_t cMessage::GetPayloadLength(bool) const { return m_payloadLength; }

void cMessage::SetTypeCode(uint32_t, uint32_t, cEnsStatus*) {}

// ---- queue accessor

uint32_t cMessage::GetNumUnused(cEnsStatus* status) {
    return RunOnTransport(status, [&]() -> uint32_t { return m_transport->GetFreeCount(*status); });
}

uint64_t cMessage::GetPeriod100ns() const {
    const double ticks = m_period * 1e7;
    // Written as a negated comparison so that NaN also gives 0, along with zero and negative
    // periods. A period of 0.5 s gives 5000000 ticks.
    if (!(ticks > 0.0)) return 0;
    // The literal rounds to 2 to the power of 64 as a double. Values from there on do not fit, and
    // converting them would be undefined, so they are clamped.
    if (ticks >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<uint64_t>(ticks);
}

// Takes one frame from the queue into m_image without waiting, replacing what the image held. With
// nothing pending the image is not touched. A frame counts as whole once at least m_elementSize
// bytes have arrived.
tReadNewest cMessage::ReadNewest(cEnsStatus* status) {
    tReadNewest result;
    RunOnTransport(status, [&] {
        result.pending = m_transport->GetPendingCount(*status) != 0;
        if (!result.pending || status->IsFatal()) return;
        uint32_t bytes = 0;
        const cTimeout zero(0.0);
        m_transport->ReadFrames(m_image, kImageSize, 1, zero, &bytes, *status);
        result.wholeFrame = bytes >= m_elementSize;
    });
    return result;
}

void cMessage::WriteSignalsFromWaveform(uint64_t n, cEnsStatus* status) {
    // Signals are written in list order, so a mode signal, which AttachSignal puts in front, comes
    // before the others. An error stops the loop with the earlier signals already written.
    for (iMessageSignal* signal : m_signals) {
        if (status->IsFatal()) return;
        signal->WriteWaveformSample(n, status);
    }
}

void cMessage::WriteImage(cEnsStatus* status) {
    if (!CheckCarried(status)) return;
    RunOnTransport(status, [&] {
        const cTimeout timeout(kWriteImageSeconds);
        m_transport->WriteFrames(m_image, m_imageSize, timeout, *status);
    });
}

// Writes sample n of each signal and tells whether all of them have run out. One exhausted signal
// does not end the loop, as longer ones still have samples. True also results from an empty list
// or a status that was fatal on entry, so the status must be checked too.
bool cMessage::WriteSignalsFromXY(uint32_t n, cEnsStatus* status) {
    bool allExhausted = true;
    for (iMessageSignal* signal : m_signals) {
        if (status->IsFatal()) break;
        if (!signal->WriteXYSample(n, status)) allExhausted = false;
    }
    return allExhausted;
}

uint32_t cMessage::GetMaxXYCount() const {
    uint32_t largest = 0;
    for (const iMessageSignal* signal : m_signals)
        if (signal->GetXYCount() > largest) largest = signal->GetXYCount();
    return largest;
}

bool cMessage::HasRoomFor(uint32_t n, cEnsStatus* status) {
    return RunOnTransport(status, [&]() -> bool {
        // Multiplied in 64 bits: 200000000 frames of 24 bytes are 4800000000 bytes, which would
        // wrap to 505032704 in 32 bits and could seem to fit. A size beyond 32 bits means no room,
        // not an error.
        const uint64_t bytes = uint64_t{n} * m_elementSize;
        if (bytes > UINT32_MAX) return false;
        return m_transport->HasSpace(static_cast<uint32_t>(bytes), *status);
    });
}

// ---- frame data path

void cMessage::Write(const uint8_t* buffer, uint32_t size, const cTimeout& timeout, cEnsStatus* status) {
    if (!CheckCarried(status)) return;
    RunOnTransport(status, [&] { m_transport->WriteFrames(buffer, size, timeout, *status); });
}

// Guards both write paths, Write and WriteImage. An object flagged as carried by no cycle is
// refused with a bad-argument error before anything reaches the transport.
bool cMessage::CheckCarried(cEnsStatus* status) const {
    if (status->IsFatal()) return false;
    if (m_noCycleCarries) SetError(status, __LINE__, kelvornErrBadArgument);
    return !m_noCycleCarries;
}

bool cMessage::IsNewDataAvailable(cEnsStatus* status) {
    return RunOnTransport(status, [&]() -> bool { return m_transport->HasData(); });
}

void cMessage::Read(uint8_t* buffer, uint32_t size, uint32_t frames, const cTimeout& timeout, uint32_t* bytes,
                    cEnsStatus* status) {
    // Cleared before any check, so the early returns leave a count of 0 instead of an old value.
    if (bytes) *bytes = 0;
    if (!NeedTransport(status, m_fileId, __LINE__)) return;
    // A null buffer is accepted only together with size 0; the byte count is required.
    if (!bytes || (!buffer && size != 0)) {
        SetError(status, __LINE__, kelvornErrNullPointer);
        return;
    }
    try {
        // The transport takes a signed count, so kAllFrames and values above INT32_MAX are both
        // passed as -1.
        const int32_t count = frames == kAllFrames || frames > INT32_MAX ? -1 : static_cast<int32_t>(frames);
        m_transport->ReadFrames(buffer, size, count, timeout, bytes, *status);
    } catch (...) {
        CatchIntoStatus(status, kPluginSessionComponent, m_fileId, __LINE__);
    }
}

uint32_t cMessage::GetNumPending(cEnsStatus* status) {
    return RunOnTransport(status, [&]() -> uint32_t { return m_transport->GetPendingCount(*status); });
}

bool cMessage::IsCommitted(cEnsStatus* status) {
    return RunOnTransport(status, [&]() -> bool { return m_transport->IsCommitted(*status); });
}

uint32_t cMessage::GetDefaultQueueLength() const { return DefaultQueueLength(m_period); }

// The identifier includes the extended flag, so a standard and an extended frame with the same
// number get different keys.
uint32_t cMessage::GetKey(uint32_t) const { return m_identifier; }

bool cMessage::GetCycleInfo(tCycleInfo*) const { return false; }

// Hooks for a derived class that runs something alongside the transport; without an override they
// do nothing.
void cMessage::CommitCompanion(cEnsStatus*) {}
void cMessage::StartCompanion(cEnsStatus*) {}
void cMessage::StopCompanion(cEnsStatus*) {}

// ---- sessions and signal model

const uint8_t* cMessage::GetPayloadAndTime(uint64_t* timestamp) const {
    // The time is copied out bytewise, but the returned payload pointer leads into the image
    // itself, so the next ReadOne or ReadNewest changes what it shows.
    if (timestamp) std::memcpy(timestamp, m_image + kRawOffTimestamp, sizeof *timestamp);
    return GetPayload();
}

// Keeps the bare pointer, so the signal must outlive its use here. A mode signal goes to the
// front, which also makes it the one that kMsgPropFirstSignalBits reports.
void cMessage::AttachSignal(iMessageSignal* signal) {
    if (!signal) return;
    if (signal->IsModeSignal())
        m_signals.insert(m_signals.begin(), signal);
    else
        m_signals.push_back(signal);
}

void cMessage::SetMultiplexerFilter(int32_t byteOrder, int32_t startBit, int32_t numBits) {
    // The first filter stays in force; later calls are ignored without an error.
    if (m_multiplexerFilter.set) return;
    m_multiplexerFilter.set = true;
    m_multiplexerFilter.byteOrder = byteOrder;
    m_multiplexerFilter.startBit = startBit;
    m_multiplexerFilter.numBits = numBits;
}

// Takes the image's current payload as the new default but keeps the default's length, so an
// object without a default payload still has none afterwards.
void cMessage::SetDefaultFromImage() {
    const uint32_t n = m_defaultLength < kImagePayloadCapacity ? m_defaultLength : kImagePayloadCapacity;
    std::memcpy(m_defaultPayload, GetPayload(), n);
}

void cMessage::ReadOne(cEnsStatus* status) {
    uint32_t bytes = 0;
    Read(m_image, kImageSize, 1, cTimeout(0.0), &bytes, status);
}

bool cMessage::CheckPayloadLength(uint32_t n, cEnsStatus* status) const {
    if (n <= m_payloadLength) return true;
    SetError(status, __LINE__, kelvornErrPayloadLength);
    return false;
}

void cMessage::UpdateLinPeriod(iSessionIco* ico) {
    uint32_t microseconds = 0;
    // The slot time comes in microseconds and the period is in seconds: 10000 becomes 0.01. The
    // period stays as it was when the object is not a LIN one.
    if (GetLinSlotTime(ico, m_identifier, &microseconds)) m_period = microseconds / 1e6;
}

void cMessage::AttachToTransport(const std::shared_ptr<qvJ1939::cECU>& ecu, uint8_t address, cEnsStatus* status) {
    RunOnTransport(status, [&] { m_transport->SetEcu(ecu, address, *status); });
}

bool cMessage::AcceptsJ1939Parameters() const { return m_transport && m_transport->IsProtocolTransport(); }

// ---- FlexRay links

void cMessage::AddLink(cMessage* object, uint32_t startBit, uint32_t updateBit) {
    // A frame object links to its PDUs and a PDU object to its frames. In both cases the start bit
    // is the PDU's position within the frame.
    m_links.push_back(tLink{object, startBit, updateBit});
}

// Copies each linked PDU's bytes out of this frame's image into the PDU's own image. Expects the
// frame to have been read into the image before.
void cMessage::UnpackToPdus() {
    const uint8_t* frame = GetPayload();
    for (const tLink& link : m_links) {
        cMessage* pdu = link.object;
        const uint32_t n = pdu->m_payloadLength;
        const uint32_t s = link.startBit;
        // Windows outside the frame are refused when the objects are made;
        // this guard keeps a damaged link from reading past the image.
        if (!IsPduWindowInsideFrame(s, n, m_payloadLength) || n > kImagePayloadCapacity) continue;
        uint8_t* out = pdu->GetPayload();
        const uint32_t b = s / 8;
        const uint32_t k = s % 8;
        if (k == 0) {
            std::memcpy(out, frame + b, n);
            continue;
        }
        for (uint32_t j = 0; j < n; ++j) {
            // Joins two neighbouring frame bytes and shifts the PDU byte down. With start bit 12,
            // b is 1 and k is 4: bytes A5 and 3C form 3CA5, and shifting by 4 leaves CA. The last
            // round reads frame[b + n], the extra byte the window check counts for unaligned PDUs.
            const uint32_t window = frame[b + j] | (uint32_t{frame[b + j + 1]} << 8);
            out[j] = static_cast<uint8_t>(window >> k);
        }
    }
}

// The reverse of UnpackToPdus: places this PDU's payload in the image of each linked frame. It
// only changes the images; sending the frames is a separate step.
void cMessage::PackIntoFrames() {
    const uint8_t* pdu = GetPayload();
    const uint32_t n = m_payloadLength;
    // An empty PDU has to stop here, because the unaligned path reads pdu[0] and pdu[n - 1].
    if (n == 0 || n > kImagePayloadCapacity) return;
    for (const tLink& link : m_links) {
        cMessage* frameObject = link.object;
        const uint32_t s = link.startBit;
        if (!IsPduWindowInsideFrame(s, n, frameObject->m_payloadLength)) continue;
        uint8_t* frame = frameObject->GetPayload();
        const uint32_t b = s / 8;
        const uint32_t k = s % 8;
        if (k == 0) {
            std::memcpy(frame + b, pdu, n);
            continue;
        }
        // Marks the bits below the PDU in its first byte, 0F for k = 4. They belong to whatever
        // lies before the PDU and must survive.
        const uint8_t lowMask = static_cast<uint8_t>((1u << k) - 1u);
        frame[b] = static_cast<uint8_t>((frame[b] & lowMask) | (pdu[0] << k));
        for (uint32_t i = b + 1; i < b + n; ++i) {
            const uint32_t j = i - b - 1;
            // For k = 4 and PDU bytes CA 53, the first frame byte gets A in its upper half, this
            // step gives 53CA shifted by 4, so 3C, and the last byte gets 5 in its lower half.
            const uint32_t window = pdu[j] | (uint32_t{pdu[j + 1]} << 8);
            frame[i] = static_cast<uint8_t>(window >> (8 - k));
        }
        // The PDU's top k bits spill into one more byte, whose upper bits are kept for the data
        // that follows.
        frame[b + n] = static_cast<uint8_t>((frame[b + n] & static_cast<uint8_t>(~lowMask)) | (pdu[n - 1] >> (8 - k)));
    }
}

}  // namespace kelvrnpi
