// Session base: start, stop, state, flush, wait, terminals, abort and the
// answers of operations a mode does not offer.
#include <cerrno>
#include <cstring>
#include <strings.h>
#include <time.h>

#include "kelvornStatus.h"
#include "plugin/hwaccess/cTimeout.h"
#include "plugin/session/cSession.h"

namespace kelvrnpi {
namespace {

// The position of a name is the terminal number handed to the interface in Connect and Disconnect,
// so entries must not be reordered or removed. "FrontPanel0" gives 8 and "LogTrigger" gives 19.
const char* const kTerminalNames[] = {
    "PXI_Trig0",  "PXI_Trig1",     "PXI_Trig2",     "PXI_Trig3",      "PXI_Trig4",
    "PXI_Trig5",  "PXI_Trig6",     "PXI_Trig7",     "FrontPanel0",    "FrontPanel1",
    "PXI_Star",   "PXI_Clk10",     "10MHzTimebase", "1MHzTimebase",   "MasterTimebase",
    "CommTrigger", "StartTrigger", "FlexRayStartCycle", "FlexRayMacrotick", "LogTrigger",
};

// Accepts protocol 1 with modes 0 to 2 and 6 to 8; modes 3 to 5 and anything above 8 fail.
// WriteFrame uses it to decide whether a write may become a remote request.
bool IsCanInputMode(uint32_t protocol, uint32_t mode) {
    return protocol == 1 && (mode <= 2 || (mode >= 6 && mode <= 8));
}

// nanosleep stores the unslept time back into left when a signal interrupts it, so the loop sleeps
// only the rest instead of starting over. 1500 ms becomes 1 s and 500000000 ns. An error other
// than EINTR ends the wait early.
void SleepMs(uint32_t milliseconds) {
    timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace

// Compares without regard to case and returns the table index, or -1 for a null or unknown name.
int32_t FindTerminal(const char* name) {
    if (!name) return -1;
    // Zero filling plus copying at most 31 characters keeps the text terminated, which strncpy
    // alone does not ensure. Every table name is far shorter than 31 characters, so a name cut off
    // here cannot match by accident.
    char copy[32] = {};
    std::strncpy(copy, name, sizeof copy - 1);
    for (size_t i = 0; i < sizeof kTerminalNames / sizeof kTerminalNames[0]; ++i)
        if (strcasecmp(copy, kTerminalNames[i]) == 0) return static_cast<int32_t>(i);
    return -1;
}

// Start and Stop have no logic of their own: they pass through StartScope and StopScope to the
// Impl methods. StartOnDemand and ActivateTimingSource join that path at StartScope.
void cSession::Start(uint32_t scope, cEnsStatus* status) { StartScope(scope, status); }
void cSession::Stop(uint32_t scope, cEnsStatus* status) { StopScope(scope, status); }
void cSession::StartScope(uint32_t scope, cEnsStatus* status) { StartImpl(scope, status); }
void cSession::StopScope(uint32_t scope, cEnsStatus* status) { StopImpl(scope, status); }

// Commits the session's own objects before the interface. Failures of PDUs and frames are judged
// once, after both loops, and a fatal one keeps the interface from being committed.
void cSession::Commit(cEnsStatus* status) {
    if (status->IsFatal()) return;
    for (const auto& pdu : m_pdus) pdu->Commit(status);
    for (const auto& frame : m_frames) frame->Commit(status);
    // A subordinate session ends here with success, so it needs no interface object; for others a
    // missing one is an internal error.
    if (status->IsFatal() || m_subordinate) return;
    if (!m_ico) {
        SetSessionInternalError(status, __LINE__);
        return;
    }
    m_ico->CommitIfIdle(status);
}

// The scope selects the parts: kScopeInterface starts only the interface, kScopeAll the messages
// and then the interface, and other scopes only the messages. Everything is committed first, and a
// fatal commit starts nothing.
void cSession::StartImpl(uint32_t scope, cEnsStatus* status) {
    if (status->IsFatal()) return;
    Commit(status);
    if (status->IsFatal()) return;
    bool starts = false;
    if (scope != kScopeInterface) {
        // If everything already runs, nothing is started again and starts stays false, so a later
        // interface failure does not stop messages that were running before this call. One stopped
        // message is enough to send Start to all of them.
        if (!AreFramesRunning(status)) {
            starts = true;
            for (const auto& pdu : m_pdus) pdu->Start(scope, status);
            for (const auto& frame : m_frames) frame->Start(scope, status);
        }
        // A subordinate session never starts the interface, neither here nor in the branch below.
        if (m_subordinate || scope != kScopeAll) return;
    } else if (m_subordinate) {
        return;
    }
    if (status->IsFatal()) return;
    if (!m_ico) {
        SetSessionInternalError(status, __LINE__);
        return;
    }
    m_ico->Start(status);
    // An interface that refused the start sends nothing of this session.
    if (status->IsFatal() && starts) {
        // The rollback needs a status of its own: the caller's is already fatal and must keep the
        // error that explains the refused start.
        cEnsStatus undone;
        for (const auto& item : m_items) item->Stop(scope, &undone);
    }
}

// Messages are stopped before the interface. kScopeAll uses Stop on the interface and
// kScopeInterface uses StopInterface; the other scopes leave the interface as it is.
void cSession::StopImpl(uint32_t scope, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (scope != kScopeInterface && AreFramesRunning(status))
        for (const auto& item : m_items) item->Stop(scope, status);
    // Unlike in StartImpl, a missing interface object is no error: there is simply nothing more to
    // stop.
    if (!m_ico) return;
    if (scope == kScopeAll)
        m_ico->Stop(status);
    else if (scope == kScopeInterface)
        m_ico->StopInterface(status);
}

// True only if no frame and no PDU is stopped, which also makes it true for a session that has
// neither. StartImpl then starts no messages and CommitIfStopped commits nothing.
bool cSession::AreFramesRunning(cEnsStatus*) {
    for (const auto& frame : m_frames)
        if (!frame->IsStarted()) return false;
    for (const auto& pdu : m_pdus)
        if (!pdu->IsStarted()) return false;
    return true;
}

// States 0 to 2 do not count as running, and neither does a session without an interface object.
bool cSession::IsInterfaceRunning(cEnsStatus* status) { return m_ico && m_ico->GetInterfaceState(status) > 2; }

// Two ids are answered from the session's own messages; any other goes to the interface, which
// then must exist.
void cSession::ReadState(uint32_t id, uint32_t size, void* value, int32_t* fault, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (id == kStateFramesRunning) {
        // The size is judged first, so a short buffer that is also null reports
        // kelvornErrBufferTooSmall.
        if (size < 4 || !value) {
            SetSessionError(status, __LINE__, size < 4 ? kelvornErrBufferTooSmall : kelvornErrNullPointer);
            return;
        }
        bool anyRunning = false;
        bool anyStopped = false;
        // The conditional picks which of the two flags is set, so each message marks exactly one.
        // It asks for the transport state, not for IsStarted as AreFramesRunning does.
        auto look = [&](const std::shared_ptr<iSessionMessage>& m) {
            (m->IsTransportRunning(status) ? anyRunning : anyStopped) = true;
        };
        for (const auto& frame : m_frames) look(frame);
        for (const auto& pdu : m_pdus) look(pdu);
        // 1 means all running, 0 all stopped and 2 mixed: two running frames and one stopped PDU
        // give 2. Without any message both flags stay false and the result is 1.
        const uint32_t state = anyRunning && anyStopped ? 2 : (anyStopped ? 0 : 1);
        std::memcpy(value, &state, sizeof state);
        return;
    }
    if (id == kStateJ1939) {
        if (!m_j1939) {
            SetSessionError(status, __LINE__, kelvornErrNotJ1939Session);
            return;
        }
        ReadJ1939State(size, value, fault, status);
        return;
    }
    if (!m_ico) {
        SetSessionInternalError(status, __LINE__);
        return;
    }
    m_ico->ReadState(id, size, value, fault, status);
}

// Asks the items in turn and ends at the first with a nonzero fault, so value and fault describe
// that item. Without a fault the last item's answer remains; with no items neither output is
// written.
void cSession::ReadJ1939State(uint32_t size, void* value, int32_t* fault, cEnsStatus*) {
    for (const auto& item : m_items) {
        // Each item gets a fresh status, so an error from one does not carry over to the next.
        cEnsStatus own;
        int32_t itemFault = 0;
        item->ReadTransportJ1939State(size, value, &itemFault, &own);
        if (fault) *fault = itemFault;
        if (itemFault != 0) break;
    }
}

void cSession::WriteState(uint32_t id, uint32_t size, const void* value, cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!m_ico) {
        SetSessionInternalError(status, __LINE__);
        return;
    }
    m_ico->WriteState(id, size, value, status);
}

void cSession::Flush(cEnsStatus* status) {
    if (status->IsFatal()) return;
    for (const auto& item : m_items) item->FlushTransport(status);
}

// Transmit completion is awaited on the message item, interface conditions on the interface
// object. The two unnamed arguments are ignored, so nothing is written through the pointer.
void cSession::Wait(uint32_t condition, uint32_t, uint32_t*, cEnsStatus* status, double timeout) {
    if (status->IsFatal()) return;
    const cTimeout limit(timeout);
    switch (condition) {
    case kWaitTransmitComplete:
        // The wait covers one item only, so an empty session is refused just like one with
        // several.
        if (m_items.size() != 1) {
            SetSessionError(status, __LINE__, kelvornErrSingleItemRequired);
            return;
        }
        m_items.front()->WaitTransport(limit, status);
        return;
    case kWaitIntfCommunicating:
    case kWaitIntfRemoteWakeup:
    case kWaitIntfAny:
        if (!m_ico) {
            SetSessionInternalError(status, __LINE__);
            return;
        }
        m_ico->WaitForEvent(condition, limit, status);
        return;
    default:
        SetSessionError(status, __LINE__, kelvornErrUnknownWaitCondition);
    }
}

namespace {

// Shared steps of connecting and disconnecting terminals.
bool ResolveTerminals(iSessionIco* ico, const char* source, const char* destination, int32_t* from, int32_t* to,
                      cEnsStatus* status, uint32_t line) {
    // The line comes from the caller, so the error shows whether connecting or disconnecting
    // failed.
    if (!ico) {
        status->SetInternalError(kSessionComponent, kSessionFileId, line);
        return false;
    }
    // The form factor is checked before the names, so a device without terminals gives
    // kelvornErrNoTerminals even when the names are wrong too.
    uint32_t formFactor = 0;
    ico->GetProperty(kPropDeviceFormFactor, sizeof formFactor, &formFactor, status);
    if (status->IsFatal()) return false;
    if (formFactor == kFormFactorWithoutTerminals) {
        status->SetError(kSessionComponent, kSessionFileId, line, kelvornErrNoTerminals);
        return false;
    }
    *from = FindTerminal(source);
    *to = FindTerminal(destination);
    // Both indexes must be valid here because the callers cast them to unsigned, where -1 would
    // turn into 4294967295.
    if (*from < 0 || *to < 0) {
        status->SetError(kSessionComponent, kSessionFileId, line, kelvornErrWaitAborted);
        return false;
    }
    return true;
}

}  // namespace

void cSession::ConnectTerminals(const char* source, const char* destination, cEnsStatus* status) {
    if (status->IsFatal()) return;
    int32_t from = -1;
    int32_t to = -1;
    // A true result also means that m_ico is not null, so no further check is needed before
    // Connect.
    if (ResolveTerminals(m_ico.get(), source, destination, &from, &to, status, __LINE__))
        m_ico->Connect(static_cast<uint32_t>(from), static_cast<uint32_t>(to), status);
}

void cSession::DisconnectTerminals(const char* source, const char* destination, cEnsStatus* status) {
    if (status->IsFatal()) return;
    int32_t from = -1;
    int32_t to = -1;
    if (ResolveTerminals(m_ico.get(), source, destination, &from, &to, status, __LINE__))
        m_ico->Disconnect(static_cast<uint32_t>(from), static_cast<uint32_t>(to), status);
}

// Does not look at the incoming status first, so the teardown runs even after an earlier fatal
// error.
void cSession::Abort(cEnsStatus* status) {
    // The flag is set before the port lock is requested, so a thread that reads it can learn of
    // the closing while this one still waits for the lock.
    m_closing.store(true, std::memory_order_release);
    if (m_interfaceNumber != 0 && m_devicePort) {
        cEnsStatus lockStatus;
        m_devicePort->LockPort(kPortTransactionOwn, &lockStatus);
        for (const auto& item : m_items) {
            // A separate status per item lets the remaining items be aborted after one fails;
            // Merge then carries each result to the caller.
            cEnsStatus own;
            item->Abort(&own);
            status->Merge(own);
        }
        if (m_ico) {
            cEnsStatus own;
            m_ico->ReleaseEventRef(&own);
            status->Merge(own);
        }
        cEnsStatus unlockStatus;
        m_devicePort->UnlockPort(&unlockStatus);
    }
    // Runs after the port is unlocked, and also for a session that has no port.
    AbortJ1939Task(status);
}

// A running session was already committed by StartImpl, so only a stopped one is committed here.
void cSession::CommitIfStopped(cEnsStatus* status) {
    if (!AreFramesRunning(status)) Commit(status);
}

// Starts a stopped session when an operation needs it. Modes for which IsOutputMode is false start
// regardless of m_autoStart; the others start only if it is set.
void cSession::StartOnDemand(cEnsStatus* status) {
    if (AreFramesRunning(status)) return;
    const bool outputOrConversion = IsOutputMode(m_mode);
    if (outputOrConversion && !m_autoStart) return;
    StartScope(kScopeAll, status);
}

// Must be called with the port locked. The lock is given up during the sleep so that others can
// use the port, and is taken again before returning. Anything the lock protects may have changed
// by then, so callers must read it anew.
void cSession::SleepUnlocked(uint32_t milliseconds, cEnsStatus* status) {
    if (m_devicePort) {
        cEnsStatus unlock;
        m_devicePort->UnlockPort(&unlock);
    }
    // After an error the sleep is skipped, but unlocking and locking still happen, so the caller
    // holds the lock on return either way.
    if (status->IsNonFatal()) SleepMs(milliseconds);
    if (m_devicePort) {
        cEnsStatus lock;
        m_devicePort->LockPort(0, &lock);
    }
}

// ---- operations a mode does not offer

#define KEL_NOT_OFFERED SetSessionError(status, __LINE__, kelvornErrWaitNotOutputQueue)

// The macro expands inside each method, so it needs a parameter called status, and __LINE__ tells
// the methods apart in the reported error.
void cSession::ReadFrame(void*, uint32_t, uint32_t*, cEnsStatus* status, double) { KEL_NOT_OFFERED; }

// The frame data is ignored. In a CAN input mode a write asks the session's frames for remote
// requests; it succeeds if at least one frame accepts, and otherwise ends in the same error as the
// methods around it.
void cSession::WriteFrame(const void*, uint32_t, cEnsStatus* status, double) {
    if (status->IsFatal()) return;
    CommitIfStopped(status);
    if (status->IsFatal()) return;
    if (IsCanInputMode(m_protocol, m_mode)) {
        bool sent = false;
        // RequestRemote must stand left of the ||. The other way round, the first success would
        // short-circuit the test and the remaining frames would never be asked.
        for (const auto& frame : m_frames) sent = frame->RequestRemote(status) || sent;
        if (sent || status->IsFatal()) return;
    }
    KEL_NOT_OFFERED;
}

void cSession::ReadSignalSinglePoint(double*, uint32_t, uint64_t*, uint32_t, cEnsStatus* status) { KEL_NOT_OFFERED; }
void cSession::WriteSignalSinglePoint(const double*, uint32_t, cEnsStatus* status) { KEL_NOT_OFFERED; }
void cSession::ReadSignalWaveform(uint64_t*, double*, double*, uint32_t, uint32_t*, double, cEnsStatus* status) {
    KEL_NOT_OFFERED;
}
void cSession::WriteSignalWaveform(const double*, uint32_t, cEnsStatus* status, double) { KEL_NOT_OFFERED; }
void cSession::ReadSignalXY(uint64_t*, double*, uint32_t, uint64_t*, uint32_t, uint32_t*, uint32_t,
                            cEnsStatus* status) {
    KEL_NOT_OFFERED;
}
void cSession::WriteSignalXY(const uint32_t*, uint32_t, const double*, uint32_t, const uint64_t*, uint32_t, double,
                             cEnsStatus* status) {
    KEL_NOT_OFFERED;
}
void cSession::ConvertFramesToSignalsSinglePoint(const void*, uint32_t, double*, uint32_t, uint64_t*, uint32_t,
                                                 cEnsStatus* status) {
    KEL_NOT_OFFERED;
}
void cSession::ConvertSignalsToFramesSinglePoint(const double*, uint32_t, void*, uint32_t, uint32_t*,
                                                 cEnsStatus* status) {
    KEL_NOT_OFFERED;
}
void cSession::ConvertFramesToByteArraySinglePoint(const void*, uint32_t, uint8_t*, uint32_t, cEnsStatus* status) {
    KEL_NOT_OFFERED;
}
void cSession::ConvertByteArrayToFramesSinglePoint(const uint8_t*, uint32_t, void*, uint32_t, uint32_t*,
                                                   cEnsStatus* status) {
    KEL_NOT_OFFERED;
}
void cSession::hdnReadFrame(void*, uint32_t, uint32_t, uint32_t*, cEnsStatus* status, double) { KEL_NOT_OFFERED; }
void cSession::ReadSignalWaveformMulti(uint64_t*, double*, double**, uint32_t, uint32_t*, double, cEnsStatus* status) {
    KEL_NOT_OFFERED;
}
void cSession::WriteSignalWaveformMulti(const double* const*, uint32_t, cEnsStatus* status, double) { KEL_NOT_OFFERED; }
void cSession::ReadSignalXYMulti(uint64_t*, double**, uint32_t, uint64_t**, uint32_t, uint32_t*, uint32_t,
                                 cEnsStatus* status) {
    KEL_NOT_OFFERED;
}
void cSession::WriteSignalXYMulti(const uint32_t*, uint32_t, const double* const*, uint32_t, const uint64_t* const*, uint32_t,
                                  double, cEnsStatus* status) {
    KEL_NOT_OFFERED;
}

#undef KEL_NOT_OFFERED

// ---- timing sources: none is ever created

void cSession::CreateTimingSource(const char*, int32_t, cEnsStatus* status) {
    SetSessionError(status, __LINE__, kelvornErrTimingSourceUnsupported);
}
void cSession::UnregisterTimingSource(cEnsStatus*) {}
void cSession::ReleaseTimingSource(cEnsStatus*) {}
// There is no source to advance, so the result is 1 whatever the argument.
uint32_t cSession::UpdateTimingSource(uint64_t, cEnsStatus*) { return 1; }
bool cSession::IsIdle() { return !m_timingSourceActive; }
// One stopped part is enough to request both. If the frames run and only the interface is stopped,
// StartImpl leaves the frames alone and starts just the interface.
void cSession::ActivateTimingSource(cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!IsInterfaceRunning(status) || !AreFramesRunning(status)) StartScope(kScopeAll, status);
}
void cSession::DeactivateTimingSource(cEnsStatus*) { m_timingSourceActive = false; }

}  // namespace kelvrnpi
