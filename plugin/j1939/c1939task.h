#pragma once
// The J1939 port task: one per CAN port with J1939 sessions. It owns the
// port's raw input and output stream transports, through which the port's
// J1939 stack reads and writes bus frames, creates the stack when the first
// session attaches and destroys it when the last one leaves, and finds or
// creates the ECUs the sessions act as.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/ensStatus/cEnsStatus.h"
#include "plugin/j1939/iJ1939Callbacks.h"

class iDevPortEnsIF;

namespace qvJ1939 {
class cTask;
class cECU;
}  // namespace qvJ1939

namespace kelvrnpi {

class iJ1939Session;
class ZovuraMessageTransport;
class c1939task;

// The plug-in's list of port tasks; its operations take the mutex.
struct tPortTaskList {
    std::mutex Mutex;
    std::vector<std::shared_ptr<c1939task>> Tasks;
};

// The list of the loaded plug-in.
tPortTaskList& PortTasks();

class c1939task : public iJ1939Callbacks, public std::enable_shared_from_this<c1939task> {
public:
    static std::shared_ptr<c1939task> Create(int32_t portKey);
    c1939task(const c1939task&) = delete;
    c1939task& operator=(const c1939task&) = delete;
    ~c1939task() override;

    // Operations on the list. `portValue` goes to the raw transports' data
    // objects as their parent.
    static std::shared_ptr<c1939task> FindOrCreateForPort(tPortTaskList& list, iJ1939Session* session, int32_t portKey,
                                                          const std::shared_ptr<iDevPortEnsIF>& port, uint32_t portValue,
                                                          cEnsStatus& status);
    static void DetachSession(tPortTaskList& list, iJ1939Session* session, const std::shared_ptr<c1939task>& task,
                              cEnsStatus& status);
    static void AbortIfLastSession(tPortTaskList& list, cEnsStatus& status, const std::shared_ptr<c1939task>& task);

    void AttachSession(iJ1939Session* session, const std::shared_ptr<iDevPortEnsIF>& port, uint32_t portValue,
                       cEnsStatus& status);
    // True when the task became empty.
    bool RemoveSession(iJ1939Session* session, cEnsStatus& status);
    std::shared_ptr<qvJ1939::cECU> GetOrCreateEcu(iJ1939Session* caller, const char* ecuName, uint8_t address,
                                                  uint64_t name, cEnsStatus& status);

    // ECUs of a stack.
    static std::shared_ptr<qvJ1939::cECU> FindEcu(const std::shared_ptr<qvJ1939::cTask>& stack, uint64_t name);
    static std::shared_ptr<qvJ1939::cECU> CreateEcu(const std::shared_ptr<qvJ1939::cTask>& stack, const char* ecuName,
                                                    uint8_t address, uint64_t name, cEnsStatus& status);

    // Stack callbacks.
    int32_t ReadFrames(uint8_t* buffer, uint32_t size, const cTimeout& timeout, uint32_t* bytesRead) override;
    int32_t WriteFrames(const uint8_t* buffer, uint32_t size, const cTimeout& timeout) override;
    int32_t GetPendingFrameCount(uint32_t* count) override;
    int32_t WaitForTransmitComplete(const cTimeout& timeout) override;

    // 0, or the error the port's raw input answers when asked how much it
    // holds (a board that is gone); 0 while the task has no raw input.
    int32_t CheckPort();

    std::shared_ptr<qvJ1939::cTask> GetStack() const;
    int32_t GetPortKey() const { return m_portKey; }
    size_t GetSessionCount() const;

private:
    explicit c1939task(int32_t portKey);
    std::shared_ptr<ZovuraMessageTransport> CreateStreamTransport(bool output, const std::shared_ptr<iDevPortEnsIF>& port,
                                                                  uint32_t portValue);
    std::shared_ptr<ZovuraMessageTransport> GetRx() const;
    std::shared_ptr<ZovuraMessageTransport> GetTx() const;
    void DropTransports();

    // Guards the fields below against the stack's threads.
    mutable std::mutex m_mutex;
    std::shared_ptr<cEnsStatus> m_portStatus;
    std::shared_ptr<ZovuraMessageTransport> m_rxTransport;
    std::shared_ptr<ZovuraMessageTransport> m_txTransport;
    std::shared_ptr<qvJ1939::cTask> m_stack;
    int32_t m_portKey;
    std::vector<iJ1939Session*> m_sessions;
};

}  // namespace kelvrnpi
