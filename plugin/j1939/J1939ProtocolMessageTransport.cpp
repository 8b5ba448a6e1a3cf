/*
 * Binds one driver object of the J1939 stack to the message transport interface. The constructor
 * picks direction, kind and stream type from the role and session mode, and the destructor
 * detaches the object again. In between, operations forward to the entry functions in namespace
 * qvJ1939 or look at the driver object's queue directly. The stack is reached through m_portTask,
 * so that pointer has to stay set until the detach is done. Errors travel in the caller's
 * cEnsStatus, while the constructor and HasData throw instead.
 */
#include "plugin/j1939/J1939ProtocolMessageTransport.h"

#include <cstring>
#include <iterator>

#include "kelvornStatus.h"
#include "plugin/hwaccess/DevicePortAccess.h"
#include "plugin/hwaccess/PlugInStatus.h"
#include "plugin/j1939/DriverObjProperties.h"
#include "plugin/j1939/J1939Ids.h"
#include "plugin/j1939/J1939Stack.h"
#include "plugin/j1939/c1939task.h"
#include "plugin/j1939/cDriverObj.h"
#include "plugin/transport/DataObjectChoice.h"

namespace kelvrnpi {

namespace {

using qvJ1939::kComponent;
using qvJ1939::kFileIdProtocolTransport;

constexpr uint32_t kProtocolJ1939 = 1;
constexpr uint32_t kModeFrameInStream = 6;
constexpr uint32_t kStreamTypeInputStream = 25;
constexpr uint32_t kStreamTypeQueue = 9;
constexpr uint32_t kStreamTypeSinglePoint = 2;
constexpr uint32_t kInvalidHandle = 0xFFFFFFFFu;

[[noreturn]] void RaiseInternal(uint32_t line) {
    throw nZOVURA000::cExceptionBase(kComponent, kFileIdProtocolTransport, line);
}

// A forced role decides the direction by itself; for other roles the session mode does.
bool IsOutputRole(uint32_t role, uint32_t sessionMode) {
    if (role == kRoleForcedInput) return false;
    if (role == kRoleForcedOutput) return true;
    return IsOutputSessionMode(sessionMode);
}

}  // namespace

J1939ProtocolMessageTransport::J1939ProtocolMessageTransport(std::shared_ptr<iDevPortEnsIF> port,
                                                             std::shared_ptr<cEnsStatus> portStatus,
                                                             const tMessageAddress& address, uint32_t role,
                                                             uint32_t* dataStreamType, uint32_t timingType,
                                                             uint32_t payloadLengthMax,
                                                             std::shared_ptr<c1939task> portTask, uint32_t sessionMode)
    : MessageTransportBase(std::move(port)), m_portTask(std::move(portTask)), m_portStatus(std::move(portStatus)) {
    // The destructor merges into this status without a check, so a null pointer is refused here.
    if (!m_portStatus) RaiseInternal(__LINE__);
    m_isOutput = IsOutputRole(role, sessionMode);
    if (!m_portTask) RaiseInternal(__LINE__);
    uint32_t kind;
    uint32_t streamType;
    // The stream role ignores the single-point test: session mode 6 gives type 25 and other modes
    // give type 9, both with the stream kind.
    if (role == kRoleStream) {
        streamType = sessionMode == kModeFrameInStream ? kStreamTypeInputStream : kStreamTypeQueue;
        kind = qvJ1939::kKindStream;
    } else {
        const bool singlePoint = IsSinglePointSessionMode(0, sessionMode);
        kind = singlePoint ? qvJ1939::kKindSinglePoint : qvJ1939::kKindQueued;
        streamType = singlePoint ? kStreamTypeSinglePoint : kStreamTypeQueue;
    }
    // Written before the driver object is made, so the caller has the stream type even when a
    // later step throws.
    if (dataStreamType != nullptr) *dataStreamType = streamType;
    uint32_t words[tMessageAddress::kMaxDataBytes / 4] = {};
    uint32_t bytes = 0;
    // An address longer than the array is not cut short: bytes stays 0 and the driver object is
    // created with a null address. An address of 3 words gives bytes = 12.
    if (address.wordCount <= std::size(words)) {
        bytes = address.wordCount * 4u;
        std::memcpy(words, address.data, bytes);
    }
    cEnsStatus created;
    m_driverObj = qvJ1939::CreateDriverObj(m_portTask->GetStack(), m_isOutput, kind, timingType, payloadLengthMax,
                                           kProtocolJ1939, bytes != 0 ? words : nullptr, bytes, created);
    // CreateDriverObj reports through the status, not by throwing, so its error is turned into an
    // exception here. The null test further down covers a missing object without an error.
    RaiseIfError(created);
    m_dataStreamType = streamType;
    if (!m_driverObj) RaiseInternal(__LINE__);
}

J1939ProtocolMessageTransport::~J1939ProtocolMessageTransport() {
    // The detach needs both the stack and the driver object, so it runs before either pointer is
    // released. A destructor has no status to return, so the result is merged into the port's
    // shared status.
    const cEnsStatus detached = qvJ1939::DetachDriverObj(Stack(), m_driverObj);
    m_portStatus->Merge(detached);
    m_driverObj.reset();
    m_portTask.reset();
    m_portStatus.reset();
}

std::shared_ptr<qvJ1939::cTask> J1939ProtocolMessageTransport::Stack() const { return m_portTask->GetStack(); }

void J1939ProtocolMessageTransport::Commit(cEnsStatus& /*status*/) {}

void J1939ProtocolMessageTransport::Start(cEnsStatus& status, uint8_t /*startMode*/, uint32_t /*extra*/) {
    qvJ1939::Start(m_driverObj, status);
}

void J1939ProtocolMessageTransport::Stop(cEnsStatus& status, uint8_t /*stopMode*/, uint32_t /*extra*/) {
    // A status that already holds an error skips the stop, and the driver object keeps its current
    // state.
    if (status.IsFatal()) return;
    status.Merge(qvJ1939::Stop(Stack(), m_driverObj));
}

void J1939ProtocolMessageTransport::Flush(cEnsStatus& /*status*/) { m_driverObj->Queue.Clear(); }

void J1939ProtocolMessageTransport::GetPropertySize(uint32_t propertyId, uint32_t* size, cEnsStatus& status) {
    if (status.IsFatal()) return;
    try {
        if (size == nullptr) {
            status.SetError(kComponent, kFileIdProtocolTransport, __LINE__, kelvornErrNullPointer);
            // The null test comes first because the size is then set to 0 before the lookup; a
            // property whose lookup throws therefore leaves 0 behind, not an old value.
            return;
        }
        *size = 0;
        *size = GetPropertyValueSize(propertyId);
    } catch (...) {
        CatchIntoStatus(&status, kComponent, kFileIdProtocolTransport, __LINE__);
    }
}

void J1939ProtocolMessageTransport::GetProperty(uint32_t propertyId, uint32_t bufferSize, void* buffer,
                                                cEnsStatus& status) {
    qvJ1939::GetProperty(m_driverObj, propertyId, bufferSize, buffer, status);
}

void J1939ProtocolMessageTransport::SetProperty(uint32_t propertyId, uint32_t valueSize, const void* value,
                                                cEnsStatus& status) {
    qvJ1939::SetProperty(m_driverObj, propertyId, value, valueSize, status);
}

void J1939ProtocolMessageTransport::SetQueueSize(uint32_t entrySize, uint32_t entryCount, cEnsStatus& status) {
    if (status.IsFatal()) return;
    m_entrySize = entrySize;
    m_entryCount = entryCount;
    // The driver object is told only the product, for example 24 * 100 = 2400 bytes. The two
    // factors are kept because HasSpace and GetFreeCount use them for their answers.
    const uint32_t bytes = entrySize * entryCount;
    qvJ1939::SetProperty(m_driverObj, qvJ1939::kPropQueueSizeRequest, &bytes, sizeof bytes, status);
}

uint32_t J1939ProtocolMessageTransport::GetPendingCount(cEnsStatus& status) {
    CheckPort(status);
    if (status.IsFatal()) return 0;
    return m_driverObj->Queue.GetFrameCount();
}

uint32_t J1939ProtocolMessageTransport::GetFreeCount(cEnsStatus& status) {
    CheckPort(status);
    if (status.IsFatal()) return 0;
    return m_entryCount;
}

qvJ1939::tPollPause J1939ProtocolMessageTransport::PauseOutsideTransaction(cEnsStatus& status) {
    // The pauses between the stack's polls give the port transaction up, so
    // that a closing thread's abort gets through and ends the wait.
    return [this, &status](uint32_t milliseconds) {
        // The lambda holds this and the caller's status by reference, so it may be used only while
        // the call it was made for is running. Returning false tells the polling loop to give up.
        SleepOutsideTransaction(milliseconds, status);
        return !IsAborted();
    };
}

void J1939ProtocolMessageTransport::WaitForTransmitComplete(const cTimeout& timeout, cEnsStatus& status) {
    qvJ1939::WaitForTransmitComplete(Stack(), m_driverObj, timeout, status, PauseOutsideTransaction(status));
}

bool J1939ProtocolMessageTransport::HasSpace(uint32_t byteCount, cEnsStatus& status) {
    if (status.IsFatal()) return false;
    // A single-point write reserves no queue room, so the request is compared with the configured
    // size and not with the free bytes. The product is taken in 64 bits to keep it from wrapping.
    if (m_dataStreamType == kStreamTypeSinglePoint) return uint64_t{m_entrySize} * m_entryCount >= byteCount;
    return m_driverObj->Queue.GetFreeBytes() >= byteCount;
}

void J1939ProtocolMessageTransport::WriteFrames(const uint8_t* buffer, uint32_t byteCount, const cTimeout& timeout,
                                                cEnsStatus& status) {
    qvJ1939::WriteFrames(Stack(), m_driverObj, buffer, byteCount, timeout, status, PauseOutsideTransaction(status));
}

void J1939ProtocolMessageTransport::SetEcu(const std::shared_ptr<qvJ1939::cECU>& ecu, uint8_t /*sourceAddress*/,
                                           cEnsStatus& status) {
    qvJ1939::AttachEcu(Stack(), m_driverObj, ecu, status);
}

void J1939ProtocolMessageTransport::GetCommState(uint32_t bufferSize, void* buffer, int32_t* code) {
    if (buffer == nullptr || code == nullptr) return;
    // The state arrives as the code of a status, so a fresh one is used to keep it apart from the
    // caller's errors. If that status stays empty, *code keeps its old value.
    cEnsStatus fresh;
    qvJ1939::GetProperty(m_driverObj, qvJ1939::kPropCommStateRequest, bufferSize, buffer, fresh);
    if (!fresh.IsEmpty()) *code = fresh.GetCode();
}

void J1939ProtocolMessageTransport::CheckPort(cEnsStatus& status) {
    if (status.IsFatal()) return;
    // An error already in the status wins and the port is not asked; otherwise a nonzero port code
    // is stored as the error.
    const int32_t code = m_portTask->CheckPort();
    if (code != 0) status.SetError(kComponent, kFileIdProtocolTransport, __LINE__, code);
}

bool J1939ProtocolMessageTransport::HasData() {
    // There is no status parameter, so a port error leaves this method as an exception.
    cEnsStatus port;
    CheckPort(port);
    // Single-point objects are asked for new data instead of a frame count.
    RaiseIfError(port);
    // Queued and stream driver objects answer from their queue.
    if (m_dataStreamType == kStreamTypeSinglePoint) return m_driverObj->Queue.HasNewData();
    return m_driverObj->Queue.GetFrameCount() != 0;
}

bool J1939ProtocolMessageTransport::IsStarted() { return !m_driverObj->Stopped.load(); }

bool J1939ProtocolMessageTransport::IsRunning(cEnsStatus& /*status*/) { return !m_driverObj->Stopped.load(); }

int32_t J1939ProtocolMessageTransport::GetObjectHandle(cEnsStatus& status) {
    // A driver object of the stack has no handle to give, so the call sets an internal error and
    // returns 0xFFFFFFFF, which is -1 as int32_t.
    status.SetInternalError(kComponent, kFileIdProtocolTransport, __LINE__);
    return static_cast<int32_t>(kInvalidHandle);
}

void J1939ProtocolMessageTransport::ReadRecords(int32_t maxFrames, uint32_t bufferSize, uint8_t* buffer,
                                                uint32_t* bytesRead, uint32_t* framesRead, cEnsStatus& status) {
    CheckPort(status);
    // Both counts are zeroed on this path because ReadFrames, which would fill them, is not
    // reached.
    if (status.IsFatal()) {
        *bytesRead = 0;
        *framesRead = 0;
        return;
    }
    // The cast turns a negative limit into a very large one: -1 becomes 4294967295, leaving the
    // buffer size as the practical bound.
    qvJ1939::ReadFrames(m_driverObj, buffer, bufferSize, bytesRead, static_cast<uint32_t>(maxFrames), framesRead,
                        status);
}

}  // namespace kelvrnpi
