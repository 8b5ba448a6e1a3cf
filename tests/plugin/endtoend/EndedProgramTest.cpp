// A program killed while it holds a port: the simulated driver releases
// what it held, as a driver does when a process's descriptors close, so the
// next program configures the port afresh.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "kelvornStatus.h"
#include "simulation/kerneldriver/SimSystem.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"

namespace e2etest {
namespace {

class EndedProgram : public SimulatedBusFixture {
protected:
    static uint32_t Applications(uint32_t port) {
        kelsim::cSimSystem system(Root());
        auto state = std::make_unique<kelsim::tBoardState>();
        std::string error;
        EXPECT_TRUE(system.ReadState(kCanBoard, *state, error)) << error;
        return state->ports[port].applicationOpen;
    }
    static uint32_t InterfaceState(uint32_t port) {
        kelsim::cSimSystem system(Root());
        kelsim::tBoardInfo info;
        std::string error;
        EXPECT_TRUE(system.FindBoard(kCanBoard, info, error)) << error;
        return port < info.ports.size() ? info.ports[port].interfaceState : 99;
    }

    // A child that runs a CAN FD output stream on CAN1 until it is killed
    // with `signal`; false when its session did not start. Unless `reap`,
    // the child is left unreaped: it has ended, its parent has not waited.
    static bool RunAndKill(int signal, bool reap, pid_t& child) {
        int ready[2];
        if (::pipe(ready) != 0) return false;
        child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            tSessionRef session = 0;
            char ok = qvCreateSession(":can_fd:", "", "", "CAN1", qvMode_FrameOutStream, &session) == 0 &&
                              qvStart(session, 0) == 0
                          ? 1
                          : 0;
            (void)!::write(ready[1], &ok, 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char ok = 0;
        const bool started = ::read(ready[0], &ok, 1) == 1 && ok == 1;
        ::close(ready[0]);
        ::kill(child, signal);
        if (!reap) {
            siginfo_t info{};
            return ::waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT) == 0 && started &&
                   info.si_code == CLD_KILLED;
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return started && WIFSIGNALED(status);
    }
};

TEST_F(EndedProgram, AKilledProgramLeavesThePortFreeForOtherSettings) {
    const struct {
        int signal;
        bool reaped;
    } cases[] = {{SIGKILL, true}, {SIGPIPE, true}, {SIGKILL, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.signal) + (c.reaped ? ", reaped" : ", not yet reaped"));
        const uint32_t applications = Applications(0);
        pid_t child = 0;
        ASSERT_TRUE(RunAndKill(c.signal, c.reaped, child));
        EXPECT_EQ(InterfaceState(0), 0u) << "nobody runs the interface any more";
        EXPECT_EQ(Applications(0), applications);
        // Classic CAN where the dead program had configured CAN FD.
        tSessionRef session = 0;
        const tApiStatus status = TryOpen(":memory:", "", "", "CAN1", qvMode_FrameOutStream, &session);
        if (!c.reaped) ::waitpid(child, nullptr, 0);
        ASSERT_EQ(status, 0) << StatusText(status);
        ASSERT_EQ(Close(session), 0);
    }
}

}  // namespace
}  // namespace e2etest
