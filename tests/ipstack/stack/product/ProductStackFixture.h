#pragma once
// Product stack clients against kelsim-stackp, launched through the real
// launch path: the program runs under a simulated root whose relocation
// file moves "multiarchlibdir" into it, where kelsim-stackp is installed as
// "kel-vorn/kelvrnipstackp"; TMPDIR points into the root too, so status
// files and the fakes' fault settings stay there. Everything runs in a fresh
// network namespace (abstract sockets are per namespace).
#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/status/kelerrStatus.h"
#include "ipstack/shared/IpStackConstants.h"
#include "ipstack/socket/tSocket.h"
#include "ipstack/stack/doubles/FakeProductClient.h"
#include "ipstack/stack/tVornStackClient.h"
#include "support/NetNamespace.h"
#include "support/TestSupport.h"

namespace producttest {

using namespace nKELVRNIPSTACK_LIB_23_8;
using keltest::ThrownCode;

// The simulated root of this program, set up before anything runs.
const std::string& Root();
// Where the launch path must point.
std::string InstalledStackProgram();

// A stack name no other test of this program uses ("prod-<pid>-<n>").
std::string FreshStackName();

// Fault switches and the call log of the fake that will serve `ipcName`
// (written next to its status file); the log path is added.
void WriteFakeSettings(const std::string& ipcName, nlohmann::json settings = nlohmann::json::object());
// Lines of the fake's call log beginning with `method` and a blank.
std::vector<std::string> FakeCalls(const std::string& ipcName, const std::string& method);
// The status file a stack process of that name writes.
void WriteStatusFileFor(const std::string& ipcName, int32_t code, const std::string& json);

// The processes whose parent is this process.
std::set<pid_t> ChildrenOfThisProcess();
// The /proc state letter of `pid` ('Z' for a zombie), or 0 when it is gone.
char ProcessState(pid_t pid);
// NUL-separated /proc file of `pid` as texts.
std::vector<std::string> ProcFileStrings(pid_t pid, const char* file);

// A process forked from this one that runs `body` and _exits with its
// result; pipes let the test pace it.
class tForkedProcess {
public:
    // `body` gets the read end of the "go" pipe and the write end of the
    // "report" pipe.
    explicit tForkedProcess(std::function<int(int goRead, int reportWrite)> body);
    // Closes the pipes and waits for the process.
    ~tForkedProcess();
    tForkedProcess(const tForkedProcess&) = delete;
    tForkedProcess& operator=(const tForkedProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    // Sends one byte through "go".
    void Go(char byte = 'g');
    // Reads one byte of "report"; -1 at its end.
    int Report();
    // Closes "go" (the body reads its end) and returns the exit code, -1 when
    // it did not exit normally.
    int Finish();

private:
    pid_t m_pid = -1;
    int m_go = -1;
    int m_report = -1;
    int m_exitCode = -2;
};

// Reads one byte of `fd`; -1 at its end.
int ReadByte(int fd);
void WriteByte(int fd, char byte);

class ProductStackTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A client for a fresh name, its fake's settings written first.
    std::unique_ptr<tVornStackClient> NewClient(nlohmann::json settings = nlohmann::json::object(),
                                                tVornStackClient::tTimings timings = {});
    // Started with `configuration`; fails the test when the start throws.
    std::unique_ptr<tVornStackClient> Started(nlohmann::json settings = nlohmann::json::object(),
                                              const std::string& configuration = "{}");
    // Closes the client's resources and releases its process.
    static void Close(tVornStackClient& client);
};

}  // namespace producttest
