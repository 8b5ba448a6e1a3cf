#pragma once
// kelsim-stackp started directly by a test: its settings, its call log and
// its end.
#include <sys/types.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/TestSupport.h"

namespace ipctest {

// A stack name no other fake of this program uses.
std::string UniqueStackName();

class tFakeStackProcess {
public:
    // Starts the fake for `name` with the fault `settings` (a JSON object;
    // the log is added). With `waitListening` returns once it listens.
    explicit tFakeStackProcess(const std::string& name, nlohmann::json settings = nlohmann::json::object(),
                               bool waitListening = true);
    // SIGTERM and reap, when still running.
    ~tFakeStackProcess();
    tFakeStackProcess(const tFakeStackProcess&) = delete;
    tFakeStackProcess& operator=(const tFakeStackProcess&) = delete;

    const std::string& IpcName() const { return m_ipcName; }
    pid_t Pid() const { return m_pid; }
    // Whether "\0" + IPC name accepts connections, within `timeoutMs`.
    bool WaitListening(int timeoutMs);
    // The exit status within `timeoutMs`, or -1.
    int Wait(int timeoutMs);
    // Served calls, one line each ("Method key=value ...").
    std::vector<std::string> Log() const;
    // Lines of the log beginning with `method` and a blank.
    std::vector<std::string> Calls(const std::string& method) const;
    // The folder of its files.
    const std::string& Folder() const { return m_folder.path(); }

private:
    keltest::TempDir m_folder;
    std::string m_ipcName;
    std::string m_logPath;
    pid_t m_pid = -1;
    bool m_reaped = false;
};

// The lines of a fake's call log at `path`.
std::vector<std::string> ReadCallLog(const std::string& path);
// Lines of `log` beginning with `method` and a blank.
std::vector<std::string> CallsOf(const std::vector<std::string>& log, const std::string& method);

// The value of "key=" in a log line, "" when absent.
std::string LogValue(const std::string& line, const std::string& key);

// Whether a POSIX shared-memory object of that name (with or without the
// leading "/") exists.
bool SharedMemoryExists(const std::string& name);

}  // namespace ipctest
