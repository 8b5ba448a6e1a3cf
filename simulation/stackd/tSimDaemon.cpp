/*
 * Hands out stack instance ids to processes and takes them back, finds running stacks in the
 * kernel's socket table, and records default-stack and test-stack requests without acting on them.
 * Ids pass between a counter of fresh ones, a map of holders and a list of released ones, all
 * under one mutex that the request log shares. Errors reach the caller as a thrown IpcException.
 */
#include "simulation/stackd/tSimDaemon.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>

#include "foundation/host/ProcessStart.h"
#include "ipstack/shared/IpStackConstants.h"
#include "kelvrnipstackStatus.h"

namespace kelsim::stackd {

namespace {

constexpr int32_t kMaxInstanceId = 65535;

[[noreturn]] void Fail(int32_t code, const std::string& json) {
    thrift::IpcException error;
    error.code = code;
    error.description = json;
    throw error;
}

bool InRange(int64_t pid) { return pid > 0 && pid <= INT32_MAX; }

}  // namespace

std::vector<std::string> StackNamesFromUnixTable(const std::string& table) {
    const std::string prefix = std::string("@") + nKELVRNIPSTACK_LIB_23_8::kIpcNamePrefix;
    // A socket accepted from a listener shows the listener's path too, so one stack can fill
    // several lines.
    std::set<std::string> names;
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
        // Num RefCount Protocol Flags Type St Inode Path
        std::istringstream fields(line);
        std::string field, path;
        // Skips the seven columns before the path; an unbound socket has no eighth and is passed
        // over.
        for (int i = 0; i < 7 && fields >> field; ++i) {
        }
        if (!(fields >> path)) continue;
        while (!path.empty() && path.back() == '@') path.pop_back();  // NUL padding shows as '@'
        if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0)
            names.insert(path.substr(prefix.size()));
    }
    return {names.begin(), names.end()};
}

int16_t tSimDaemon::GetUnusedStackInstanceId(const int64_t processId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Ids run from 1 to 65535 and wrap in int16_t (65535 becomes -1), but none becomes 0, so 0 can
    // mean that none was found.
    int32_t id = 0;
    if (!m_released.empty()) {
        id = m_released.back();
        m_released.pop_back();
    } else if (m_nextFresh <= kMaxInstanceId) {
        id = m_nextFresh++;
    } else {
        // Reached only when no released or fresh id is left: takes over the id of a holder that is
        // gone or whose pid could not be a process.
        for (const auto& [held, holder] : m_holders)
            if (!InRange(holder.pid) || kelhost::ProcessGone(uint32_t(holder.pid), holder.start)) {
                id = held;
                break;
            }
        if (id == 0) Fail(kelvrnipstackErrInternal, "{\"reason\":\"no free stack instance id\"}");
    }
    // Replaces a gone holder's entry, if any. The start time tells this process from a later one
    // with the same pid.
    m_holders[static_cast<int16_t>(id)] =
        tHolder{processId, InRange(processId) ? kelhost::HolderStart(uint32_t(processId)) : 0};
    return static_cast<int16_t>(id);
}

void tSimDaemon::ReleaseStackInstanceId(const int16_t instanceId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only an id still held is listed: a second release would otherwise list it twice and give it
    // to two holders.
    if (m_holders.erase(instanceId) == 1) m_released.push_back(instanceId);
}

void tSimDaemon::EnableDefaultStack(const std::string& interfaceName, const bool enable) {
    LogRequest("EnableDefaultStack " + interfaceName + (enable ? " 1" : " 0"));
}

void tSimDaemon::GetAllStacksNames(std::vector<std::string>& _return) {
    std::ifstream file("/proc/net/unix");
    std::ostringstream table;
    // If the table cannot be opened, the text stays empty and so does the list of names.
    table << file.rdbuf();
    _return = StackNamesFromUnixTable(table.str());
}

void tSimDaemon::TestCreateStacks(const std::string& interfaceName, const int32_t numStacks) {
    LogRequest("TestCreateStacks " + interfaceName + " " + std::to_string(numStacks));
}

void tSimDaemon::LogRequest(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_logPath.empty()) {
        std::ofstream log(m_logPath, std::ios::app);
        log << line << '\n';
    }
    // Comes after the write, so failed requests are logged too.
    if (m_failure != 0) Fail(m_failure, "{\"reason\":\"scripted\"}");
}

}  // namespace kelsim::stackd
