/*
 * Carries frames over one hardware data object, which it either receives or creates through the
 * port. Reads and writes arrive from the base class loops and end in ReadRecords and WriteChunk.
 * SetQueueSize must run before writes and counts, which rely on the entry size and count kept
 * here. Waiting for transmit complete queues a marker frame behind the pending frames and waits
 * for its event with the port unlocked. Flush, Abort and further waits meet that wait through
 * m_pendingWait, the marker count and the mutex with its condition variable.
 */
#include "plugin/transport/ZovuraMessageTransport.h"

#include <chrono>
#include <cstring>
#include <vector>

#include "plugin/frames/tRawFrame.h"
#include "plugin/hwaccess/cTimeout.h"
#include "plugin/transport/FoldException.h"
#include "plugin/transport/SecondsToMicroseconds.h"
#include "plugin/transport/TransportIds.h"

namespace kelvrnpi {
namespace {

constexpr uint32_t kPropertyFlag = 3;
constexpr uint32_t kTransactionArgument = 10240;
constexpr uint32_t kTransmitCompleteEvent = 0x8001;
// Raw value that GetProperty shows as -1.0 seconds and SetProperty writes for a negative start
// time offset.
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

// Holds the port transaction for one scope.
class AutoPortTransaction {
public:
    AutoPortTransaction(iDevPortEnsIF& port, cEnsStatus& status) : m_port(port), m_status(status) {
        m_port.LockPort(kTransactionArgument, &m_status);
    }
    // Unlocks on each way out of the scope, early returns included, and reports into the caller's
    // status, which must outlive this object.
    ~AutoPortTransaction() { m_port.UnlockPort(&m_status); }
    // A copy would unlock the port a second time.
    AutoPortTransaction(const AutoPortTransaction&) = delete;
    AutoPortTransaction& operator=(const AutoPortTransaction&) = delete;

private:
    iDevPortEnsIF& m_port;
    cEnsStatus& m_status;
};

}  // namespace

ZovuraMessageTransport::ZovuraMessageTransport(std::shared_ptr<iDevPortEnsIF> port,
                                               std::shared_ptr<cEnsStatus> portStatus,
                                               std::shared_ptr<iDobEnsIF> dob, uint32_t dataStreamType,
                                               bool isOutput, uint32_t payloadLength, uint32_t sessionMode)
    : MessageTransportBase(std::move(port)),
      m_portStatus(std::move(portStatus)),
      m_dob(std::move(dob)),
      m_isOutput(isOutput),
      m_dataStreamType(dataStreamType),
      m_payloadLength(payloadLength),
      m_sessionMode(sessionMode) {
    // The base constructor has already rejected an empty port. The members are tested because the
    // parameters were moved from.
    if (!m_portStatus || !m_dob) {
        throw nZOVURA000::cExceptionBase(kPluginSessionComponent, kFileIdZovuraTransport, __LINE__);
    }
}

// Opens the data object first and then delegates through the private constructor to the public one
// above. The port and its status are passed as copies, because a move could empty them before
// OpenDataObject, evaluated in the same argument list, has read them.
ZovuraMessageTransport::ZovuraMessageTransport(std::shared_ptr<iDevPortEnsIF> port,
                                               std::shared_ptr<cEnsStatus> portStatus, uint32_t protocol,
                                               const tMessageAddress& address, uint32_t role, uint32_t extraA,
                                               uint8_t flagA, uint32_t* dataStreamType, uint32_t timingValue,
                                               uint32_t payloadLength, uint32_t sessionMode, uint32_t extraB,
                                               uint8_t flagB)
    : ZovuraMessageTransport(port, portStatus,
                             OpenDataObject(port, portStatus,
                                            tDataObjectRequest{protocol, role, sessionMode, timingValue, payloadLength,
                                                               dataStreamType != nullptr ? *dataStreamType : 0u,
                                                               extraA, extraB, flagB},
                                            address, flagA),
                             payloadLength, sessionMode) {
    // Reached only after the object was created, so a failure leaves the caller's value as it was.
    if (dataStreamType != nullptr) {
        *dataStreamType = GetDataStreamType();
    }
}

// Unpacks the opened object. Moving the pointer out leaves the choice intact, so the order in
// which the arguments are evaluated does not matter.
ZovuraMessageTransport::ZovuraMessageTransport(std::shared_ptr<iDevPortEnsIF> port,
                                               std::shared_ptr<cEnsStatus> portStatus, tOpened opened,
                                               uint32_t payloadLength, uint32_t sessionMode)
    : ZovuraMessageTransport(std::move(port), std::move(portStatus), std::move(opened.dob),
                             opened.choice.streamType, opened.choice.isOutput, payloadLength, sessionMode) {}

ZovuraMessageTransport::tOpened ZovuraMessageTransport::OpenDataObject(
    const std::shared_ptr<iDevPortEnsIF>& port, const std::shared_ptr<cEnsStatus>& portStatus,
    const tDataObjectRequest& request, const tMessageAddress& address, uint8_t flagA) {
    // This runs before the base constructor can test the port, so it needs its own check.
    if (!port || !portStatus) {
        throw nZOVURA000::cExceptionBase(kPluginSessionComponent, kFileIdZovuraTransport, __LINE__);
    }
    cEnsStatus status;
    tOpened opened;
    try {
        opened.choice = ChooseDataObject(request);
        iDobEnsIF* object = nullptr;
        port->CreateDob(&address, opened.choice.kind, opened.choice.streamType, flagA, 0,
                        static_cast<int32_t>(opened.choice.extra), &object, &status);
        if (status.IsFatal()) {
            // A failed creation may still have handed out an object. It goes back to the port, and
            // the result goes to the shared status so that the creation error in the local one
            // survives.
            if (object != nullptr) {
                port->DeleteDob(object, portStatus.get());
            }
            ThrowIfEnsError(status);
        }
        if (object == nullptr) {
            throw nZOVURA000::cExceptionBase(kPluginSessionComponent, kFileIdZovuraTransport, __LINE__);
        }
        // The release keeps the port and the shared status alive and gives
        // the object back inside a port transaction.
        opened.dob.reset(object, [port, portStatus](iDobEnsIF* dob) {
            // Local, so the shared status receives only the outcome of the deletion.
            cEnsStatus lockStatus;
            port->LockPort(kTransactionArgument, &lockStatus);
            port->DeleteDob(dob, portStatus.get());
            port->UnlockPort(&lockStatus);
        });
    } catch (...) {
        // Whatever was thrown above becomes a status and leaves as the status exception. The last
        // throw covers a folded status that holds no error, so the function cannot go on to return
        // an empty object.
        FoldCurrentException(status, kFileIdZovuraTransport, __LINE__);
        ThrowIfEnsError(status);
        throw nZOVURA000::cExceptionBase(kPluginSessionComponent, kFileIdZovuraTransport, __LINE__);
    }
    return opened;
}

ZovuraMessageTransport::~ZovuraMessageTransport() {
    cEnsStatus dropped;
    // The event has to go while m_dob still exists; a destructor has no caller to report to, so
    // the result is dropped.
    DropMarkerEvent(dropped);
}

void ZovuraMessageTransport::DropMarkerEvent(cEnsStatus& status) {
    if (m_markerEvent == 0) return;
    // A separate status lets the deletion run even when the caller's already holds an error, such
    // as a time-out. The event and its count are reset together whatever the result.
    cEnsStatus deleteStatus;
    m_dob->DeleteWaitRef(static_cast<uint32_t>(m_markerEvent), deleteStatus);
    m_markerEvent = 0;
    m_markersQueued = 0;
    status.Merge(deleteStatus);
}

uint32_t ZovuraMessageTransport::ReadState(cEnsStatus& status) {
    // Starts at 0, so a failed read can look like the uncommitted state; callers that act on 0
    // also test the status.
    uint32_t word = 0;
    cEnsStatus fresh;
    m_dob->GetState(0, sizeof word, &word, fresh);
    status.Merge(fresh);
    return word & 7u;
}

uint32_t ZovuraMessageTransport::ReadU32Property(uint32_t propertyId, cEnsStatus& status) {
    uint32_t value = 0;
    uint32_t returned = 0;
    m_dob->GetProperty(propertyId, sizeof value, &value, &returned, status);
    return value;
}

void ZovuraMessageTransport::WriteU32Property(uint32_t propertyId, uint32_t value, cEnsStatus& status) {
    m_dob->SetProperty(propertyId, sizeof value, &value, status, kPropertyFlag);
}

void ZovuraMessageTransport::Commit(cEnsStatus& status) {
    if (status.IsFatal()) {
        return;
    }
    // Commits only from state 0, so a repeated call changes nothing.
    if (ReadState(status) == 0 && !status.IsFatal()) {
        m_dob->Commit(status);
    }
}

void ZovuraMessageTransport::Start(cEnsStatus& status, uint8_t startMode, uint32_t /*extra*/) {
    if (status.IsFatal()) {
        return;
    }
    m_dob->Start(status, startMode);
    // Set only after success, because WaitForSpace keeps polling for room only while the transport
    // counts as started.
    if (!status.IsFatal()) {
        m_started = true;
    }
}

void ZovuraMessageTransport::Stop(cEnsStatus& status, uint8_t stopMode, uint32_t /*extra*/) {
    if (!status.IsFatal()) {
        m_dob->Stop(status, stopMode);
    }
    // Cleared even when the status already holds an error, so a writer polling for room gives up
    // on its next round.
    m_started = false;
}

void ZovuraMessageTransport::Flush(cEnsStatus& status) {
    if (status.IsFatal()) {
        return;
    }
    // Uncommitted objects and single-point tables are left alone without an error.
    if (IsCommitted(status) && m_dataStreamType != kStreamTypeSinglePoint && !status.IsFatal()) {
        m_dob->Flush(status);
        // A wait in progress keeps its event and ends at its time-out; the
        // markers it counts are gone with the queue.
        if (!status.IsFatal()) {
            // The event must not be deleted while a wait uses it. The flag hands the cleanup to
            // that wait, which resets the count and drops the event when it ends.
            if (m_pendingWait.load() == 0) DropMarkerEvent(status);
            else m_markersFlushed.store(true);
        }
    }
}

void ZovuraMessageTransport::GetPropertySize(uint32_t propertyId, uint32_t* size, cEnsStatus& status) {
    if (status.IsFatal()) {
        return;
    }
    try {
        *size = 0;
        // The size follows from the top byte of the id alone, without asking the hardware:
        // 0x00E40002 gives 0x00 and so 4 bytes. Unlisted groups report an error and size 0.
        switch (propertyId >> 24) {
        case 0x00: case 0x05: *size = 4; break;
        case 0x02: *size = 1; break;
        case 0x01: case 0x07: case 0x09: case 0x0D: *size = 8; break;
        default: status.SetError(kPluginSessionComponent, kFileIdZovuraTransport, __LINE__, kelvornErrPropertyNotServed); break;
        }
    } catch (...) {
        FoldCurrentException(status, kFileIdZovuraTransport, __LINE__);
    }
}

void ZovuraMessageTransport::GetProperty(uint32_t propertyId, uint32_t bufferSize, void* buffer, cEnsStatus& status) {
    if (status.IsFatal()) {
        return;
    }
    try {
        if (buffer == nullptr) {
            status.SetError(kPluginSessionComponent, kFileIdZovuraTransport, __LINE__, kelvornErrNullPointer);
            return;
        }
        // These two are doubles in seconds for the caller but 32-bit microseconds in the data
        // object, so they are converted here; other ids pass through unchanged.
        if (propertyId == kSubPropCanTxTime || propertyId == kSubPropCanStartTimeOffset) {
            if (bufferSize < sizeof(double)) {
                status.SetError(kPluginSessionComponent, kFileIdZovuraTransport, __LINE__, kelvornErrBufferTooSmall);
                return;
            }
            const uint32_t raw = ReadU32Property(
                propertyId == kSubPropCanTxTime ? kDobPropTransmitTime : kDobPropStartTimeOffset, status);
            if (status.IsFatal()) {
                return;
            }
            // 1500000 becomes 1.5, while all ones becomes -1.0.
            const double seconds = raw == kAllOnes ? -1.0 : raw / 1e6;
            // Copied bytewise, since the caller's buffer need not be aligned for a double.
            std::memcpy(buffer, &seconds, sizeof seconds);
            return;
        }
        uint32_t returned = 0;
        m_dob->GetProperty(propertyId, bufferSize, buffer, &returned, status);
    } catch (...) {
        FoldCurrentException(status, kFileIdZovuraTransport, __LINE__);
    }
}

void ZovuraMessageTransport::SetProperty(uint32_t propertyId, uint32_t valueSize, const void* value,
                                         cEnsStatus& status) {
    if (status.IsFatal()) {
        return;
    }
    try {
        if (value == nullptr) {
            status.SetError(kPluginSessionComponent, kFileIdZovuraTransport, __LINE__, kelvornErrNullPointer);
            return;
        }
        if (propertyId == kSubPropCanTxTime || propertyId == kSubPropCanStartTimeOffset) {
            if (valueSize < sizeof(double)) {
                status.SetError(kPluginSessionComponent, kFileIdZovuraTransport, __LINE__, kelvornErrBufferTooSmall);
                return;
            }
            double seconds;
            std::memcpy(&seconds, value, sizeof seconds);
            if (propertyId == kSubPropCanTxTime) {
                // Written as a negation so that NaN, which fails every comparison, is refused
                // along with negative values.
                if (!(seconds >= 0.0)) {
                    status.SetError(kPluginSessionComponent, kFileIdZovuraTransport, __LINE__, kelvornErrBadArgument);
                    return;
                }
                WriteU32Property(kDobPropTransmitTime, SecondsToMicroseconds(seconds), status);
            } else {
                // NaN is not below zero, so it reaches the conversion, which throws, and the catch
                // turns that into an error. A converted time cannot be mistaken for all ones:
                // results are multiples of 500, at most 4294967000.
                WriteU32Property(kDobPropStartTimeOffset, seconds < 0.0 ? kAllOnes : SecondsToMicroseconds(seconds),
                                 status);
            }
            return;
        }
        m_dob->SetProperty(propertyId, valueSize, value, status, kPropertyFlag);
    } catch (...) {
        FoldCurrentException(status, kFileIdZovuraTransport, __LINE__);
    }
}

void ZovuraMessageTransport::SetQueueSize(uint32_t entrySize, uint32_t entryCount, cEnsStatus& status) {
    if (status.IsFatal()) {
        return;
    }
    // Kept here as well, because capacity, pending and free counts are worked out from these
    // fields and not read back from the hardware.
    m_entrySize = entrySize;
    m_entryCount = entryCount;
    WriteU32Property(kDobPropEntrySize, entrySize, status);
    WriteU32Property(kDobPropEntryCount, entryCount, status);
}

uint32_t ZovuraMessageTransport::GetPendingCount(cEnsStatus& status) {
    if (status.IsFatal()) {
        return 0;
    }
    // Takes the port transaction itself, unlike GetFreeCount.
    AutoPortTransaction transaction(Port(), status);
    // The test for a zero entry size also guards the division below.
    if (ReadState(status) == 0 || status.IsFatal() || m_entrySize == 0) {
        return 0;
    }
    const uint32_t bytes = ReadU32Property(m_isOutput ? kDobPropOutputBytes : kDobPropInputBytes, status);
    return status.IsFatal() ? 0 : bytes / m_entrySize;
}

uint32_t ZovuraMessageTransport::GetFreeCount(cEnsStatus& status) {
    if (status.IsFatal()) {
        return 0;
    }
    // Before the commit the whole queue counts as free.
    if (ReadState(status) == 0 || status.IsFatal()) {
        return m_entryCount;
    }
    if (m_entrySize == 0) {
        return 0;
    }
    if (m_isOutput) {
        return ReadU32Property(kDobPropOutputFreeBytes, status) / m_entrySize;
    }
    // Input queues report only used bytes, so the free count is derived: 10 entries of 24 bytes
    // hold 240, and 100 used leave 140, which is 5 whole entries. The product is taken in 64 bits
    // so it cannot overflow.
    const uint64_t capacity = uint64_t{m_entrySize} * m_entryCount;
    const uint32_t used = ReadU32Property(kDobPropInputBytes, status);
    // The hardware's count is checked against the queue it was given.
    return used >= capacity ? 0 : static_cast<uint32_t>((capacity - used) / m_entrySize);
}

// Returns once the frames queued so far have gone out. The caller must hold the port transaction,
// which is given up while blocking and taken again before the return. After a time-out the marker
// and its event stay behind for the next wait to count.
void ZovuraMessageTransport::WaitForTransmitComplete(const cTimeout& timeout, cEnsStatus& status) {
    if (status.IsFatal()) {
        return;
    }
    try {
        if (m_dataStreamType == kStreamTypeSinglePoint || !m_isOutput) {
            status.SetError(kPluginSessionComponent, kFileIdZovuraTransport, __LINE__, kelvornErrWaitNotOutputQueue);
            return;
        }
        if (ReadState(status) == 0 || status.IsFatal()) {
            return;
        }
        // Nothing left in the queue: the frames have all gone out, and no
        // marker is left to fire the event.
        const uint32_t pending = ReadU32Property(kDobPropOutputBytes, status);
        if (status.IsFatal()) {
            return;
        }
        if (pending == 0) {
            if (m_pendingWait.load() == 0) DropMarkerEvent(status);
            return;
        }
        // With frames still pending, a zero time-out fails before any marker is queued.
        if (timeout.GetKind() == cTimeout::kZero) {
            status.SetError(kPluginSessionComponent, kFileIdZovuraTransport, __LINE__, kelvornErrTimeout);
            return;
        }
        // The length field of the marker is a single byte.
        if (m_payloadLength > 255) {
            status.SetInternalError(kPluginSessionComponent, kFileIdZovuraTransport, __LINE__);
            return;
        }
        if (m_pendingWait.load() != 0) {
            // The data object holds one event, used by the wait in progress:
            // this one begins once that one ended.
            if (AwaitOtherWait(timeout, status)) WaitForTransmitComplete(timeout, status);
            return;
        }
        // An event left by an earlier wait that timed out is used again, as its markers may still
        // be queued.
        if (m_markerEvent == 0) {
            int32_t waitRef = 0;
            m_dob->CreateEventRef(kTransmitCompleteEvent, 0, nullptr, 0, &waitRef, status);
            if (status.IsFatal()) {
                return;
            }
            m_markerEvent = waitRef;
        }
        // Built with the session's payload length and filled with zeros; the event reference
        // travels in the identifier field.
        std::vector<uint8_t> marker(RawFrameSize(m_payloadLength), 0);
        const uint32_t handle = static_cast<uint32_t>(m_markerEvent);
        std::memcpy(marker.data() + kRawOffIdentifier, &handle, sizeof handle);
        marker[kRawOffType] = kFrameTypeMarker;
        marker[kRawOffLength] = static_cast<uint8_t>(m_payloadLength);
        WriteFrames(marker.data(), static_cast<uint32_t>(marker.size()), timeout, status);
        if (status.IsFatal()) {
            // No queued marker refers to the event, so it can go; with older markers still queued
            // it has to stay.
            if (m_markersQueued == 0) DropMarkerEvent(status);
            return;
        }
        ++m_markersQueued;
        // Markers leave in order: this one has left once every marker still
        // queued with the event has fired it.
        m_pendingWait.store(m_markerEvent);
        cEnsStatus unlockStatus;
        Port().UnlockPort(&unlockStatus);
        // If an earlier wait timed out with one marker queued, the count is now 2 and two firings
        // are needed. A failed wait leaves its marker counted. The remaining time is read anew
        // each turn, so the turns share one time-out.
        while (m_markersQueued > 0 && !status.IsFatal()) {
            uint32_t value = 0;
            m_dob->Wait(handle, timeout.GetRemaining(), nullptr, &value, status);
            if (!status.IsFatal()) --m_markersQueued;
        }
        cEnsStatus lockStatus;
        Port().LockPort(0, &lockStatus);
        {
            // Cleared under the mutex so that a thread in AwaitOtherWait cannot test the value,
            // miss the notification and then sleep on.
            const std::lock_guard<std::mutex> lock(m_waitTurnMutex);
            m_pendingWait.store(0);
        }
        m_waitEnded.notify_all();
        // Flushed markers will not fire, so their count is cleared and the event goes with it. The
        // exchange also resets the flag for the next wait.
        if (m_markersFlushed.exchange(false)) m_markersQueued = 0;
        if (m_markersQueued == 0) DropMarkerEvent(status);
    } catch (...) {
        FoldCurrentException(status, kFileIdZovuraTransport, __LINE__);
    }
}

bool ZovuraMessageTransport::AwaitOtherWait(const cTimeout& timeout, cEnsStatus& status) {
    std::unique_lock<std::mutex> lock(m_waitTurnMutex);
    // Remembers the count, so that only an abort arriving after this point ends the wait.
    const uint64_t aborts = m_waitAborts;
    cEnsStatus unlockStatus;
    Port().UnlockPort(&unlockStatus);
    const auto over = [&] { return m_pendingWait.load() == 0 || m_waitAborts != aborts; };
    bool ended = true;
    if (timeout.GetKind() == cTimeout::kInfinite) {
        m_waitEnded.wait(lock, over);
    } else {
        // False when the time ran out with the other wait still in progress; the infinite branch
        // leaves the value true.
        ended = m_waitEnded.wait_for(lock, std::chrono::milliseconds(timeout.GetRemaining()), over);
    }
    const bool aborted = m_waitAborts != aborts;
    // The mutex must be released before the port is locked: the wait in progress takes the mutex
    // while holding the port, so the opposite order here could deadlock.
    lock.unlock();
    cEnsStatus lockStatus;
    Port().LockPort(0, &lockStatus);
    // An abort outranks both a finished wait and a time-out.
    if (aborted) {
        status.SetError(kPluginSessionComponent, kFileIdZovuraTransport, __LINE__, kelvornErrWaitAborted);
    } else if (!ended) {
        status.SetError(kPluginSessionComponent, kFileIdZovuraTransport, __LINE__, kelvornErrTimeout);
    }
    return status.IsNonFatal();
}

// Reaches three kinds of waiters: the counter and the notification wake threads in AwaitOtherWait,
// the base flag ends the polling loops, and the last call breaks off the event wait in progress.
// It takes no port lock of its own.
void ZovuraMessageTransport::Abort(cEnsStatus& status) {
    {
        const std::lock_guard<std::mutex> lock(m_waitTurnMutex);
        ++m_waitAborts;
    }
    m_waitEnded.notify_all();
    MessageTransportBase::Abort(status);
    // Loaded once, so the test and the call see the same reference even if the wait ends in
    // between.
    const int32_t waitRef = m_pendingWait.load();
    if (waitRef != 0) {
        m_dob->AbortWaitRef(static_cast<uint32_t>(waitRef), status);
    }
}

bool ZovuraMessageTransport::HasSpace(uint32_t byteCount, cEnsStatus& status) {
    if (status.IsFatal()) {
        return false;
    }
    // A single-point table has no queue to fill up, so only its total size limits a write.
    if (m_dataStreamType == kStreamTypeSinglePoint) {
        return uint64_t{m_entrySize} * m_entryCount >= byteCount;
    }
    const uint32_t free = ReadU32Property(kDobPropOutputFreeBytes, status);
    return !status.IsFatal() && free >= byteCount;
}

// Does nothing and leaves the status unchanged.
void ZovuraMessageTransport::SetEcu(const std::shared_ptr<qvJ1939::cECU>&, uint8_t, cEnsStatus&) {}

// Does nothing; the buffer and the code keep the caller's values.
void ZovuraMessageTransport::GetCommState(uint32_t, void*, int32_t*) {}

bool ZovuraMessageTransport::HasData() {
    cEnsStatus status;
    bool hasData;
    if (m_dataStreamType == kStreamTypeSinglePoint) {
        hasData = m_dob->HasNewData(status);
    } else {
        hasData = ReadU32Property(kDobPropInputBytes, status) != 0;
    }
    // There is no status parameter, so a failed query is thrown instead of passing for no data.
    ThrowIfEnsError(status);
    return hasData;
}

bool ZovuraMessageTransport::IsCommitted(cEnsStatus& status) { return ReadState(status) != 0; }

// The state has three bits, so 3 to 7 count as running.
bool ZovuraMessageTransport::IsRunning(cEnsStatus& status) { return ReadState(status) > 2; }

int32_t ZovuraMessageTransport::GetObjectHandle(cEnsStatus& /*status*/) { return m_dob->GetObjectHandle(); }

void ZovuraMessageTransport::ReadRecords(int32_t maxFrames, uint32_t bufferSize, uint8_t* buffer,
                                         uint32_t* bytesRead, uint32_t* framesRead, cEnsStatus& status) {
    *bytesRead = 0;
    *framesRead = 0;
    // An unlimited request arrives as -1 and is passed on as 0xFFFFFFFF. This is a single read;
    // the repetition lies in ReadFrames.
    m_dob->Read(bufferSize, bytesRead, buffer, status, static_cast<uint32_t>(maxFrames), framesRead);
}

void ZovuraMessageTransport::WriteChunk(const uint8_t* chunk, uint32_t size, cEnsStatus& status) {
    // A full queue shows up as a busy code in the status, on which WriteChunks tries the same
    // chunk again.
    m_dob->Write(size, chunk, status);
}

}  // namespace kelvrnpi
