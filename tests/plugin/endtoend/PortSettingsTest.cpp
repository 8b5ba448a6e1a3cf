// What the sessions of a port may set through the public API: the settings
// of their own bus that its controller can run, never what a session
// reports of itself, and never what another running session of the port,
// in this or another program, runs on.
#include <fcntl.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/plugin/flexray/endtoend/FlexRayClusterFixture.h"

namespace e2etest {
namespace {

constexpr const char kPipesVariable[] = "KEL_PORT_SETTINGS_PIPES";

class PortSettings : public FlexRayClusterFixture {
protected:
    void SetUp() override {
        FlexRayClusterFixture::SetUp();
        if (HasFatalFailure()) return;
        UseLinBoard();
        AddLinCluster("LinBus", 19200);
    }

    static uint32_t ReadU32(tSessionRef session, uint32_t id) {
        uint32_t value = 0;
        const tApiStatus status = qvGetProperty(session, id, sizeof value, &value);
        EXPECT_EQ(status, 0) << StatusText(status);
        return value;
    }

    static tApiStatus SetRate(tSessionRef session, uint32_t rate) {
        return qvSetProperty(session, qvPropSession_IntfBaudRate, sizeof rate, &rate);
    }

    // Another program running a session on CAN1
    // (DISABLED_RunsCan1InAnotherProgram): its process id, whether its
    // session runs, and the pipe end whose closing lets it end.
    struct tOtherProgram {
        pid_t pid = -1;
        bool started = false;
        int done = -1;
    };
    static tOtherProgram StartOtherProgram() {
        int ready[2], done[2];
        if (::pipe(ready) != 0) return {};
        if (::pipe(done) != 0) return {};
        // The other program keeps only its ends: it sees the end of `done`.
        ::fcntl(ready[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(done[1], F_SETFD, FD_CLOEXEC);
        tOtherProgram other;
        other.pid = StartThisProgram("PortSettings.DISABLED_RunsCan1InAnotherProgram", kPipesVariable,
                                     std::to_string(ready[1]) + " " + std::to_string(done[0]));
        ::close(ready[1]);
        ::close(done[0]);
        char ok = 0;
        other.started = other.pid > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 1;
        ::close(ready[0]);
        other.done = done[1];
        return other;
    }

    // Frames a session reads within 5 s of a frame written on `from`.
    static bool CarriesAFrame(tSessionRef from, tSessionRef to, uint8_t seed) {
        const std::vector<uint8_t> bytes = Pack({{0, 0x55, kTypeCan, 0, 0, Pattern(8, seed)}});
        if (qvWriteFrame(from, bytes.data(), static_cast<uint32_t>(bytes.size()), 1.0) != 0) return false;
        std::vector<uint8_t> buffer(FrameSize(8));
        uint32_t count = 0;
        if (qvReadFrame(to, buffer.data(), static_cast<uint32_t>(buffer.size()), 5.0, &count) != 0) return false;
        const std::vector<tFrame> frames = Unpack(buffer.data(), count);
        return frames.size() == 1 && frames[0].payload == Pattern(8, seed);
    }
};

// Property x session type x value: what a session takes before it starts.
TEST_F(PortSettings, ASessionSetsOnlyWhatItsControllerRuns) {
    ASSERT_FALSE(HasFatalFailure());
    enum tKind { kCan, kCanFd, kLin, kFlexRay };
    struct tCase {
        tKind session;
        uint32_t id;
        uint64_t value;
        uint32_t size;  // bytes of `value` written
        tApiStatus expected;
        uint32_t readBack;  // not 0: the u32 the property reads afterwards
    };
    constexpr uint32_t kUnknownId = 0x00100FFF;
    const tCase cases[] = {
        // What the session reports of itself.
        {kCan, qvPropSession_PayldLenMax, 64, 4, kelvornErrDbPropertyReadOnly, 8},
        {kCan, qvPropSession_NumPend, 5, 4, kelvornErrDbPropertyReadOnly, 0},
        {kCan, qvPropSession_Mode, qvMode_FrameOutStream, 4, kelvornErrDbPropertyReadOnly, qvMode_FrameInStream},
        {kLin, qvPropSession_PayldLenMax, 2, 4, kelvornErrDbPropertyReadOnly, 8},
        {kCan, qvPropSession_IntfCanIoMode, 2, 4, kelvornErrDbPropertyReadOnly, 0},
        {kLin, qvPropSession_IntfLINSchedNames, 0x0068744F /* "Oth" */, 4, kelvornErrDbPropertyReadOnly, 0},
        // Settings no controller of the port has.
        {kCan, kUnknownId, 1234, 4, kelvornErrPropertyNotServed, 0},
        {kLin, kUnknownId, 1234, 4, kelvornErrPropertyNotServed, 0},
        {kCan, qvPropSession_IntfLINMaster, 1, 1, kelvornErrPropertyNotServed, 0},
        {kFlexRay, qvPropSession_IntfLINMaster, 1, 1, kelvornErrPropertyNotServed, 0},
        {kLin, qvPropSession_IntfCanFdBaudRate, 4000000, 4, kelvornErrPropertyNotServed, 0},
        {kLin, qvPropSession_IntfCanIoMode, 2, 4, kelvornErrPropertyNotServed, 0},
        {kFlexRay, qvPropSession_IntfCanFdBaudRate, 4000000, 4, kelvornErrPropertyNotServed, 0},
        // Rates the controller cannot produce, and ones it can.
        {kCan, qvPropSession_IntfBaudRate, 1, 4, kelvornErrBitRateNotSupported, 500000},
        {kCan, qvPropSession_IntfBaudRate, 7, 4, kelvornErrBitRateNotSupported, 500000},
        {kCan, qvPropSession_IntfBaudRate, 4294967295u, 4, kelvornErrBitRateNotSupported, 500000},
        {kCan, qvPropSession_IntfBaudRate64, 4294967295u, 8, kelvornErrBitRateNotSupported, 500000},
        {kCan, qvPropSession_IntfBaudRate, 2000000, 4, kelvornErrBitRateNotSupported, 500000},
        {kCan, qvPropSession_IntfBaudRate, 125000, 4, 0, 125000},
        {kCanFd, qvPropSession_IntfCanFdBaudRate, 9000000, 4, kelvornErrBitRateNotSupported, 2000000},
        {kCanFd, qvPropSession_IntfCanFdBaudRate, 4000000, 4, 0, 4000000},
        {kLin, qvPropSession_IntfBaudRate, 1, 4, kelvornErrBitRateNotSupported, 19200},
        {kLin, qvPropSession_IntfBaudRate, 100000, 4, kelvornErrBitRateNotSupported, 19200},
        {kLin, qvPropSession_IntfBaudRate, 9600, 4, 0, 9600},
        {kLin, qvPropSession_IntfBaudRate64, 10400, 8, 0, 10400},
        {kFlexRay, qvPropSession_IntfBaudRate, 1, 4, kelvornErrBitRateNotSupported, 10000000},
        {kFlexRay, qvPropSession_IntfBaudRate, 7, 4, kelvornErrBitRateNotSupported, 10000000},
        {kFlexRay, qvPropSession_IntfBaudRate, 4294967295u, 4, kelvornErrBitRateNotSupported, 10000000},
        {kFlexRay, qvPropSession_IntfBaudRate64, 4000000, 8, kelvornErrBitRateNotSupported, 10000000},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE("session kind " + std::to_string(c.session) + ", property " + std::to_string(c.id) +
                     " = " + std::to_string(c.value));
        tSessionRef session = 0;
        switch (c.session) {
        case kCan: session = Open(":memory:", "", "", "CAN1", qvMode_FrameInStream); break;
        case kCanFd: session = Open(":can_fd_brs:", "", "", "CAN1", qvMode_FrameInStream); break;
        case kLin: session = Open(":memory:", "LinBus", "", "LIN1", qvMode_FrameInStream); break;
        case kFlexRay: session = Open(":memory:", kFlexCluster, "", "FlexRay1", qvMode_FrameInStream); break;
        }
        ASSERT_NE(session, 0u);
        uint8_t bytes[8] = {};
        std::memcpy(bytes, &c.value, c.size);
        const tApiStatus status = qvSetProperty(session, c.id, c.size, bytes);
        EXPECT_EQ(status, c.expected) << StatusText(status);
        if (c.readBack != 0 || c.id == qvPropSession_NumPend) {
            const uint32_t readId = c.id == qvPropSession_IntfBaudRate64 ? qvPropSession_IntfBaudRate : c.id;
            EXPECT_EQ(ReadU32(session, readId), c.readBack);
        }
        ASSERT_EQ(Close(session), 0);
    }
}

// A session that does not run the interface changes nothing of what
// another session of this program runs it at, stopped or not.
TEST_F(PortSettings, ASessionLeavesTheRatesOfAnotherRunningSessionAlone) {
    const tSessionRef running = Open(":memory:", "", "", "CAN1", qvMode_FrameInStream);
    const tSessionRef second = Open(":memory:", "", "", "CAN1", qvMode_FrameInStream);
    const tSessionRef peer = Open(":memory:", "", "", "CAN2", qvMode_FrameOutStream);
    ASSERT_NE(running, 0u);
    ASSERT_NE(second, 0u);
    ASSERT_NE(peer, 0u);
    ASSERT_EQ(qvStart(running, 0), 0);

    EXPECT_EQ(SetRate(second, 125000), kelvornErrInterfaceConfigConflict);
    ASSERT_EQ(qvStop(second, 0), 0);
    EXPECT_EQ(SetRate(second, 125000), kelvornErrInterfaceConfigConflict) << "after the second session's stop";
    EXPECT_EQ(ReadU32(running, qvPropSession_IntfBaudRate), 500000u);
    EXPECT_TRUE(CarriesAFrame(peer, running, 1)) << "the second session's stop stopped the interface";

    // Running it too, it may not change it either: it is told to stop.
    ASSERT_EQ(qvStart(second, 0), 0);
    EXPECT_EQ(SetRate(second, 125000), kelvornErrQueueResizeCommitted);
    ASSERT_EQ(qvStop(second, 0), 0);
    EXPECT_TRUE(CarriesAFrame(peer, running, 2));

    // Once nobody runs it, the second session sets it.
    ASSERT_EQ(qvStop(running, 0), 0);
    EXPECT_EQ(SetRate(second, 250000), 0);
    EXPECT_EQ(ReadU32(second, qvPropSession_IntfBaudRate), 250000u);
}

// Interface-wide settings follow the rule of the rate: no other session of
// the port changes what a running session runs on, and the running session
// itself is told to stop first.
TEST_F(PortSettings, ASessionLeavesTheInterfaceSettingsOfARunningSessionAlone) {
    struct tCase {
        const char* what;
        const char* cluster;
        const char* port;
        uint32_t id;
        uint32_t size;
        uint32_t runs;  // the value the running session runs on
        uint32_t other;
    };
    const tCase cases[] = {
        {"CAN transmit echo", "", "CAN1", qvPropSession_IntfEchoTx, 1, 0, 1},
        {"CAN transmit echo, on", "", "CAN1", qvPropSession_IntfEchoTx, 1, 1, 0},
        {"LIN transmit echo", "LinBus", "LIN1", qvPropSession_IntfEchoTx, 1, 0, 1},
        {"CAN rate", "", "CAN1", qvPropSession_IntfBaudRate, 4, 250000, 125000},
        {"LIN rate", "LinBus", "LIN1", qvPropSession_IntfBaudRate, 4, 9600, 19200},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        const tSessionRef running = Open(":memory:", c.cluster, "", c.port, qvMode_FrameInStream);
        const tSessionRef second = Open(":memory:", c.cluster, "", c.port, qvMode_FrameInStream);
        ASSERT_NE(running, 0u);
        ASSERT_NE(second, 0u);
        ASSERT_EQ(qvSetProperty(running, c.id, c.size, &c.runs), 0);
        ASSERT_EQ(qvStart(running, 0), 0);
        auto read = [&](tSessionRef session) {
            uint32_t value = 0;
            const tApiStatus status = qvGetProperty(session, c.id, c.size, &value);
            EXPECT_EQ(status, 0) << StatusText(status);
            return value;
        };

        tApiStatus status = qvSetProperty(second, c.id, c.size, &c.other);
        EXPECT_EQ(status, kelvornErrInterfaceConfigConflict) << StatusText(status);
        EXPECT_EQ(read(running), c.runs) << "another session changed what the running one runs on";
        status = qvSetProperty(running, c.id, c.size, &c.other);
        EXPECT_EQ(status, kelvornErrQueueResizeCommitted) << "while it runs: " << StatusText(status);
        EXPECT_EQ(read(running), c.runs);
        EXPECT_EQ(qvSetProperty(second, c.id, c.size, &c.runs), 0) << "what it runs on already";

        ASSERT_EQ(qvStop(running, 0), 0);
        EXPECT_EQ(qvSetProperty(second, c.id, c.size, &c.other), 0) << "once nobody runs it";
        EXPECT_EQ(read(second), c.other);
        ASSERT_EQ(Close(second), 0);
        ASSERT_EQ(Close(running), 0);
    }
}

// A LIN port's role is what its running session runs on: no other session
// of it, started or not, turns a running master into a slave or back.
TEST_F(PortSettings, ASessionLeavesTheLinRoleOfARunningSessionAlone) {
    const tSessionRef master = Open(":memory:", "LinBus", "", "LIN1", qvMode_FrameInStream);
    const tSessionRef second = Open(":memory:", "LinBus", "", "LIN1", qvMode_FrameInStream);
    ASSERT_NE(master, 0u);
    ASSERT_NE(second, 0u);
    const uint8_t on = 1, off = 0;
    ASSERT_EQ(qvSetProperty(master, qvPropSession_IntfLINMaster, 1, &on), 0);
    ASSERT_EQ(qvStart(master, 0), 0);

    EXPECT_EQ(qvSetProperty(second, qvPropSession_IntfLINMaster, 1, &off), kelvornErrInterfaceConfigConflict);
    EXPECT_EQ(qvSetProperty(master, qvPropSession_IntfLINMaster, 1, &off), kelvornErrQueueResizeCommitted);
    uint8_t role = 0;
    ASSERT_EQ(qvGetProperty(master, qvPropSession_IntfLINMaster, 1, &role), 0);
    EXPECT_EQ(role, 1u) << "the running master became a slave";
    // Setting what it runs at already changes nothing and is taken.
    EXPECT_EQ(qvSetProperty(second, qvPropSession_IntfLINMaster, 1, &on), 0);

    ASSERT_EQ(qvStop(master, 0), 0);
    EXPECT_EQ(qvSetProperty(second, qvPropSession_IntfLINMaster, 1, &off), 0) << "once nobody runs it";
}

// The same against a session of another program running the port.
TEST_F(PortSettings, ASessionLeavesTheRatesOfAnotherProgramsSessionAlone) {
    const tOtherProgram other = StartOtherProgram();
    ASSERT_GT(other.pid, 0);
    tSessionRef session = 0;
    const tApiStatus opened =
        other.started ? TryOpen(":memory:", "", "", "CAN1", qvMode_FrameInStream, &session) : -1;
    if (opened == 0) {
        EXPECT_EQ(SetRate(session, 125000), kelvornErrInterfaceConfigConflict);
        EXPECT_EQ(qvStop(session, 0), 0);
        EXPECT_EQ(SetRate(session, 125000), kelvornErrInterfaceConfigConflict) << "after this session's stop";
        EXPECT_EQ(ReadU32(session, qvPropSession_IntfBaudRate), 500000u);
        EXPECT_EQ(Close(session), 0);
    }
    ::close(other.done);
    int status = 0;
    ASSERT_EQ(::waitpid(other.pid, &status, 0), other.pid);
    ASSERT_TRUE(other.started) << "the other program's session did not start";
    ASSERT_EQ(opened, 0) << StatusText(opened);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Once the other program running the port ended, nobody runs it: this
// program's session sets its rate.
TEST_F(PortSettings, ASessionSetsTheRateOnceTheProgramRunningThePortEnded) {
    const tOtherProgram other = StartOtherProgram();
    tSessionRef session = 0;
    const bool opened =
        other.started && TryOpen(":memory:", "", "", "CAN1", qvMode_FrameInStream, &session) == 0;
    const tApiStatus whileRunning = opened ? SetRate(session, 125000) : -1;
    if (other.pid > 0) {
        ::kill(other.pid, SIGKILL);
        ::waitpid(other.pid, nullptr, 0);
    }
    ::close(other.done);
    ASSERT_TRUE(other.started) << "the other program's session did not start";
    ASSERT_TRUE(opened);
    EXPECT_EQ(whileRunning, kelvornErrInterfaceConfigConflict);

    const tApiStatus set = SetRate(session, 125000);
    EXPECT_EQ(set, 0) << "after the other program ended: " << StatusText(set);
    EXPECT_EQ(ReadU32(session, qvPropSession_IntfBaudRate), 125000u);
}

// Run by the tests above in a program of its own: runs a session on CAN1,
// writes 1 (started) or 0 to the first descriptor the variable names, and
// clears it once the second one ends.
TEST_F(PortSettings, DISABLED_RunsCan1InAnotherProgram) {
    const char* pipes = std::getenv(kPipesVariable);
    if (pipes == nullptr) GTEST_SKIP() << "run by ASessionLeavesTheRatesOfAnotherProgramsSessionAlone";
    int ready = -1, done = -1;
    if (std::sscanf(pipes, "%d %d", &ready, &done) != 2) ::_exit(2);
    tSessionRef session = 0;
    const char ok = TryOpen(":memory:", "", "", "CAN1", qvMode_FrameInStream, &session) == 0 &&
                            qvStart(session, 0) == 0
                        ? 1
                        : 0;
    (void)!::write(ready, &ok, 1);
    char end = 0;
    (void)!::read(done, &end, 1);  // until the parent closes its end
    ::_exit(Close(session) == 0 ? 0 : 1);
}


}  // namespace
}  // namespace e2etest
