// The read loop shared by the message transports.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "plugin/hwaccess/cTimeout.h"
#include "tests/plugin/transport/FakeTransport.h"

using namespace q2test;

namespace {

// The port is declared before the transport because members are initialised in that order. The odd
// starting values of buffer and bytes make it visible whether a read wrote them.
struct ReadFixture : ::testing::Test {
    std::shared_ptr<FakePort> port = std::make_shared<FakePort>();
    FakeTransport transport{port};
    std::vector<uint8_t> buffer = std::vector<uint8_t>(4096, 0xEE);
    uint32_t bytes = 12345;
    cEnsStatus status;
};

// Builds the status a scripted read step leaves behind, either as an error or as a warning with
// the same code.
cEnsStatus WithCode(int32_t code, bool error) {
    cEnsStatus s;
    if (error) {
        s.SetError(9, 1, 1, code);
    } else {
        s.SetWarning(9, 1, 1, code);
    }
    return s;
}

}  // namespace

TEST(TransportConstruction, EmptyPortIsAnInternalError) {
    try {
        FakeTransport t{nullptr};
        FAIL() << "constructed without a port";
    } catch (const nZOVURA000::cExceptionBase& e) {
        EXPECT_EQ(e.GetStatus().GetKind(), cEnsStatus::kKindInternal);
    }
}

TEST_F(ReadFixture, ZeroSizeOrZeroCountReturnsAtOnce) {
    // A record is waiting, so zero bytes can only come from the early return and not from an empty
    // queue.
    transport.readScript.push_back({{Record(8)}, {}});
    transport.ReadFrames(buffer.data(), 0, -1, cTimeout(1.0), &bytes, status);
    EXPECT_EQ(bytes, 0u);
    transport.ReadFrames(buffer.data(), 4096, 0, cTimeout(1.0), &bytes, status);
    EXPECT_EQ(bytes, 0u);
    EXPECT_TRUE(status.IsEmpty());
    EXPECT_EQ(transport.readCalls, 0);
}

// With a zero time-out, finding nothing is an ordinary answer. The time-out error is for a wait
// that had time to spend.
TEST_F(ReadFixture, ZeroTimeoutOnEmptyQueueIsNoError) {
    transport.ReadFrames(buffer.data(), 4096, -1, cTimeout(0.0), &bytes, status);
    EXPECT_EQ(bytes, 0u);
    EXPECT_TRUE(status.IsEmpty());
}

TEST_F(ReadFixture, FiniteTimeoutEndsWithTimeoutAndKeepsBytesRead) {
    // Two of the five frames asked for are there, so the loop has to wait out its 50 ms. The error
    // must not hide the two records already copied: 2 x 24 = 48 bytes.
    transport.readScript.push_back({{Record(8, 1), Record(8, 2)}, {}});
    const auto begin = std::chrono::steady_clock::now();
    transport.ReadFrames(buffer.data(), 4096, 5, cTimeout(0.05), &bytes, status);
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(status.GetCode(), kelvornErrTimeout);
    EXPECT_EQ(bytes, 48u);
    // Payload starts 16 bytes into a record, and the second record starts at byte 24.
    EXPECT_EQ(buffer[16], 1);
    EXPECT_EQ(buffer[24 + 16], 2);
    // Slightly below the 50 ms asked for, so a small difference between clocks does not fail the
    // test.
    EXPECT_GE(elapsed, std::chrono::milliseconds(40));
    // Every sleep gave the port transaction up and took it back.
    EXPECT_EQ(port->locks, port->unlocks);
    // Equal counts would also hold if the port were never touched, so at least one release is
    // required.
    EXPECT_GT(port->unlocks, 0);
}

TEST_F(ReadFixture, StopsAtFrameLimitAndBufferSize) {
    transport.readScript.push_back({{Record(8, 1), Record(8, 2), Record(8, 3)}, {}});
    transport.ReadFrames(buffer.data(), 4096, 2, cTimeout(1.0), &bytes, status);
    EXPECT_TRUE(status.IsEmpty());
    EXPECT_EQ(bytes, 48u);

    // The third frame is still there; a 24-byte buffer takes just it.
    transport.ReadFrames(buffer.data(), 24, -1, cTimeout(1.0), &bytes, status);
    EXPECT_TRUE(status.IsEmpty());
    EXPECT_EQ(bytes, 24u);
    EXPECT_EQ(buffer[16], 3);
}

TEST_F(ReadFixture, CollectsFramesArrivingOverSeveralPolls) {
    transport.readScript.push_back({{Record(8, 1)}, {}});
    // An empty poll between the two frames must not end the read.
    transport.readScript.push_back({{}, {}});
    transport.readScript.push_back({{Record(64, 2)}, {}});
    // With no time limit, only reaching two frames ends this call. The records take 24 and 80
    // bytes, as payloads of 8 and 64 each follow a 16-byte header.
    transport.ReadFrames(buffer.data(), 4096, 2, cTimeout(-1.0), &bytes, status);
    EXPECT_TRUE(status.IsEmpty());
    EXPECT_EQ(bytes, 24u + 80u);
    EXPECT_EQ(buffer[24 + 16], 2);
}

// How a status from the hardware read reaches the caller depends on what was read before it. A
// frame that does not fit is no error once data has been delivered, as the caller can fetch it
// with the next read. Lost frames are reported as an error even then, with the bytes already read
// still counted.
TEST_F(ReadFixture, StatusesOfTheHardwareRead) {
    struct Case { const char* name; bool dataFirst; cEnsStatus readStatus; int32_t code; bool fatal; uint32_t bytes; };
    const Case cases[] = {
        {"does-not-fit after data is cleared", true, WithCode(kelvornErrFrameDoesNotFit, true), 0, false, 24},
        {"does-not-fit without data stays", false, WithCode(kelvornErrFrameDoesNotFit, true),
         kelvornErrFrameDoesNotFit, true, 0},
        {"overflow warning becomes an error", true, WithCode(kelvornWarnQueueOverflow, false),
         kelvornErrQueueOverflow, true, 24},
    };
    for (const auto& c : cases) {
        FakeTransport t{port};
        if (c.dataFirst) {
            t.readScript.push_back({{Record(8)}, {}});
        }
        // The status sits in a step of its own, so it arrives in a later hardware read than the
        // data.
        t.readScript.push_back({{}, c.readStatus});
        cEnsStatus s;
        uint32_t n = 99;
        t.ReadFrames(buffer.data(), 4096, -1, cTimeout(1.0), &n, s);
        EXPECT_EQ(s.IsFatal(), c.fatal) << c.name;
        EXPECT_EQ(s.GetCode(), c.code) << c.name;
        EXPECT_EQ(n, c.bytes) << c.name;
    }
}

TEST_F(ReadFixture, AbortEndsAnInfiniteRead) {
    // The read below has no time limit, so only this second thread can end it. The delay gives the
    // read time to start waiting.
    std::thread aborter([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        cEnsStatus s;
        transport.Abort(s);
    });
    transport.ReadFrames(buffer.data(), 4096, -1, cTimeout(-1.0), &bytes, status);
    // Joined before the checks, because destroying a thread that is still joinable ends the
    // program.
    aborter.join();
    EXPECT_TRUE(status.IsEmpty());
    EXPECT_EQ(bytes, 0u);
    EXPECT_TRUE(transport.IsAborted());
    // Once aborted, reads return at once.
    transport.ReadFrames(buffer.data(), 4096, -1, cTimeout(-1.0), &bytes, status);
    EXPECT_EQ(bytes, 0u);
}

// The status is an input as well: with an error already in it, the call must leave both the queue
// and that error alone.
TEST_F(ReadFixture, HeldErrorMakesReadDoNothing) {
    status.SetError(9, 1, 1, kelvornErrNullPointer);
    transport.readScript.push_back({{Record(8)}, {}});
    transport.ReadFrames(buffer.data(), 4096, -1, cTimeout(0.0), &bytes, status);
    EXPECT_EQ(transport.readCalls, 0);
    EXPECT_EQ(status.GetCode(), kelvornErrNullPointer);
}

TEST(Backoff, StepsEveryHundredRoundsUpToFiveAndNeverPastRemaining) {
    struct Case { uint32_t round; uint32_t remaining; uint32_t ms; };
    // The wait is round / 100, at most 5 and at most the time remaining. Round 250 gives 2, round
    // 100000 gives 5, and round 400 with 3 ms left gives 3 instead of 4.
    const Case cases[] = {{0, 100, 0}, {99, 100, 0}, {100, 100, 1}, {250, 100, 2},
                          {499, 100, 4}, {500, 100, 5}, {100000, 100, 5}, {400, 3, 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(kelvrnpi::MessageTransportBase::BackoffMilliseconds(c.round, c.remaining), c.ms)
            << c.round << "/" << c.remaining;
    }
}
