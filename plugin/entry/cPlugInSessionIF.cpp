/*
 * Turns handle-based calls from the driver manager into calls on session objects. Creating and
 * closing go straight to the registry; the other session calls build a tSessionLock from the
 * handle, take the session from it and forward their arguments. When the lock yields no session,
 * the call ends without touching the outputs. Four calls also need the iSessionAe interface and
 * fetch it through EthernetSession. Exceptions end in the caller's status, so none crosses into
 * the driver manager.
 */
#include "plugin/entry/cPlugInSessionIF.h"

#include "foundation/ensStatus/cEnsStatus.h"
#include "plugin/entry/PlugInModule.h"
#include "plugin/hwaccess/PlugInStatus.h"

namespace kelvrnpi {
namespace {
constexpr uint32_t kFileIdPlugInSessionIF = 8;
// Lets the constructor record an error under the registry's file id as well as its own.
constexpr uint32_t kRegistryFileId = 6;
}  // namespace

// The gateway is moved into the registry, while the services pointer is kept both there and here.
// Null services are noted only after the registry is built, as two errors: one under the
// registry's file id and one under this file's. cPlugInIF::Init deletes the new facade if the
// status is then fatal.
cPlugInSessionIF::cPlugInSessionIF(iDm2PlugInIF* services, std::shared_ptr<keldynlibgen::VornDbInterface> db,
                                   cEnsStatus* status)
    : m_registry(services, std::move(db)), m_services(services) {
    if (!services) {
        status->SetInternalError(kEntryComponent, kRegistryFileId, __LINE__);
        status->SetInternalError(kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// Gives the same number as cPlugInIF::GetConstant, since both ask GetPlugInModuleNumber.
uint32_t cPlugInSessionIF::GetConstant() const { return GetPlugInModuleNumber(); }

void cPlugInSessionIF::CreateSession(uint32_t* handle, cEnsStatus* status, tSessionCreateRequest request) {
    try {
        // Cleared before anything can fail, so a creation that breaks off early leaves the caller
        // with handle 0 and not a stale value.
        if (handle) *handle = 0;
        if (!handle) {
            status->SetInternalError(kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
            return;
        }
        m_registry.CreateSession(handle, status, request);
    } catch (...) {
        // The handler runs after the try block has been unwound. __LINE__ differs from one catch
        // to the next, so the recorded line identifies the entry point that failed; moving the
        // handlers into one shared function would lose that.
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// Takes no tSessionLock, unlike the calls below: the bare handle goes to the registry, which does
// the whole closing itself.
void cPlugInSessionIF::CloseSession(uint32_t handle, cEnsStatus* status) {
    try {
        m_registry.CloseSession(handle, status);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// Shows the pattern of the forwarding calls below. The lock is a local of the try block, so it
// spans the session call and is destroyed on return or during unwinding, before the catch body
// runs. It must stay a named variable; a temporary would be gone before the session is used.
void cPlugInSessionIF::GetPropertySize(uint32_t handle, uint32_t id, uint32_t* size, cEnsStatus* status) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->GetPropertySize(id, size, status);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// Id, size and value pass through unchecked, so it is the session that decides whether the size
// suits the property.
void cPlugInSessionIF::GetProperty(uint32_t handle, uint32_t id, uint32_t size, void* value, cEnsStatus* status) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->GetProperty(id, size, value, status);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// Value is const down to the session, so the caller's buffer serves as input only.
void cPlugInSessionIF::SetProperty(uint32_t handle, uint32_t id, uint32_t size, const void* value, cEnsStatus* status) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->SetProperty(id, size, value, status);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// Index comes before id, here and in the session method. Both are uint32_t, so swapping them
// compiles: index 2 with id 7 would become index 7 with id 2.
void cPlugInSessionIF::GetSubPropertySize(uint32_t handle, uint32_t index, uint32_t id, uint32_t* size, cEnsStatus* status) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->GetSubPropertySize(index, id, size, status);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// The three numbers keep the order index, id, size through to the session; the compiler cannot
// catch a mix-up among them.
void cPlugInSessionIF::GetSubProperty(uint32_t handle, uint32_t index, uint32_t id, uint32_t size, void* value, cEnsStatus* status) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->GetSubProperty(index, id, size, value, status);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

void cPlugInSessionIF::SetSubProperty(uint32_t handle, uint32_t index, uint32_t id, uint32_t size, const void* value, cEnsStatus* status) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->SetSubProperty(index, id, size, value, status);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// If the lock yields no session, *bytes is not written, so the caller must check the status before
// relying on the count. The timeout follows the status here, whereas the waveform and XY reads end
// with the status.
void cPlugInSessionIF::ReadFrame(uint32_t handle, void* buffer, uint32_t size, uint32_t* bytes, cEnsStatus* status, double timeout) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->ReadFrame(buffer, size, bytes, status, timeout);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// Differs from ReadFrame by the extra frames number, which sits between size and bytes. Size and
// frames have the same type, so their order matters.
void cPlugInSessionIF::hdnReadFrame(uint32_t handle, void* buffer, uint32_t size, uint32_t frames, uint32_t* bytes, cEnsStatus* status, double timeout) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->hdnReadFrame(buffer, size, frames, bytes, status, timeout);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// There is no count output: the status is the only way a failed or partial write can be told to
// the caller.
void cPlugInSessionIF::WriteFrame(uint32_t handle, const void* buffer, uint32_t size, cEnsStatus* status, double timeout) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->WriteFrame(buffer, size, status, timeout);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// Values and stamps are separate buffers, each followed by its own size. The two sizes are not
// compared here.
void cPlugInSessionIF::ReadSignalSinglePoint(uint32_t handle, double* values, uint32_t valuesSize, uint64_t* stamps, uint32_t stampsSize, cEnsStatus* status) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->ReadSignalSinglePoint(values, valuesSize, stamps, stampsSize, status);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

void cPlugInSessionIF::WriteSignalSinglePoint(uint32_t handle, const double* values, uint32_t size, cEnsStatus* status) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->WriteSignalSinglePoint(values, size, status);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// Start, delta and count are outputs beside the values. Delta and values are both double pointers,
// so exchanging them would compile and make the session write to the wrong buffer.
void cPlugInSessionIF::ReadSignalWaveform(uint32_t handle, uint64_t* start, double* delta, double* values, uint32_t valuesSize, uint32_t* count, double timeout, cEnsStatus* status) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->ReadSignalWaveform(start, delta, values, valuesSize, count, timeout, status);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// Ends with status and timeout, the reverse of the waveform read; the compiler does catch this
// swap, because a double does not convert to a status pointer.
void cPlugInSessionIF::WriteSignalWaveform(uint32_t handle, const double* values, uint32_t size, cEnsStatus* status, double timeout) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->WriteSignalWaveform(values, size, status, timeout);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// Three arrays travel together, each with its size directly behind it. Values, stamps and pairs
// differ in element type, but their sizes are all uint32_t, so a size attached to the wrong array
// would go unnoticed.
void cPlugInSessionIF::ReadSignalXY(uint32_t handle, uint64_t* limit, double* values, uint32_t valuesSize, uint64_t* stamps, uint32_t stampsSize, uint32_t* pairs, uint32_t pairsSize, cEnsStatus* status) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->ReadSignalXY(limit, values, valuesSize, stamps, stampsSize, pairs, pairsSize, status);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// The pairs lead here, while the XY read has them last, so an argument list cannot be copied from
// one to the other.
void cPlugInSessionIF::WriteSignalXY(uint32_t handle, const uint32_t* pairs, uint32_t pairsSize, const double* values, uint32_t valuesSize, const uint64_t* stamps, uint32_t stampsSize, double timeout, cEnsStatus* status) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->WriteSignalXY(pairs, pairsSize, values, valuesSize, stamps, stampsSize, timeout, status);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// Reaches a session method of its own and not ReadFrame, although the arguments match those of
// hdnReadFrame.
void cPlugInSessionIF::ReadFrameSpare(uint32_t handle, void* buffer, uint32_t size, uint32_t count, uint32_t* bytes, cEnsStatus* status, double timeout) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->ReadFrameSpare(buffer, size, count, bytes, status, timeout);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

void cPlugInSessionIF::WriteFrameSpare(uint32_t handle, const void* buffer, uint32_t size, cEnsStatus* status, double timeout) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->WriteFrameSpare(buffer, size, status, timeout);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// The name changes on the way: the session method is ReadSignalWaveformMulti. Values has one more
// level of indirection than in ReadSignalWaveform, so it points to an array of buffers and not to
// one buffer.
void cPlugInSessionIF::hdnReadSignalWaveform(uint32_t handle, uint64_t* start, double* delta, double** values, uint32_t valuesSize, uint32_t* count, double timeout, cEnsStatus* status) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->ReadSignalWaveformMulti(start, delta, values, valuesSize, count, timeout, status);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// Forwards to WriteSignalWaveformMulti. Both pointer levels are const, so neither the list of
// buffers nor the samples can be changed through it.
void cPlugInSessionIF::hdnWriteSignalWaveform(uint32_t handle, const double* const* values, uint32_t size, cEnsStatus* status, double timeout) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->WriteSignalWaveformMulti(values, size, status, timeout);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// Forwards to ReadSignalXYMulti. Values and stamps are lists of buffers here, while pairs remains
// one flat array.
void cPlugInSessionIF::hdnReadSignalXY(uint32_t handle, uint64_t* limit, double** values, uint32_t valuesSize, uint64_t** stamps, uint32_t stampsSize, uint32_t* pairs, uint32_t pairsSize, cEnsStatus* status) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->ReadSignalXYMulti(limit, values, valuesSize, stamps, stampsSize, pairs, pairsSize, status);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// Forwards to WriteSignalXYMulti with the argument order of WriteSignalXY; only values and stamps
// gain a pointer level.
void cPlugInSessionIF::hdnWriteSignalXY(uint32_t handle, const uint32_t* pairs, uint32_t pairsSize, const double* const* values, uint32_t valuesSize, const uint64_t* const* stamps, uint32_t stampsSize, double timeout, cEnsStatus* status) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->WriteSignalXYMulti(pairs, pairsSize, values, valuesSize, stamps, stampsSize, timeout, status);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// The handle is still needed for a conversion, because the work is done by the session object.
// There is no timeout, as in the other three conversions.
void cPlugInSessionIF::ConvertFramesToSignalsSinglePoint(uint32_t handle, const void* frames, uint32_t framesSize, double* values, uint32_t valuesSize, uint64_t* stamps, uint32_t stampsSize, cEnsStatus* status) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->ConvertFramesToSignalsSinglePoint(frames, framesSize, values, valuesSize, stamps, stampsSize, status);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// Besides the frames buffer and its size there is a separate bytes output, which stays unwritten
// when no session is found.
void cPlugInSessionIF::ConvertSignalsToFramesSinglePoint(uint32_t handle, const double* values, uint32_t valuesSize, void* frames, uint32_t framesSize, uint32_t* bytes, cEnsStatus* status) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->ConvertSignalsToFramesSinglePoint(values, valuesSize, frames, framesSize, bytes, status);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// The interface passes the bytes as void*, the session wants uint8_t*. The cast changes the type
// only, and bytesSize goes on unscaled.
void cPlugInSessionIF::ConvertFramesToByteArraySinglePoint(uint32_t handle, const void* frames, uint32_t framesSize, void* bytes, uint32_t bytesSize, cEnsStatus* status) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->ConvertFramesToByteArraySinglePoint(frames, framesSize, static_cast<uint8_t*>(bytes), bytesSize, status);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// Here the byte array is the input, so the cast keeps const; frames and out are what the session
// may write.
void cPlugInSessionIF::ConvertByteArrayToFramesSinglePoint(uint32_t handle, const void* bytes, uint32_t bytesSize, void* frames, uint32_t framesSize, uint32_t* out, cEnsStatus* status) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->ConvertByteArrayToFramesSinglePoint(static_cast<const uint8_t*>(bytes), bytesSize, frames, framesSize, out, status);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// Scope is handed over as it came. Any rule about its values or about starting twice belongs to
// the session.
void cPlugInSessionIF::Start(uint32_t handle, uint32_t scope, cEnsStatus* status) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->Start(scope, status);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

void cPlugInSessionIF::Stop(uint32_t handle, uint32_t scope, cEnsStatus* status) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->Stop(scope, status);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// Fault is an output apart from both value and status, so a caller has three results to look at.
void cPlugInSessionIF::ReadState(uint32_t handle, uint32_t id, uint32_t size, void* value, int32_t* fault, cEnsStatus* status) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->ReadState(id, size, value, fault, status);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

void cPlugInSessionIF::WriteState(uint32_t handle, uint32_t id, uint32_t size, const void* value, cEnsStatus* status) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->WriteState(id, size, value, status);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

void cPlugInSessionIF::Flush(uint32_t handle, cEnsStatus* status) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->Flush(status);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// The lock stays in scope for the whole wait, so it may be held for as long as the timeout lets
// the session wait. Work added after the session call would lengthen that further.
void cPlugInSessionIF::Wait(uint32_t handle, uint32_t condition, uint32_t parameter, uint32_t* parameterOut, cEnsStatus* status, double timeout) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->Wait(condition, parameter, parameterOut, status, timeout);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// Forwards to the session's general CreateTimingSource. The offset is signed, so a negative one
// arrives unchanged.
void cPlugInSessionIF::hdnCreateVzTiming_FlexRayMacrotick(uint32_t handle, const char* name, int32_t offset, cEnsStatus* status) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->CreateTimingSource(name, offset, status);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// Source comes before destination; both are plain character pointers, so a swap would compile and
// reverse the route.
void cPlugInSessionIF::ConnectTerminals(uint32_t handle, const char* source, const char* destination, cEnsStatus* status) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->ConnectTerminals(source, destination, status);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

void cPlugInSessionIF::DisconnectTerminals(uint32_t handle, const char* source, const char* destination, cEnsStatus* status) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSession* session = lock.Get()) session->DisconnectTerminals(source, destination, status);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// Needs iSessionAe, which not every session has to implement. A null from EthernetSession covers
// both a missing session and an unsuited one, so a single test is enough before the call.
void cPlugInSessionIF::hdnReadFrameEthernet(uint32_t handle, void* headers, uint32_t length, uint32_t* frames,
                                            cEnsStatus* status, double timeout) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSessionAe* session = EthernetSession(lock, status))
            session->ReadFrameEthernet(headers, length, frames, status, timeout);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// The trailing 2 belongs to this interface only; the session method is WriteFrameEthernet. Count
// is passed on as given, without being turned into bytes.
void cPlugInSessionIF::hdnWriteFrameEthernet2(uint32_t handle, const void* packets, uint32_t count,
                                              cEnsStatus* status, double timeout) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSessionAe* session = EthernetSession(lock, status))
            session->WriteFrameEthernet(packets, count, status, timeout);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// A separate path from ReadState: it goes through iSessionAe, takes a timeout and has no id or
// fault output.
void cPlugInSessionIF::ReadStateTimeTrigger(uint32_t handle, uint32_t size, void* value, cEnsStatus* status,
                                            double timeout) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSessionAe* session = EthernetSession(lock, status))
            session->ReadStateTimeTrigger(size, value, status, timeout);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// Passes the 64-bit time and its timescale on together, without converting between timescales
// here.
void cPlugInSessionIF::FutureTimeTrigger(uint32_t handle, uint64_t when, uint32_t timescale, cEnsStatus* status) {
    try {
        tSessionLock lock(m_registry, handle, status);
        if (iSessionAe* session = EthernetSession(lock, status)) session->FutureTimeTrigger(when, timescale, status);
    } catch (...) {
        CatchIntoStatus(status, kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    }
}

// The result borrows the session found by the lock, so it may be used only while that lock is in
// scope; the callers keep both in the same try block.
iSessionAe* cPlugInSessionIF::EthernetSession(const tSessionLock& lock, cEnsStatus* status) {
    // No second error is added for a missing session, as the lock was already given the same
    // status when it was built.
    if (!lock.Get()) return nullptr;
    // On a pointer, dynamic_cast gives null for a session without this interface instead of
    // throwing, which is what the next test relies on.
    auto* session = dynamic_cast<iSessionAe*>(lock.Get());
    // The line recorded is this one for all four callers, so the status tells that the session
    // type was wrong but not which call found it.
    if (!session) status->SetInternalError(kEntryComponent, kFileIdPlugInSessionIF, __LINE__);
    return session;
}

}  // namespace kelvrnpi
