#pragma once
// The stand-in daemon's IpStackMgr handler: instance ids, the running
// stacks' names from /proc/net/unix, and a log of the default-stack and
// test-stack requests (failed with a scripted code when one is set).
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ipstack/idl/IpStackMgr.h"

namespace kelsim::stackd {

// Stack names of the abstract sockets "kelvrnipstack:<name>" in a socket
// table in the format of /proc/net/unix, sorted and each once.
std::vector<std::string> StackNamesFromUnixTable(const std::string& table);

class tSimDaemon : public thrift::IpStackMgrIf {
public:
    // `logPath` empty: no log. `failure` not 0: the code the logged
    // requests fail with.
    tSimDaemon(std::string logPath, int32_t failure) : m_logPath(std::move(logPath)), m_failure(failure) {}

    int16_t GetUnusedStackInstanceId(const int64_t processId) override;
    void ReleaseStackInstanceId(const int16_t instanceId) override;
    void EnableDefaultStack(const std::string& interfaceName, const bool enable) override;
    void GetAllStacksNames(std::vector<std::string>& _return) override;
    void TestCreateStacks(const std::string& interfaceName, const int32_t numStacks) override;

private:
    void LogRequest(const std::string& line);

    // A process holding an instance id, known by its id and start time.
    struct tHolder {
        int64_t pid;
        uint64_t start;
    };

    std::mutex m_mutex;
    std::string m_logPath;
    int32_t m_failure;
    std::map<int16_t, tHolder> m_holders;  // by instance id
    std::vector<int16_t> m_released;       // the last released first
    int32_t m_nextFresh = 1;
};

}  // namespace kelsim::stackd
