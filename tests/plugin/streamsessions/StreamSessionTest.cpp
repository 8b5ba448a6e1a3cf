// Stream session logic against test doubles of the transport and of the
// interface object: scopes, the not-started read, queue resizing, pending
// counts, waits and argument checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kelvornProperties.h"
#include "kelvornStatus.h"
#include "plugin/hwaccess/cTimeout.h"
#include "plugin/streamsessions/cStreamSession.h"
#include "tests/plugin/support/FakeVornDb.h"
#include "tests/plugin/support/NullIco.h"

namespace kelvrnpi {
namespace {

// Records what the session asks of its transport.
class FakeTransport : public iMessageTransport {
public:
    void Commit(cEnsStatus&) override { committed = true; calls.push_back("commit"); }
    // The log keeps the mode number, so a test can tell a start of scope all (3) from one of the
    // session alone (2).
    void Start(cEnsStatus&, uint8_t mode, uint32_t) override {
        calls.push_back("start " + std::to_string(mode));
        // With startSticks false the start is logged but IsStarted stays false, which is how a
        // test gets a stream that refuses to run.
        started = startSticks;
    }
    void Stop(cEnsStatus&, uint8_t mode, uint32_t) override {
        calls.push_back("stop " + std::to_string(mode));
        started = false;
    }
    void Flush(cEnsStatus&) override { calls.push_back("flush"); }
    void GetPropertySize(uint32_t, uint32_t* size, cEnsStatus&) override { *size = 8; }
    // Leaves the caller's buffer untouched; a test can check which id arrived, but not a value.
    void GetProperty(uint32_t id, uint32_t, void*, cEnsStatus&) override { lastGet = id; }
    void SetProperty(uint32_t id, uint32_t size, const void*, cEnsStatus&) override {
        calls.push_back("set " + std::to_string(id) + " " + std::to_string(size));
    }
    // Kept out of the call log on purpose of the exact comparisons: binding sets the queue size,
    // and the tests expect an empty log right after Bind.
    void SetQueueSize(uint32_t size, uint32_t count, cEnsStatus&) override {
        entrySize = size;
        entryCount = count;
    }
    uint32_t GetPendingCount(cEnsStatus&) override { return pending; }
    uint32_t GetFreeCount(cEnsStatus&) override { return unused; }
    void WaitForTransmitComplete(const cTimeout&, cEnsStatus&) override { calls.push_back("wait"); }
    void Abort(cEnsStatus&) override { calls.push_back("abort"); }
    // Reports 24 bytes whatever was asked and fills no buffer. lastMaxFrames starts at 0, so a 0
    // after a read shows that the session never got as far as this call.
    void ReadFrames(uint8_t*, uint32_t, int32_t maxFrames, const cTimeout&, uint32_t* bytesRead,
                    cEnsStatus&) override {
        lastMaxFrames = maxFrames;
        *bytesRead = 24;
    }
    bool HasSpace(uint32_t, cEnsStatus&) override { return true; }
    void WriteFrames(const uint8_t*, uint32_t byteCount, const cTimeout&, cEnsStatus&) override {
        calls.push_back("write " + std::to_string(byteCount));
    }
    void SetEcu(const std::shared_ptr<qvJ1939::cECU>&, uint8_t, cEnsStatus&) override {}
    void GetCommState(uint32_t, void*, int32_t*) override {}
    bool IsProtocolTransport() override { return false; }
    bool HasData() override { return false; }
    bool IsCommitted(cEnsStatus&) override { return committed; }
    bool IsStarted() override { return started; }
    bool IsRunning(cEnsStatus&) override { return started; }
    int32_t GetObjectHandle(cEnsStatus&) override { return 7; }
    void ReadRecords(int32_t, uint32_t, uint8_t*, uint32_t*, uint32_t*, cEnsStatus&) override {}

    std::vector<std::string> calls;
    bool committed = false;
    bool started = false;
    bool startSticks = true;
    uint32_t entrySize = 0;
    uint32_t entryCount = 0;
    uint32_t pending = 0;
    uint32_t unused = 0;
    uint32_t lastGet = 0;
    int32_t lastMaxFrames = 0;
};

// Writes into the transport's own log instead of one of its own, so a test can assert the order of
// calls across both doubles.
class FakeIco : public pitest::NullIco {
public:
    explicit FakeIco(std::vector<std::string>* calls) : m_calls(calls) {}
    void CommitIfIdle(cEnsStatus*) override { m_calls->push_back("ico commit"); }
    void Start(cEnsStatus*) override { m_calls->push_back("ico start"); }
    void Stop(cEnsStatus*) override { m_calls->push_back("ico stop"); }
    void StopInterface(cEnsStatus*) override { m_calls->push_back("ico stop interface"); }
    void WaitForEvent(uint32_t condition, const cTimeout&, cEnsStatus*) override {
        m_calls->push_back("ico wait " + std::to_string(condition));
    }

private:
    // Not owned: it points into the FakeTransport, which has to outlive each call made through
    // this object.
    std::vector<std::string>* m_calls;
};

constexpr int32_t kDbReadFailure = static_cast<int32_t>(0xBFF63099u);  // any database error

// Database double: a FlexRay cluster (1) of two frames (10, 11); frame 12
// has no channel assignment.
class FakeDb : public pitest::FakeVornDb {
public:
    void GetPropertySize(uint32_t, uint32_t id, uint32_t* size, cEnsStatus*) override {
        *size = id == qvPropClst_FrmRefs ? static_cast<uint32_t>(frames.size() * 4) : 4;
    }
    // The frame list is cut to the caller's buffer size. Numbers are written as 4-byte words, the
    // three flags as a single byte.
    void GetProperty(uint32_t ref, uint32_t id, uint32_t size, void* value, cEnsStatus* status) override {
        if (id == qvPropClst_FrmRefs) {
            std::memcpy(value, frames.data(), std::min<size_t>(size, frames.size() * 4));
            return;
        }
        // Makes each value show its frame and property: frame 11 has id 1101, payload length 1102
        // and channel assignment 1103, so a mixed-up field or frame changes the expected bytes.
        const uint32_t base = ref * 100;
        uint32_t word = 0;
        switch (id) {
        case qvPropFrm_ID: word = base + 1; break;
        case qvPropFrm_PayloadLen: word = base + 2; break;
        case qvPropFrm_FlexRayChAssign:
            // The id and payload length of frame 12 still read normally; the failure comes at the
            // channel assignment, in the middle of a frame's properties.
            if (ref == 12) {
                status->SetError(14, 1, __LINE__, kDbReadFailure);
                return;
            }
            word = base + 3;
            break;
        case qvPropFrm_FlexRayPreamble: *static_cast<uint8_t*>(value) = 1; return;
        case qvPropFrm_FlexRayStartup: *static_cast<uint8_t*>(value) = 0; return;
        case qvPropFrm_FlexRaySync: *static_cast<uint8_t*>(value) = ref == 11 ? 1 : 0; return;
        default: return;
        }
        std::memcpy(value, &word, 4);
    }

    std::vector<uint32_t> frames{10, 11};
};

// A stream session of a given protocol and mode with both doubles bound.
class TestStreamSession : public cStreamSession {
public:
    TestStreamSession(uint32_t protocol, uint32_t mode, bool subordinate = false,
                      std::shared_ptr<keldynlibgen::VornDbInterface> db = nullptr)
        : cStreamSession(protocol, 1, nullptr, std::move(db), &m_constructed) {
        // Set after the base constructor has run, so that constructor does not see the test's mode
        // or subordinate flag; the later calls do.
        m_mode = mode;
        m_subordinate = subordinate;
    }
    // Puts the interface double in place before the transport is bound, with both writing to
    // transport->calls. Binding must succeed, or the tests built on it would mean nothing.
    void Bind(const std::shared_ptr<FakeTransport>& transport, const tStreamGeometry& geometry) {
        m_ico = std::make_unique<FakeIco>(&transport->calls);
        cEnsStatus status;
        BindTransport(transport, geometry, &status);
        EXPECT_FALSE(status.IsFatal());
    }
    // The buffer has room for two 24-byte elements, and the timeout of 0.0 keeps a read from
    // waiting.
    void Read(uint32_t frames, uint32_t* bytes, cEnsStatus* status) {
        uint8_t buffer[48];
        StreamRead(buffer, sizeof buffer, frames, bytes, status, 0.0);
    }
    void Write(const void* buffer, uint32_t size, cEnsStatus* status) { StreamWrite(buffer, size, status, 0.0); }

private:
    cEnsStatus m_constructed;
};

// 80 / 4 makes 20 elements count as one frame here, whereas in kCan one element is one frame.
const tStreamGeometry kCanFd{25, 4, 24000, 80};
const tStreamGeometry kCan{17, 24, 4000, 24};

// The start value 0xDEAD differs from the counts the tests expect, so a call that writes nothing
// cannot pass for a correct answer.
uint32_t U32Property(cStreamSession& session, uint32_t id, cEnsStatus* status) {
    uint32_t value = 0xDEAD;
    session.GetProperty(id, sizeof value, &value, status);
    return value;
}

// Pending rounds up and unused rounds down: 800 * 4 / 80 is 40 frames, one pending element already
// counts as 1 frame, and 39 unused elements (156 bytes) offer room for just 1.
TEST(StreamSession, PendingAndUnusedCountInFrameUnits) {
    auto transport = std::make_shared<FakeTransport>();
    TestStreamSession session(kStreamProtocolCan, kModeFrameInStream);
    session.Bind(transport, kCanFd);
    EXPECT_EQ(transport->entrySize, 4u);
    EXPECT_EQ(transport->entryCount, 24000u);
    cEnsStatus status;
    transport->pending = 800;
    EXPECT_EQ(U32Property(session, qvPropSession_NumPend, &status), 40u);
    transport->pending = 1;
    EXPECT_EQ(U32Property(session, qvPropSession_NumPend, &status), 1u);
    transport->unused = 39;
    EXPECT_EQ(U32Property(session, qvPropSession_NumUnused, &status), 1u);
    EXPECT_FALSE(status.IsFatal());
    // One byte short of the 4-byte count, so the property call must refuse it.
    uint8_t small[3] = {};
    session.GetProperty(qvPropSession_NumPend, sizeof small, small, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrBufferTooSmall);
}

// Bind is left out, so there is no transport to ask. The session has to answer with a fatal status
// of the internal kind instead of going through a null pointer.
TEST(StreamSession, WithoutTransportCountsAreAnInternalError) {
    TestStreamSession session(kStreamProtocolCan, kModeFrameInStream);
    cEnsStatus status;
    U32Property(session, qvPropSession_NumPend, &status);
    EXPECT_TRUE(status.IsFatal());
    EXPECT_EQ(status.GetKind(), cEnsStatus::kKindInternal);
}

// The transport is committed first in each row, even where the scope does not start it. A
// subordinate session leaves the interface object alone altogether, so its interface scope amounts
// to a commit on start and to nothing on stop.
TEST(StreamSession, ScopesStartAndStopTransportAndInterface) {
    // start and stop hold the complete expected logs, order included; an extra call fails the row
    // just as a missing one does.
    struct tCase {
        uint32_t scope;
        bool subordinate;
        std::vector<std::string> start;
        std::vector<std::string> stop;
    };
    const tCase cases[] = {
        {kScopeAll, false, {"commit", "ico commit", "start 3", "ico start"}, {"stop 3", "ico stop"}},
        {kScopeSession, false, {"commit", "ico commit", "start 2"}, {"stop 2"}},
        {kScopeInterface, false, {"commit", "ico commit", "ico start"}, {"ico stop interface"}},
        {kScopeAll, true, {"commit", "start 3"}, {"stop 3"}},
        {kScopeInterface, true, {"commit"}, {}},
        // Any other scope acts as the session only, on start and on stop.
        {3, false, {"commit", "ico commit", "start 2"}, {"stop 2"}},
        {99, false, {"commit", "ico commit", "start 2"}, {"stop 2"}},
        {99, true, {"commit", "start 2"}, {"stop 2"}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "scope " << c.scope << (c.subordinate ? " subordinate" : ""));
        auto transport = std::make_shared<FakeTransport>();
        TestStreamSession session(kStreamProtocolCan, kModeFrameInStream, c.subordinate);
        session.Bind(transport, kCan);
        cEnsStatus status;
        session.StartScope(c.scope, &status);
        EXPECT_EQ(transport->calls, c.start);
        // Empties the log so that the stop is compared without the calls of the start before it.
        transport->calls.clear();
        session.StopScope(c.scope, &status);
        EXPECT_EQ(transport->calls, c.stop);
        EXPECT_FALSE(status.IsFatal());
    }
}

// The flush has to come after the stop. The CAN rows of the scope test show that a session stop
// there ends without one.
TEST(StreamSession, ASessionStopOfALinInputStreamFlushesIt) {
    auto transport = std::make_shared<FakeTransport>();
    TestStreamSession session(kStreamProtocolLin, kModeFrameInStream);
    session.Bind(transport, {1, 24, 200, 24});
    cEnsStatus status;
    session.StartScope(kScopeSession, &status);
    transport->calls.clear();
    session.StopScope(kScopeSession, &status);
    EXPECT_EQ(transport->calls, (std::vector<std::string>{"stop 2", "flush"}));
}

// The read tries to start the stream, finds it still not started and must give up before
// ReadFrames: lastMaxFrames keeps its initial 0. Without that second look, a read would go to a
// stopped transport.
TEST(StreamSession, AReadOfAStreamThatCannotStartFails) {
    auto transport = std::make_shared<FakeTransport>();
    transport->startSticks = false;
    TestStreamSession session(kStreamProtocolCan, kModeFrameInStream);
    session.Bind(transport, kCan);
    cEnsStatus status;
    uint32_t bytes = 99;
    session.Read(0xFFFFFFFFu, &bytes, &status);
    // The "not running" code (named after its J1939 use in the public header).
    EXPECT_EQ(status.GetCode(), kelvornErrJ1939AddressStopped);
    EXPECT_EQ(transport->lastMaxFrames, 0);
}

// The unsigned count reaches the transport as a signed one, so 0xFFFFFFFF arrives as -1, while 2
// passes unchanged. The stream is not started by the test; the first read does that itself.
TEST(StreamSession, AReadPassesTheFrameCount) {
    auto transport = std::make_shared<FakeTransport>();
    TestStreamSession session(kStreamProtocolCan, kModeFrameInStream);
    session.Bind(transport, kCan);
    cEnsStatus status;
    uint32_t bytes = 0;
    session.Read(0xFFFFFFFFu, &bytes, &status);
    EXPECT_EQ(transport->lastMaxFrames, -1);
    EXPECT_EQ(bytes, 24u);
    session.Read(2, &bytes, &status);
    EXPECT_EQ(transport->lastMaxFrames, 2);
    EXPECT_FALSE(status.IsFatal());
}

// Sizes are in bytes at the session and in elements at the transport. 1000 / 24 is 41, which the
// floor raises to 64, so the size read back is 1536 and not the 1000 asked for.
TEST(StreamSession, TheQueueIsResizedOnlyBeforeCommit) {
    auto transport = std::make_shared<FakeTransport>();
    TestStreamSession session(kStreamProtocolCan, kModeFrameOutStream);
    session.Bind(transport, {1, 24, 4000, 24});
    cEnsStatus status;
    session.SetQueueSize(1000, &status);
    EXPECT_FALSE(status.IsFatal());
    EXPECT_EQ(transport->entryCount, 64u);
    EXPECT_EQ(session.GetQueueSize(&status), 64u * 24u);
    // Set directly, since no start or write has committed the transport here. The refused 48000
    // bytes would have been 2000 elements; the count must stay 64.
    transport->committed = true;
    session.SetQueueSize(48000, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrQueueResizeCommitted);
    EXPECT_EQ(transport->entryCount, 64u);
}

// Arguments are checked before the transport is touched: a null buffer of size 0 is accepted and
// does nothing, a null buffer of 24 bytes is a bad argument, and both leave the log empty.
TEST(StreamSession, WritesCheckTheBufferAndStartOnDemand) {
    auto transport = std::make_shared<FakeTransport>();
    TestStreamSession session(kStreamProtocolCan, kModeFrameOutStream);
    session.Bind(transport, {1, 24, 4000, 24});
    cEnsStatus status;
    session.Write(nullptr, 0, &status);
    EXPECT_FALSE(status.IsFatal());
    EXPECT_TRUE(transport->calls.empty());
    session.Write(nullptr, 24, &status);
    EXPECT_EQ(status.GetCode(), kelvornErrBadArgument);
    EXPECT_TRUE(transport->calls.empty());

    // Drops the error of the refused write, so the next check judges the new write alone.
    status.Clear();
    const uint8_t frame[24] = {};
    session.Write(frame, sizeof frame, &status);
    EXPECT_FALSE(status.IsFatal());
    // The data is handed over between the commit and the start, so the frame is already queued
    // when the stream begins to run. The second pair of commits comes from the start itself, which
    // commits again on its own; modes and calls are those of scope all.
    EXPECT_EQ(transport->calls,
              (std::vector<std::string>{"commit", "ico commit", "write 24", "commit", "ico commit", "start 3",
                                        "ico start"}));
}

// Transmit complete is answered by the transport, interface communication by the interface object,
// which receives the condition unchanged: 32770 is 0x8002. A condition that neither handles, such
// as 0x8004, is refused by the session.
TEST(StreamSession, WaitsGoToTransportOrInterface) {
    auto transport = std::make_shared<FakeTransport>();
    TestStreamSession session(kStreamProtocolCan, kModeFrameOutStream);
    session.Bind(transport, {1, 24, 4000, 24});
    cEnsStatus status;
    session.Wait(kWaitTransmitComplete, 0, nullptr, &status, 1.0);
    session.Wait(kWaitIntfCommunicating, 0, nullptr, &status, 1.0);
    EXPECT_EQ(transport->calls, (std::vector<std::string>{"wait", "ico wait 32770"}));
    session.Wait(0x8004, 0, nullptr, &status, 1.0);
    EXPECT_EQ(status.GetCode(), kelvornErrUnknownWaitCondition);
}

// The log holds nothing but the abort, so aborting neither commits nor starts a session that was
// idle.
TEST(StreamSession, AbortReachesTheTransport) {
    auto transport = std::make_shared<FakeTransport>();
    TestStreamSession session(kStreamProtocolCan, kModeFrameInStream);
    session.Bind(transport, kCan);
    cEnsStatus status;
    session.Abort(&status);
    EXPECT_EQ(transport->calls, (std::vector<std::string>{"abort"}));
}

// The first argument (5, 0, 3) has no counterpart in the transport's calls, so it does not get
// through; the property id and size do. 8 is both the size the double reports and the size of the
// double value passed in.
TEST(StreamSession, SubPropertiesAreTheTransports) {
    auto transport = std::make_shared<FakeTransport>();
    TestStreamSession session(kStreamProtocolCan, kModeFrameOutStream);
    session.Bind(transport, {1, 24, 4000, 24});
    cEnsStatus status;
    uint32_t size = 0;
    session.GetSubPropertySize(5, 0x01100082, &size, &status);
    EXPECT_EQ(size, 8u);
    double value = 0;
    session.GetSubProperty(0, 0x01100082, sizeof value, &value, &status);
    EXPECT_EQ(transport->lastGet, 0x01100082u);
    session.SetSubProperty(3, 0x01100082, sizeof value, &value, &status);
    EXPECT_EQ(transport->calls.back(), "set " + std::to_string(0x01100082) + " 8");
    EXPECT_FALSE(status.IsFatal());
}

// One 16-byte row is built per frame the cluster refers to, in the order of that list, when
// FinishList receives the cluster's reference 1.
TEST(StreamSession, AFlexRayOutputStreamTablesEveryFrameOfTheCluster) {
    auto db = std::make_shared<FakeDb>();
    TestStreamSession output(kStreamProtocolFlexRay, kModeFrameOutStream, false, db);
    cEnsStatus status;
    output.FinishList(1, &status);
    ASSERT_FALSE(status.IsFatal());
    const auto& table = output.GetFlexRayTable();
    ASSERT_EQ(table.size(), 2u);
    // Frame 11 as three little-endian words, 1101 = 0x44D, 1102 = 0x44E and 1103 = 0x44F, then
    // preamble 1, startup 0, sync 1 and a last byte of 0.
    const uint8_t second[16] = {0x4D, 0x04, 0, 0, 0x4E, 0x04, 0, 0, 0x4F, 0x04, 0, 0, 1, 0, 1, 0};
    EXPECT_EQ(std::memcmp(table[1].data(), second, 16), 0);
    EXPECT_EQ(table[0][0], 1001 & 0xFF);

    // Input streams and other protocols keep no table.
    TestStreamSession input(kStreamProtocolFlexRay, kModeFrameInStream, false, db);
    input.FinishList(1, &status);
    TestStreamSession can(kStreamProtocolCan, kModeFrameOutStream, false, db);
    can.FinishList(1, &status);
    EXPECT_TRUE(input.GetFlexRayTable().empty());
    EXPECT_TRUE(can.GetFlexRayTable().empty());

    // A frame whose properties cannot be read ends the creation with its error.
    db->frames = {10, 12};
    // Uses the same database object, whose list now names frame 12. Frame 10 reads well, so the
    // error arises on the second row and must come out with its code unchanged.
    TestStreamSession broken(kStreamProtocolFlexRay, kModeFrameOutStream, false, db);
    broken.FinishList(1, &status);
    EXPECT_EQ(status.GetCode(), kDbReadFailure);
}

}  // namespace
}  // namespace kelvrnpi
