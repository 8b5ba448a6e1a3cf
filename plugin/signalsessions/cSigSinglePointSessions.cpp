/*
 * Exchanges one value per listed signal with the frame images. Reading first brings each frame
 * object up to date through m_triggerMap and then decodes the signals; writing encodes the signals
 * into the images first and then hands the images to the frames. Both directions start the session
 * on demand, input before it touches data and output after its images are written.
 */
#include "plugin/signalsessions/cSigSinglePointSessions.h"

#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "plugin/frames/cMessage.h"
#include "plugin/signals/cSignal.h"
#include "plugin/signalsessions/SignalSessionIds.h"

namespace kelvrnpi {
namespace {

// Bytes of one f64 or u64 per list entry.
uint64_t BytesForEntries(size_t entries) { return static_cast<uint64_t>(entries) * 8; }

}  // namespace

// ---- input (mode 0)

void cSigRxSinglePointSession::GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!IsQueueCountProperty(id)) return cSignalSession::GetPropertySize(id, size, status);
    if (!size) return SetSignalSessionError(status, kSinglePointFileId, __LINE__, kelvornErrNullPointer);
    *size = 4;
}

void cSigRxSinglePointSession::GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!IsQueueCountProperty(id)) return cSignalSession::GetProperty(id, size, value, status);
    // The answer is fixed: one value counts as waiting and no room as unused, whatever the frames
    // hold.
    if (CheckPropertyBuffer(size, value, kSinglePointFileId, status)) PutU32(value, id == qvPropSession_NumPend ? 1 : 0);
}

void cSigRxSinglePointSession::ReadSignalSinglePoint(double* values, uint32_t valuesSize, uint64_t* stamps,
                                                     uint32_t stampsSize, cEnsStatus* status) {
    if (status->IsFatal()) return;
    StartOnDemand(status);
    if (status->IsFatal() || !AreFramesRunning(status)) {
        SetSignalSessionError(status, kSinglePointFileId, __LINE__, kErrSessionNotRunning);
        return;
    }
    // Sizes are in bytes, 8 per entry: three signals need 24 in the value array and, if given, 24
    // in the time stamp array.
    const uint64_t need = BytesForEntries(m_list.size());
    if (!values) return SetSignalSessionError(status, kSinglePointFileId, __LINE__, kelvornErrNullPointer);
    if (valuesSize < need || (stamps && stampsSize < need))
        return SetSignalSessionError(status, kSinglePointFileId, __LINE__, kelvornErrFrameWriteTooShort);

    // All frames are brought up to date before any value is decoded, so signals of one frame come
    // from the same image. A frame without new data only notifies its signals, and their earlier
    // values can be read again.
    for (const auto& message : m_messages) {
        if (message->IsNewDataAvailable(status)) {
            message->ReadOne(status);
            if (status->IsFatal()) return;
            m_triggerMap.UpdateSignals(message.get(), message->GetImage());
        } else {
            m_triggerMap.NotifySignals(message.get());
        }
        if (status->IsFatal()) return;
    }
    for (size_t i = 0; i < m_list.size(); ++i) {
        if (stamps)
            m_list[i].signal->ReadValueAndTime(&values[i], &stamps[i]);
        else
            values[i] = m_list[i].signal->ReadValue();
    }
}

// ---- output (mode 3)

void cSigTxSinglePointSession::GetPropertySize(uint32_t id, uint32_t* size, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!IsQueueCountProperty(id)) return cSignalSession::GetPropertySize(id, size, status);
    if (!size) return SetSignalSessionError(status, kSinglePointFileId, __LINE__, kelvornErrNullPointer);
    *size = 4;
}

void cSigTxSinglePointSession::GetProperty(uint32_t id, uint32_t size, void* value, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!IsQueueCountProperty(id)) return cSignalSession::GetProperty(id, size, value, status);
    // Mirror image of the input session: nothing pending and room for one value.
    if (CheckPropertyBuffer(size, value, kSinglePointFileId, status)) PutU32(value, id == qvPropSession_NumPend ? 0 : 1);
}

void cSigTxSinglePointSession::WriteSignalSinglePoint(const double* values, uint32_t size, cEnsStatus* status) {
    if (status->IsFatal()) return;
    CommitIfStopped(status);
    if (status->IsFatal()) return;
    if (!values) return SetSignalSessionError(status, kSinglePointFileId, __LINE__, kelvornErrNullPointer);
    if (size < BytesForEntries(m_list.size()))
        return SetSignalSessionError(status, kSinglePointFileId, __LINE__, kelvornErrFrameWriteTooShort);

    // m_writeOrder sets the sequence of the writes only. The caller's array stays in list order,
    // since the same index selects both the entry and its value.
    for (uint32_t index : m_writeOrder) m_list[index].signal->WriteValue(values[index]);
    const bool triggered = HasTriggers();
    for (const auto& message : m_messages) {
        // Without triggers each frame is written. With triggers a frame goes out only if one of
        // its signals carries the flag, though its new values are already encoded.
        if (!triggered || m_triggerMap.AnySignalFlag(message.get())) message->WriteImage(status);
        if (status->IsFatal()) return;
    }
    // Started last, so that the first transmission can already carry the values just written.
    StartOnDemand(status);
}

}  // namespace kelvrnpi
