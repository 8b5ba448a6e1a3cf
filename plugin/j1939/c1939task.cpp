/*
 * Shares one pair of raw stream transports and one J1939 stack among the sessions of a CAN port.
 * Sessions enter through FindOrCreateForPort and leave through DetachSession; both take the list
 * mutex before the task's own, and that order must be kept. The first attach builds the transports
 * and then the stack, and the last detach takes them down. The stack's frame calls fetch the
 * current transport under m_mutex and use it unlocked, so transports can be replaced while the
 * stack runs. Errors travel in cEnsStatus, which the stack callbacks turn into plain codes.
 */
#include "plugin/j1939/c1939task.h"

#include <algorithm>

#include "hwmanager/core/port/iDevPortEnsIF.h"
#include "kelvornStatus.h"
#include "plugin/hwaccess/PlugInStatus.h"
#include "plugin/j1939/J1939Ids.h"
#include "plugin/j1939/J1939Stack.h"
#include "plugin/j1939/cECU.h"
#include "plugin/j1939/cTask.h"
#include "plugin/j1939/iJ1939Session.h"
#include "plugin/transport/DataObjectChoice.h"
#include "plugin/transport/ZovuraMessageTransport.h"

namespace kelvrnpi {

namespace {

using qvJ1939::kComponent;
using qvJ1939::kFileIdPortTask;

constexpr uint32_t kStreamTypeRawInput = 17;
constexpr uint32_t kStreamTypeRawOutput = 1;
constexpr uint32_t kModeRawInput = 6;
constexpr uint32_t kModeRawOutput = 9;
constexpr uint8_t kRawFlagA = 2;
constexpr uint8_t kStartNormal = 3;
// From this address up, CreateEcu starts a claim only when the ECU has a non-zero name.
constexpr uint8_t kClaimFromNoAddress = 254;

[[noreturn]] void RaiseInternal(uint32_t line) { throw nZOVURA000::cExceptionBase(kComponent, kFileIdPortTask, line); }

// Only a fatal status reaches the stack as a code; anything milder counts as 0.
int32_t CodeOf(const cEnsStatus& status) { return status.IsFatal() ? status.GetCode() : 0; }

// False for a null task and for one already taken off the list, so a repeated detach does nothing.
bool IsInList(const tPortTaskList& list, const std::shared_ptr<c1939task>& task) {
    return task && std::find(list.Tasks.begin(), list.Tasks.end(), task) != list.Tasks.end();
}

}  // namespace

tPortTaskList& PortTasks() {
    static tPortTaskList list;
    return list;
}

c1939task::c1939task(int32_t portKey) : m_portKey(portKey) {}

// The stack goes before the transports it calls through, and the transports before the port status
// they were given.
c1939task::~c1939task() {
    m_sessions.clear();
    m_stack.reset();
    m_txTransport.reset();
    m_rxTransport.reset();
    m_portStatus.reset();
}

// The constructor is private, so make_shared cannot reach it. A shared_ptr has to own the task,
// because AttachSession gets the stack's pointer to it from weak_from_this.
std::shared_ptr<c1939task> c1939task::Create(int32_t portKey) {
    return std::shared_ptr<c1939task>(new c1939task(portKey));
}

// ---- the list

std::shared_ptr<c1939task> c1939task::FindOrCreateForPort(tPortTaskList& list, iJ1939Session* session, int32_t portKey,
                                                          const std::shared_ptr<iDevPortEnsIF>& port,
                                                          uint32_t portValue, cEnsStatus& status) {
    if (status.IsFatal()) return nullptr;
    // Held across the search and the attach, so two sessions opening the same port at once cannot
    // each create a task for it.
    std::lock_guard lock(list.Mutex);
    try {
        for (const auto& task : list.Tasks) {
            if (task->GetPortKey() != portKey) continue;
            // AttachSession reports failure through status alone, so a task already listed is
            // returned even when the attach failed.
            task->AttachSession(session, port, portValue, status);
            return task;
        }
        auto task = Create(portKey);
        task->AttachSession(session, port, portValue, status);
        // On an error the throw skips the push, so a task whose first attach failed never gets
        // into the list.
        RaiseIfError(status);
        list.Tasks.push_back(task);
        return task;
    } catch (...) {
        CatchIntoStatus(&status, kComponent, kFileIdPortTask, __LINE__);
    }
    return nullptr;
}

void c1939task::DetachSession(tPortTaskList& list, iJ1939Session* session, const std::shared_ptr<c1939task>& task,
                              cEnsStatus& status) {
    std::lock_guard lock(list.Mutex);
    // RemoveSession is true only when the last session has left, so a task still in use stays
    // listed.
    if (!IsInList(list, task) || !task->RemoveSession(session, status)) return;
    try {
        list.Tasks.erase(std::find(list.Tasks.begin(), list.Tasks.end(), task));
        list.Tasks.shrink_to_fit();
    } catch (...) {
        CatchIntoStatus(&status, kComponent, kFileIdPortTask, __LINE__);
    }
}

// Has to run before DetachSession, while the closing session still counts. With two sessions, a
// call after one has left would find a count of 1 and abort the transports the other still uses.
void c1939task::AbortIfLastSession(tPortTaskList& list, cEnsStatus& status, const std::shared_ptr<c1939task>& task) {
    std::lock_guard lock(list.Mutex);
    if (!IsInList(list, task) || task->GetSessionCount() > 1) return;
    if (const auto rx = task->GetRx()) rx->Abort(status);
    if (const auto tx = task->GetTx()) tx->Abort(status);
}

// ---- sessions

std::shared_ptr<ZovuraMessageTransport> c1939task::CreateStreamTransport(bool output,
                                                                         const std::shared_ptr<iDevPortEnsIF>& port,
                                                                         uint32_t portValue) {
    uint32_t streamType = output ? kStreamTypeRawOutput : kStreamTypeRawInput;
    const tMessageAddress noAddress{};
    return std::make_shared<ZovuraMessageTransport>(port, m_portStatus, 0u, noAddress,
                                                    output ? kRoleForcedOutput : kRoleForcedInput, portValue, kRawFlagA,
                                                    &streamType, 0u, 0u, output ? kModeRawOutput : kModeRawInput,
                                                    portValue, uint8_t{0});
}

// Adds the session and builds what is missing. The first session gets transports and a stack, a
// later one joins those already running, and a later one that finds a transport aborted replaces
// both transports but keeps the stack.
void c1939task::AttachSession(iJ1939Session* session, const std::shared_ptr<iDevPortEnsIF>& port, uint32_t portValue,
                              cEnsStatus& status) {
    if (status.IsFatal()) return;
    bool first = false;
    try {
        // Released while transports and stack are built and taken again just to publish them,
        // since the stack callbacks need this mutex to reach a transport.
        std::unique_lock lock(m_mutex);
        m_sessions.push_back(session);
        first = m_sessions.size() == 1;
        // A closing last session aborted the transports for good; a session
        // that came before the task was dropped gets fresh ones.
        const bool aborted = (m_rxTransport && m_rxTransport->IsAborted()) ||
                             (m_txTransport && m_txTransport->IsAborted());
        if (!first && !aborted) return;
        // One status object serves the port from its first session to its last; replacement
        // transports get the same one.
        if (first) m_portStatus = std::make_shared<cEnsStatus>();
        lock.unlock();
        auto rx = CreateStreamTransport(false, port, portValue);
        auto tx = CreateStreamTransport(true, port, portValue);
        rx->SetQueueSize(kRawEntrySize, kRawInputEntries, status);
        tx->SetQueueSize(kRawEntrySize, kRawOutputEntries, status);
        rx->Commit(status);
        tx->Commit(status);
        rx->Start(status, kStartNormal, 0);
        tx->Start(status, kStartNormal, 0);
        // One check covers all the calls above. Nothing is published yet, so on a failure the
        // members still hold what they held before.
        RaiseIfError(status);
        lock.lock();
        // After the swaps rx and tx hold the old transports, which are released only after the
        // mutex is free.
        m_rxTransport.swap(rx);
        m_txTransport.swap(tx);
        lock.unlock();
        // The existing stack picks up the new transports by itself, as its callbacks ask GetRx and
        // GetTx on each call.
        if (!first) return;
        const auto self = weak_from_this().lock();
        if (!self) RaiseInternal(__LINE__);
        // The transports must be published by now, or a frame call from the new stack would get
        // kelvornErrNullPointer.
        auto stack = qvJ1939::CreateStack(self, status);
        lock.lock();
        m_stack = std::move(stack);
        lock.unlock();
        RaiseIfError(status);
    } catch (...) {
        CatchIntoStatus(&status, kComponent, kFileIdPortTask, __LINE__);
        // A later session that fails must not take away the transports the earlier ones are
        // running on.
        if (first) DropTransports();
    }
}

// The pointers are declared outside the locked block, so the transports are released after the
// mutex is free.
void c1939task::DropTransports() {
    std::shared_ptr<ZovuraMessageTransport> rx;
    std::shared_ptr<ZovuraMessageTransport> tx;
    {
        std::lock_guard lock(m_mutex);
        rx.swap(m_rxTransport);
        tx.swap(m_txTransport);
    }
}

bool c1939task::RemoveSession(iJ1939Session* session, cEnsStatus& status) {
    std::shared_ptr<qvJ1939::cTask> stack;
    {
        std::lock_guard lock(m_mutex);
        const auto it = std::find(m_sessions.begin(), m_sessions.end(), session);
        // A session that never attached or has already left is an internal error, and false keeps
        // the task listed.
        if (it == m_sessions.end()) {
            status.SetInternalError(kComponent, kFileIdPortTask, __LINE__);
            return false;
        }
        m_sessions.erase(it);
        if (!m_sessions.empty()) {
            // The leaving session may have detached the stack's last driver
            // object, which stopped the threads the others still need.
            if (m_stack && m_stack->Tp.ThreadsWanted.load()) m_stack->Tp.StartThreads();
            return false;
        }
        // With the stack taken out under the lock, GetOrCreateEcu fails from here on instead of
        // using a stack about to be destroyed.
        stack.swap(m_stack);
    }
    // The transports are stopped first but stay reachable until the stack is destroyed, because
    // its callbacks may fetch them until then. The port status is merged last, so that it can
    // include errors from the teardown.
    if (const auto rx = GetRx()) rx->Stop(status, kStartNormal, 0);
    if (const auto tx = GetTx()) tx->Stop(status, kStartNormal, 0);
    if (stack) qvJ1939::DestroyStack(stack);
    DropTransports();
    if (m_portStatus) status.Merge(*m_portStatus);
    return true;
}

size_t c1939task::GetSessionCount() const {
    std::lock_guard lock(m_mutex);
    return m_sessions.size();
}

std::shared_ptr<qvJ1939::cTask> c1939task::GetStack() const {
    std::lock_guard lock(m_mutex);
    return m_stack;
}

std::shared_ptr<ZovuraMessageTransport> c1939task::GetRx() const {
    std::lock_guard lock(m_mutex);
    return m_rxTransport;
}

std::shared_ptr<ZovuraMessageTransport> c1939task::GetTx() const {
    std::lock_guard lock(m_mutex);
    return m_txTransport;
}

// ---- ECUs

std::shared_ptr<qvJ1939::cECU> c1939task::FindEcu(const std::shared_ptr<qvJ1939::cTask>& stack, uint64_t name) {
    if (!stack) return nullptr;
    std::lock_guard lock(stack->Mutex);
    auto& ecus = stack->Ecus;
    // The stack holds weak references, and entries whose ECU is gone are erased on the way. The
    // index stays put after an erase because the next entry has moved into its place: with a dead
    // entry at 0 and a live one at 1, the second pass finds the live one at 0.
    for (size_t i = 0; i < ecus.size();) {
        const auto ecu = ecus[i].lock();
        if (!ecu) {
            ecus.erase(ecus.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (ecu->GetName() == name) return ecu;
        ++i;
    }
    return nullptr;
}

std::shared_ptr<qvJ1939::cECU> c1939task::CreateEcu(const std::shared_ptr<qvJ1939::cTask>& stack, const char* ecuName,
                                                    uint8_t address, uint64_t name, cEnsStatus& status) {
    if (status.IsFatal()) return nullptr;
    try {
        if (!stack) RaiseInternal(__LINE__);
        if (ecuName == nullptr) throw nZOVURA000::cExceptionBase(kComponent, kFileIdPortTask, __LINE__, kelvornErrNullPointer);
        auto ecu = std::make_shared<qvJ1939::cECU>(ecuName, stack);
        ecu->SetName(name);
        // Only a nameless ECU without a usable address skips the claim. Name 0 with address 128
        // claims 128, name 0 with 254 sends nothing, and a non-zero name with 254 announces itself
        // from the null address.
        if (name != 0 || address < kClaimFromNoAddress) ecu->StartClaim(address, true);
        stack->AddEcu(ecu);
        return ecu;
    } catch (...) {
        CatchIntoStatus(&status, kComponent, kFileIdPortTask, __LINE__);
    }
    return nullptr;
}

std::shared_ptr<qvJ1939::cECU> c1939task::GetOrCreateEcu(iJ1939Session* caller, const char* ecuName, uint8_t address,
                                                         uint64_t name, cEnsStatus& status) {
    if (status.IsFatal()) return nullptr;
    try {
        const auto stack = GetStack();
        auto ecu = FindEcu(stack, name);
        if (ecu) {
            // A known ECU is moved to the requested address instead of being created twice.
            // StartClaim does nothing if a claim for that address is still running.
            ecu->StartClaim(address, true);
        } else {
            // CreateEcu rejects a null name, so an unnamed ECU gets an empty one; the sessions
            // below still see the caller's pointer.
            ecu = CreateEcu(stack, ecuName != nullptr ? ecuName : "", address, name, status);
            RaiseIfError(status);
        }
        std::vector<iJ1939Session*> offered;
        // A named ECU is offered to every session of the port, an unnamed one only to the caller.
        // The list is copied so that the sessions are called without m_mutex, which is not
        // recursive and would deadlock if they called back into the task.
        if (ecuName != nullptr && ecuName[0] != '\0') {
            std::lock_guard lock(m_mutex);
            offered = m_sessions;
        } else {
            offered.push_back(caller);
        }
        for (iJ1939Session* session : offered) {
            if (session != nullptr) session->OnJ1939AddressClaimed(ecuName, address, ecu, &status);
        }
        return ecu;
    } catch (...) {
        CatchIntoStatus(&status, kComponent, kFileIdPortTask, __LINE__);
    }
    return nullptr;
}

// ---- stack callbacks

int32_t c1939task::ReadFrames(uint8_t* buffer, uint32_t size, const cTimeout& timeout, uint32_t* bytesRead) {
    cEnsStatus status;
    // The copied pointer keeps the transport alive for the whole call, even if another thread
    // swaps it out meanwhile.
    const auto rx = GetRx();
    if (!rx) return kelvornErrNullPointer;
    rx->ReadFrames(buffer, size, -1, timeout, bytesRead, status);
    return CodeOf(status);
}

int32_t c1939task::WriteFrames(const uint8_t* buffer, uint32_t size, const cTimeout& timeout) {
    cEnsStatus status;
    const auto tx = GetTx();
    if (!tx) return kelvornErrNullPointer;
    tx->WriteFrames(buffer, size, timeout, status);
    return CodeOf(status);
}

int32_t c1939task::GetPendingFrameCount(uint32_t* count) {
    cEnsStatus status;
    const auto rx = GetRx();
    if (!rx || count == nullptr) return kelvornErrNullPointer;
    *count = rx->GetPendingCount(status);
    return CodeOf(status);
}

int32_t c1939task::CheckPort() {
    const auto rx = GetRx();
    if (!rx) return 0;
    cEnsStatus status;
    // The count is of no interest; the call is made for the error it leaves in status.
    rx->GetPendingCount(status);
    return CodeOf(status);
}

int32_t c1939task::WaitForTransmitComplete(const cTimeout& timeout) {
    cEnsStatus status;
    const auto tx = GetTx();
    if (!tx) return kelvornErrNullPointer;
    tx->WaitForTransmitComplete(timeout, status);
    return CodeOf(status);
}

}  // namespace kelvrnpi
