#pragma once
// kelvrnipstackd as a child of the test, in the program's network namespace
// and under a simulated root where kelsim-stackp is installed as the stack
// program (TMPDIR points into it too).
#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace daemontest {

extern const char kDaemonProgram[];

// The simulated root (made before any test runs).
const std::string& Root();

// Writes the fault settings kelsim-stackp reads for the stack `stackName`.
void WriteStackSettings(const std::string& stackName, const std::string& json);
void RemoveStackSettings(const std::string& stackName);

// The pids whose command line is exactly `argv`.
std::vector<pid_t> ProcessesWithCommandLine(const std::vector<std::string>& argv);
// Pids of stack processes started for the stack `stackName` (any case).
std::vector<pid_t> StackProcesses(const std::string& stackName);

// Polls `condition` every 10 ms for up to `timeoutMs`.
template <class Condition>
bool WaitFor(Condition&& condition, int timeoutMs = 10000);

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
    int Wait(int timeoutMs = 20000);
    // Sends `signalNumber` and waits.
    int Signal(int signalNumber, int timeoutMs = 20000);

    pid_t Pid() const { return m_pid; }
    std::string Output() const;
    std::string Errors() const;

private:
    keltest::TempDir m_dir;
    pid_t m_pid = -1;
};

}  // namespace daemontest

#include <chrono>
#include <thread>

template <class Condition>
bool daemontest::WaitFor(Condition&& condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
