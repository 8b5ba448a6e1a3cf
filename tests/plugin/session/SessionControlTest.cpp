/*
 * Drives a cSession whose frames and interface object are fakes that count calls, so tests can see
 * which of them a control call reached. TestSession puts the fakes into the session's own members;
 * the tests then call its start, stop, wait, terminal and property methods and look at the
 * counters, the returned values or the status. Errors come back through cEnsStatus, so a call that
 * is expected to fail gets a new status object, apart from the one used for the setup.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "plugin/session/cSession.h"

namespace {

using namespace kelvrnpi;

// Start and Stop flip the flag that IsStarted and IsTransportRunning report, so the session sees
// the effect of its own earlier calls. The counters grow on every call, even when the frame is
// already in the requested state.
struct FakeMessage : iSessionMessage {
    void Bind(const tDataObjectContext&, cEnsStatus*) override {}
    void Unbind(cEnsStatus*) override {}
    void SetupTransport(cEnsStatus*) override {}
    void Commit(cEnsStatus*) override { ++commits; }
    void Start(uint32_t, cEnsStatus*) override { ++starts; started = true; }
    void Stop(uint32_t, cEnsStatus*) override { started = false; }
    bool IsStarted() const override { return started; }
    bool IsTransportRunning(cEnsStatus*) override { return started; }
    void FlushTransport(cEnsStatus*) override { ++flushes; }
    void WaitTransport(const cTimeout&, cEnsStatus*) override { ++waits; }
    void Abort(cEnsStatus*) override { ++aborts; }
    bool RequestRemote(cEnsStatus*) override { return false; }
    void ReadTransportJ1939State(uint32_t, void*, int32_t*, cEnsStatus*) override {}
    void GetPropertySize(uint32_t, uint32_t* size, cEnsStatus*) override { *size = 4; }
    void GetProperty(uint32_t, uint32_t, void*, cEnsStatus*) override { ++propertyReads; }
    void SetProperty(uint32_t, uint32_t, const void*, cEnsStatus*) override {}
    void ResizeQueue(uint32_t, cEnsStatus*) override {}
    uint32_t GetQueueBytes() const override { return queueBytes; }
    uint32_t GetPayloadLength(bool) const override { return 8; }
    void SetTypeCode(uint32_t, uint32_t, cEnsStatus*) override {}
    uint32_t GetDatabaseRef() const override { return 0; }
    bool started = false;
    int commits = 0, starts = 0, flushes = 0, waits = 0, aborts = 0, propertyReads = 0;
    // Tests overwrite this to give frames different queue sizes.
    uint32_t queueBytes = 100;
};

struct FakeIco : iSessionIco {
    void CommitIfIdle(cEnsStatus*) override { ++commits; }
    void Start(cEnsStatus*) override { ++starts; }
    void Stop(cEnsStatus*) override { ++stops; }
    void StopInterface(cEnsStatus*) override { ++interfaceStops; }
    uint32_t GetInterfaceState(cEnsStatus*) override { return 0; }
    void ReadState(uint32_t, uint32_t, void*, int32_t*, cEnsStatus*) override {}
    void WriteState(uint32_t, uint32_t, const void*, cEnsStatus*) override {}
    void WaitForEvent(uint32_t, const cTimeout&, cEnsStatus*) override {}
    void GetPropertySize(uint32_t, uint32_t*, cEnsStatus*) override {}
    // Only the form factor gets an answer, copied as four bytes whatever size is passed. For other
    // ids the caller's value stays untouched.
    void GetProperty(uint32_t id, uint32_t, void* value, cEnsStatus*) override {
        if (id == kPropDeviceFormFactor) std::memcpy(value, &formFactor, 4);
    }
    void SetProperty(uint32_t, uint32_t, const void*, cEnsStatus*) override {}
    void Connect(uint32_t from, uint32_t to, cEnsStatus*) override { connected = {from, to}; }
    void Disconnect(uint32_t, uint32_t, cEnsStatus*) override {}
    void ReleaseEventRef(cEnsStatus*) override {}
    int commits = 0, starts = 0, stops = 0, interfaceStops = 0;
    uint32_t formFactor = 1;
    // 99 is no index these tests connect, so it stands for "no connection made yet".
    std::pair<uint32_t, uint32_t> connected{99, 99};
};

// A session whose lists and interface object the test fills by hand.
class TestSession : public cSession {
public:
    TestSession(uint32_t protocol, uint32_t number, uint32_t mode, cEnsStatus* status)
        : cSession(protocol, number, nullptr, nullptr, status) {
        // The base constructor is given no mode, so it has to be set here, before a test makes a
        // call that depends on it.
        m_mode = mode;
        auto ico = std::make_unique<FakeIco>();
        // The plain pointer must be taken before the move empties the local. Ownership goes to
        // m_ico, so icoView is valid only as long as the session keeps that object.
        icoView = ico.get();
        m_ico = std::move(ico);
    }
    // The same object goes into the frame list and the item list, since the session keeps both.
    // The returned pointer does not own the frame; the session's shared pointers keep it alive.
    FakeMessage* AddFrame() {
        auto frame = std::make_shared<FakeMessage>();
        m_frames.push_back(frame);
        AddToItemList(frame);
        return frame.get();
    }
    void MakeSubordinate() { m_subordinate = true; }
    void SetNames(const char* database, const char* cluster) {
        m_databaseName = database;
        m_clusterName = cluster;
    }
    FakeIco* icoView = nullptr;
};

// A scope picks which side is started, and a subordinate session leaves its interface object alone
// in every scope. A scope value such as 7 falls back to starting the frames only.
TEST(SessionControlTest, StartScopes) {
    struct tCase {
        const char* what;
        uint32_t scope;
        bool subordinate;
        int frameStarts;
        int icoStarts;
    } cases[] = {
        {"all", kScopeAll, false, 1, 1},
        {"session only", kScopeSession, false, 1, 0},
        {"interface only", kScopeInterface, false, 0, 1},
        {"interface only, subordinate", kScopeInterface, true, 0, 0},
        {"all, subordinate", kScopeAll, true, 1, 0},
        {"unknown scope acts as session", 7, false, 1, 0},
    };
    for (const auto& c : cases) {
        cEnsStatus status;
        TestSession session(1, 1, kModeFrameInQueued, &status);
        if (c.subordinate) session.MakeSubordinate();
        FakeMessage* frame = session.AddFrame();
        session.Start(c.scope, &status);
        EXPECT_TRUE(status.IsNonFatal()) << c.what;
        // Frames are committed in every scope, even when only the interface is to start.
        EXPECT_EQ(frame->commits, 1) << c.what;
        EXPECT_EQ(frame->starts, c.frameStarts) << c.what;
        EXPECT_EQ(session.icoView->starts, c.icoStarts) << c.what;
        // The interface commit depends on the subordinate flag alone: the "session only" row
        // expects one commit but no start.
        EXPECT_EQ(session.icoView->commits, c.subordinate ? 0 : 1) << c.what;
    }
}

// Commit is repeated on each start, while the frame's own IsStarted result holds back a second
// Start, hence 2 commits but 1 start.
TEST(SessionControlTest, SecondStartCommitsAgainAndSkipsRunningFrames) {
    cEnsStatus status;
    TestSession session(1, 1, kModeFrameInQueued, &status);
    FakeMessage* frame = session.AddFrame();
    session.Start(kScopeAll, &status);
    session.Start(kScopeAll, &status);
    EXPECT_EQ(frame->commits, 2);
    EXPECT_EQ(frame->starts, 1);
}

TEST(SessionControlTest, StopSessionScopeKeepsInterfaceRunning) {
    cEnsStatus status;
    TestSession session(1, 1, kModeFrameInQueued, &status);
    FakeMessage* frame = session.AddFrame();
    session.Start(kScopeAll, &status);
    session.Stop(kScopeSession, &status);
    EXPECT_FALSE(frame->started);
    EXPECT_EQ(session.icoView->stops, 0);
    // Interface scope goes through StopInterface, a different call from the Stop counted above, so
    // the two counters must not be mixed up.
    session.Stop(kScopeInterface, &status);
    EXPECT_EQ(session.icoView->interfaceStops, 1);
}

// The state has three values: 1 when all frames run, 0 when none does and 2 when only some do.
// With two frames the test walks through 0, 2 and 1 by setting the flags directly, without a
// session start.
TEST(SessionControlTest, FramesRunningState) {
    cEnsStatus status;
    TestSession session(1, 1, kModeFrameInSinglePoint, &status);
    uint32_t state = 99;
    session.ReadState(kStateFramesRunning, 4, &state, nullptr, &status);
    EXPECT_EQ(state, 1u);  // empty lists count as running
    FakeMessage* a = session.AddFrame();
    FakeMessage* b = session.AddFrame();
    session.ReadState(kStateFramesRunning, 4, &state, nullptr, &status);
    EXPECT_EQ(state, 0u);
    a->started = true;
    session.ReadState(kStateFramesRunning, 4, &state, nullptr, &status);
    EXPECT_EQ(state, 2u);
    b->started = true;
    session.ReadState(kStateFramesRunning, 4, &state, nullptr, &status);
    EXPECT_EQ(state, 1u);
    cEnsStatus small;
    // The state is a four-byte value, so 3 bytes are one too few.
    session.ReadState(kStateFramesRunning, 3, &state, nullptr, &small);
    EXPECT_EQ(small.GetCode(), kelvornErrBufferTooSmall);
    cEnsStatus j1939;
    session.ReadState(kStateJ1939, 4, &state, nullptr, &j1939);
    EXPECT_EQ(j1939.GetCode(), kelvornErrNotJ1939Session);
}

// Waiting for transmission is handed to the frame, and only a session with exactly one item may do
// so. With one frame the wait reaches it once; adding a second turns the same call into an error.
TEST(SessionControlTest, WaitConditions) {
    cEnsStatus status;
    TestSession session(1, 1, kModeFrameOutQueued, &status);
    FakeMessage* first = session.AddFrame();
    session.Wait(kWaitTransmitComplete, 0, nullptr, &status, 0.0);
    EXPECT_TRUE(status.IsNonFatal());
    EXPECT_EQ(first->waits, 1);
    session.AddFrame();
    cEnsStatus two;
    session.Wait(kWaitTransmitComplete, 0, nullptr, &two, 0.0);
    EXPECT_EQ(two.GetCode(), kelvornErrSingleItemRequired);
    cEnsStatus unknown;
    session.Wait(0x1234, 0, nullptr, &unknown, 0.0);
    EXPECT_EQ(unknown.GetCode(), kelvornErrUnknownWaitCondition);
}

// Lookup ignores case and returns the terminal's index, or -1 for an unknown or null name.
// ConnectTerminals passes the indexes on to the interface object, so "pxi_trig3" and
// "starttrigger" arrive there as 3 and 16.
TEST(SessionControlTest, TerminalNames) {
    EXPECT_EQ(FindTerminal("pxi_trig3"), 3);
    EXPECT_EQ(FindTerminal("STARTTRIGGER"), 16);
    EXPECT_EQ(FindTerminal("LogTrigger"), 19);
    EXPECT_EQ(FindTerminal("PXI_Trig8"), -1);
    EXPECT_EQ(FindTerminal(nullptr), -1);
    cEnsStatus status;
    TestSession session(1, 1, kModeFrameInStream, &status);
    session.ConnectTerminals("pxi_trig3", "starttrigger", &status);
    EXPECT_TRUE(status.IsNonFatal());
    EXPECT_EQ(session.icoView->connected, std::make_pair(3u, 16u));
    cEnsStatus unknown;
    session.ConnectTerminals("nowhere", "StartTrigger", &unknown);
    EXPECT_EQ(unknown.GetCode(), kelvornErrWaitAborted);
    // The form factor is asked of the interface object, so changing the fake is enough to make
    // valid terminal names fail.
    session.icoView->formFactor = kFormFactorWithoutTerminals;
    cEnsStatus noTerminals;
    session.DisconnectTerminals("PXI_Trig0", "PXI_Trig1", &noTerminals);
    EXPECT_EQ(noTerminals.GetCode(), kelvornErrNoTerminals);
}

// Besides the closing flag, this pins what a plain cSession answers for calls it does not offer:
// each has its own error code, and callers can tell them apart.
TEST(SessionControlTest, AbortSetsClosingAndModeDefaults) {
    cEnsStatus status;
    TestSession session(1, 1, kModeFrameInQueued, &status);
    EXPECT_FALSE(session.IsClosing());
    session.Abort(&status);
    EXPECT_TRUE(session.IsClosing());
    cEnsStatus notOffered;
    session.ReadSignalSinglePoint(nullptr, 0, nullptr, 0, &notOffered);
    EXPECT_EQ(notOffered.GetCode(), kelvornErrWaitNotOutputQueue);
    cEnsStatus spare;
    session.WriteFrameSpare(nullptr, 0, &spare, 0.0);
    EXPECT_EQ(spare.GetCode(), kelvornErrNotSupported);
    cEnsStatus timing;
    session.CreateTimingSource("x", 0, &timing);
    EXPECT_EQ(timing.GetCode(), kelvornErrTimingSourceUnsupported);
    EXPECT_EQ(session.GetLockKind(), 0u);
}

TEST(SessionPropertiesTest, BaseProperties) {
    cEnsStatus status;
    TestSession session(3, 2, kModeFrameInStream, &status);
    session.SetNames("db", "cl");
    char name[20] = {};
    session.GetProperty(qvPropSession_IntfName, sizeof name, name, &status);
    // Protocol 3 gives the prefix LIN and the session's number 2 is appended.
    EXPECT_STREQ(name, "LIN2");
    cEnsStatus exact;
    char two[2] = {};
    // "db" takes 3 bytes with its terminating zero, so a buffer of 2 is refused.
    session.GetProperty(qvPropSession_DatabaseName, 2, two, &exact);
    EXPECT_EQ(exact.GetCode(), kelvornErrBufferTooSmall);
    uint32_t protocol = 9;
    session.GetProperty(qvPropSession_Protocol, 4, &protocol, &status);
    // The property uses another numbering than the constructor: protocol 3 is reported as 2.
    EXPECT_EQ(protocol, 2u);
    const uint8_t off = 0;
    cEnsStatus autoStart;
    // Turning auto start off is refused for an input session; the output session below accepts the
    // same value.
    session.SetProperty(qvPropSession_AutoStart, 1, &off, &autoStart);
    EXPECT_EQ(autoStart.GetCode(), kelvornErrAutoStartInput);
    TestSession output(1, 1, kModeFrameOutStream, &status);
    cEnsStatus accepted;
    output.SetProperty(qvPropSession_AutoStart, 1, &off, &accepted);
    EXPECT_TRUE(accepted.IsNonFatal());
    EXPECT_FALSE(output.GetAutoStart());
    cEnsStatus address;
    const uint32_t value = 300;
    session.SetProperty(qvPropSession_J1939Address, 4, &value, &address);
    EXPECT_EQ(address.GetCode(), kelvornErrNotJ1939Session);
    uint32_t queue = 0;
    session.GetProperty(qvPropSession_QueueSize, 4, &queue, &status);
    // Without frames the result is the largest 32-bit value, the neutral start of a minimum. With
    // queues of 64 and 32 bytes the smaller one, 32, is reported.
    EXPECT_EQ(queue, 0xFFFFFFFFu);
    session.AddFrame()->queueBytes = 64;
    session.AddFrame()->queueBytes = 32;
    session.GetProperty(qvPropSession_QueueSize, 4, &queue, &status);
    EXPECT_EQ(queue, 32u);
}

TEST(SessionPropertiesTest, SubPropertyIndexChecked) {
    cEnsStatus status;
    TestSession session(1, 1, kModeFrameInStream, &status);
    FakeMessage* frame = session.AddFrame();
    uint32_t value = 0;
    session.GetSubProperty(0, 0x00020007, 4, &value, &status);
    EXPECT_EQ(frame->propertyReads, 1);
    cEnsStatus beyond;
    // Indexes count from 0, so with one frame 1 is already past the end.
    session.GetSubProperty(1, 0x00020007, 4, &value, &beyond);
    EXPECT_EQ(beyond.GetCode(), kelvornErrSubPropertyIndex);
}

}  // namespace
