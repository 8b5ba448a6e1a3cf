// A stack process started by a host whose signals are set its own way: the
// calling thread blocks signals, the host ignores some. The stack process
// starts with the signal mask and dispositions of a stack process started
// by a plain host, and stops on SIGTERM and SIGINT.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "KitStackFixture.h"
#include "ipstack/api/exports/ExportTestSupport.h"
#include "kelvrnipstack.h"

namespace kite2e {
namespace {

// The "SigBlk" and "SigIgn" lines of a process's status.
std::string SignalLines(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    std::string lines;
    while (std::getline(status, line))
        if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0) lines += line + "\n";
    return lines;
}

// Signal settings of the host for one stack creation, undone afterwards.
class tHostSignals {
public:
    tHostSignals(std::vector<int> blocked, std::vector<int> ignored) : m_ignored(std::move(ignored)) {
        sigset_t set;
        sigemptyset(&set);
        for (int signalNumber : blocked) sigaddset(&set, signalNumber);
        pthread_sigmask(SIG_BLOCK, &set, &m_mask);
        struct sigaction ignore{};
        ignore.sa_handler = SIG_IGN;
        m_saved.resize(m_ignored.size());
        for (size_t i = 0; i < m_ignored.size(); ++i) sigaction(m_ignored[i], &ignore, &m_saved[i]);
    }
    ~tHostSignals() {
        for (size_t i = 0; i < m_ignored.size(); ++i) sigaction(m_ignored[i], &m_saved[i], nullptr);
        pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
    }
    tHostSignals(const tHostSignals&) = delete;
    tHostSignals& operator=(const tHostSignals&) = delete;

private:
    sigset_t m_mask;
    std::vector<int> m_ignored;
    std::vector<struct sigaction> m_saved;
};

struct tHostCase {
    const char* what;
    std::vector<int> blocked;
    std::vector<int> ignored;
    int stopSignal;
};

TEST_F(KitStackE2e, AStackProcessTakesNoSignalSettingOfItsHost) {
    qvIpStackRef_t plain = 0;
    ASSERT_EQ(qvIpStackCreate(NextName().c_str(), kConfiguration, &plain), 0) << exportstest::LastDetail().dump();
    const std::string expected = SignalLines(StackProcessOf(plain));
    ASSERT_NE(expected, "");
    EXPECT_EQ(qvIpStackClear(plain), 0) << qvgetlasterrornum();

    const std::vector<tHostCase> cases = {
        {"the calling thread blocks SIGTERM and SIGINT", {SIGTERM, SIGINT}, {}, SIGTERM},
        {"the calling thread blocks every signal it may", {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1}, {}, SIGINT},
        {"the host ignores SIGCHLD, SIGHUP and SIGPIPE", {}, {SIGCHLD, SIGHUP, SIGPIPE}, SIGTERM},
        {"the host ignores SIGTERM and SIGINT", {}, {SIGTERM, SIGINT}, SIGINT},
    };
    for (const tHostCase& host : cases) {
        SCOPED_TRACE(host.what);
        qvIpStackRef_t stack = 0;
        {
            const tHostSignals settings(host.blocked, host.ignored);
            ASSERT_EQ(qvIpStackCreate(NextName().c_str(), kConfiguration, &stack), 0)
                << exportstest::LastDetail().dump();
        }
        const pid_t process = StackProcessOf(stack);
        ASSERT_GT(process, 0);
        EXPECT_EQ(SignalLines(process), expected);
        ASSERT_EQ(::kill(process, host.stopSignal), 0);
        const bool stopped = WaitGone(process);
        EXPECT_TRUE(stopped);
        if (!stopped) ::kill(process, SIGKILL);
        qvIpStackClear(stack);
    }
}

}  // namespace
}  // namespace kite2e
