#pragma once
// kelvrnipstackd as a child of the test, in the program's network namespace
// and under the product stack tests' simulated root, where kelsim-stackp is
// installed as the stack program.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/TestSupport.h"
#include "support/Wait.h"

namespace nKELVRNIPSTACK_LIB_23_8 {
class tIpcClientIpStackMgr;
}

namespace daemontest {

extern const char kDaemonProgram[];

// Writes the fault settings kelsim-stackp reads for the stack `stackName`;
// Remove leaves none in force.
void WriteStackSettings(const std::string& stackName, const nlohmann::json& settings);
void RemoveStackSettings(const std::string& stackName);

// A child that has ended and been reaped: a pid that no longer runs.
pid_t ReapedChild();

// The pids whose command line is exactly `argv`.
std::vector<pid_t> ProcessesWithCommandLine(const std::vector<std::string>& argv);
// Pids of stack processes started for the stack `stackName` (any case).
std::vector<pid_t> StackProcesses(const std::string& stackName);

// Polls `condition` every 10 ms for up to `timeoutMs` (the common test wait).
template <class Condition>
bool WaitFor(Condition&& condition, int timeoutMs = keltest::kWaitTimeoutMs);

// Whether the daemon's endpoint accepts a connection.
bool DaemonAnswers();

class tDaemonProcess {
public:
    tDaemonProcess() = default;
    // Kills a daemon still running.
    ~tDaemonProcess();
    tDaemonProcess(const tDaemonProcess&) = delete;
    tDaemonProcess& operator=(const tDaemonProcess&) = delete;

    // Starts the program with `arguments` (argv[0] is kDaemonProgram);
    // standard output and error go to files of the test's folder.
    void Start(const std::vector<std::string>& arguments = {});
    // Starts and waits until it serves; false when it does not.
    bool StartServing(const std::vector<std::string>& arguments = {});
    // The wait status after it ended, -1 when it ran past `timeoutMs` (then killed).
    int Wait(int timeoutMs = keltest::kWaitTimeoutMs);
    // Sends `signalNumber` and waits.
    int Signal(int signalNumber, int timeoutMs = keltest::kWaitTimeoutMs);

    pid_t Pid() const { return m_pid; }
    std::string Output() const;
    std::string Errors() const;

private:
    keltest::TempDir m_dir;
    pid_t m_pid = -1;
};

// A test with a serving daemon and a client connection to it.
class tServingDaemonTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // 0, or the code of the daemon's IpcException.
    template <class Call>
    int32_t Request(Call&& call);

    tDaemonProcess daemon;
    std::unique_ptr<nKELVRNIPSTACK_LIB_23_8::tIpcClientIpStackMgr> client;
};

}  // namespace daemontest

#include <chrono>
#include <thread>

#include "ipstack/ipc/tIpcClientIpStackMgr.h"

template <class Call>
int32_t daemontest::tServingDaemonTest::Request(Call&& call) {
    try {
        std::lock_guard<std::mutex> lock(client->GetMutex());
        client->Run(std::forward<Call>(call));
    } catch (const thrift::IpcException& e) {
        return e.code;
    }
    return 0;
}

template <class Condition>
bool daemontest::WaitFor(Condition&& condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
