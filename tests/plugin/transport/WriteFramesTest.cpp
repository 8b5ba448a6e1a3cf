// The write loop of the queue transports, the chunker and time conversion.
#include <gtest/gtest.h>

#include <cmath>

#include "plugin/hwaccess/cTimeout.h"
#include "plugin/transport/SecondsToMicroseconds.h"
#include "plugin/transport/tFrameChunker.h"
#include "tests/plugin/transport/FakeTransport.h"

using namespace q2test;

namespace {

// The port comes first because the transport is constructed from it.
struct WriteFixture : ::testing::Test {
    std::shared_ptr<FakePort> port = std::make_shared<FakePort>();
    FakeTransport transport{port};
    cEnsStatus status;
};

}  // namespace

TEST_F(WriteFixture, SplitsIntoChunksOfWholeRecords) {
    struct Case { const char* name; std::vector<uint8_t> data; std::vector<uint32_t> chunks; };
    // 164 records of 24 bytes make 3936, and the 64-byte tail fills the chunk limit of 4000
    // exactly, so no second chunk may appear.
    std::vector<uint8_t> exact = Records(164, 8);  // 3936 bytes
    const auto tail = Record(48);                   // + 64 = 4000
    exact.insert(exact.end(), tail.begin(), tail.end());
    const Case cases[] = {
        {"208 records of 24 bytes", Records(208, 8), {3984, 1008}},
        {"exactly 4000 bytes", exact, {4000}},
        {"one record", Records(1, 64), {80}},
    };
    for (const auto& c : cases) {
        FakeTransport t{port};
        // Raised well above the data size so that the queue's capacity plays no part in the
        // result.
        t.capacity = 1 << 20;
        cEnsStatus s;
        t.WriteFrames(c.data.data(), static_cast<uint32_t>(c.data.size()), cTimeout(1.0), s);
        EXPECT_TRUE(s.IsEmpty()) << c.name;
        EXPECT_EQ(t.chunkSizes, c.chunks) << c.name;
        // Joined together, the chunks must give back the input byte for byte.
        EXPECT_EQ(t.written, c.data) << c.name;
    }
}

TEST_F(WriteFixture, RefusesShortAndDamagedBuffers) {
    struct Case { const char* name; std::vector<uint8_t> data; int32_t code; };
    std::vector<uint8_t> cut = Records(3, 8);
    // Leaves 64 of 72 bytes: two whole records and the first 16 bytes of a third.
    cut.erase(cut.end() - 8, cut.end());
    std::vector<uint8_t> wrapped = Record(2041, 0, kelvrnpi::kFrameTypeJ1939);
    const Case cases[] = {
        {"10 bytes", std::vector<uint8_t>(10, 0), kelvornErrFrameWriteTooShort},
        {"23 bytes", std::vector<uint8_t>(23, 0), kelvornErrFrameWriteTooShort},
        {"last record cut", cut, kelvornErrFrameBufferDamaged},
        {"length that wraps the record size", wrapped, kelvornErrFrameBufferDamaged},
    };
    for (const auto& c : cases) {
        FakeTransport t{port};
        t.capacity = 1 << 20;
        cEnsStatus s;
        t.WriteFrames(c.data.data(), static_cast<uint32_t>(c.data.size()), cTimeout(1.0), s);
        EXPECT_EQ(s.GetCode(), c.code) << c.name;
        // Nothing may go out even if the damage comes late. The cut buffer starts with two good
        // records, and these must not be sent either.
        EXPECT_TRUE(t.written.empty()) << c.name;
    }
}

TEST_F(WriteFixture, MoreThanTheWholeQueueFailsAtOnce) {
    const auto data = Records(257, 8);  // 6168 bytes into 256 x 24
    // The data is one record larger than the whole queue of 6144 bytes, so no amount of waiting
    // could make room. With an unlimited time-out, a loop that waited here would never return.
    transport.WriteFrames(data.data(), static_cast<uint32_t>(data.size()), cTimeout(-1.0), status);
    EXPECT_EQ(status.GetCode(), kelvornErrQueueNoRoom);
    EXPECT_TRUE(transport.written.empty());
}

TEST_F(WriteFixture, NoRoomGivesNoRoomOrTimeoutByTimeoutKind) {
    struct Case { double seconds; bool started; int32_t code; };
    // Without any time to wait the answer is that there is no room; once time was allowed it is a
    // time-out. The third case has no time limit, but a transport that is not started will not
    // drain its queue, so the call has to end by itself.
    const Case cases[] = {{0.0, true, kelvornErrQueueNoRoom}, {0.03, true, kelvornErrTimeout},
                          {-1.0, false, kelvornErrTimeout}};
    const auto data = Records(2, 8);
    for (const auto& c : cases) {
        FakeTransport t{port};
        t.space = false;
        t.started = c.started;
        cEnsStatus s;
        t.WriteFrames(data.data(), static_cast<uint32_t>(data.size()), cTimeout(c.seconds), s);
        EXPECT_EQ(s.GetCode(), c.code) << c.seconds;
        EXPECT_TRUE(t.written.empty());
    }
}

TEST_F(WriteFixture, FullQueueIsRetriedWhileTimeRemains) {
    const auto data = Records(4, 8);
    // Three attempts are answered busy and the fourth is taken. The busy error must be gone from
    // the final status, and the data must appear once, not once per attempt.
    transport.busyWrites = 3;
    transport.WriteFrames(data.data(), static_cast<uint32_t>(data.size()), cTimeout(1.0), status);
    EXPECT_TRUE(status.IsEmpty());
    EXPECT_EQ(transport.written, data);

    FakeTransport stuck{port};
    // Enough busy answers that the queue stays full for the whole call. With no time to retry, the
    // driver's busy code is reported as the queue having no room.
    stuck.busyWrites = 1000000;
    cEnsStatus s;
    stuck.WriteFrames(data.data(), static_cast<uint32_t>(data.size()), cTimeout(0.0), s);
    EXPECT_EQ(s.GetCode(), kelvornErrQueueNoRoom);
    EXPECT_TRUE(stuck.written.empty());
}

TEST(FrameChunker, NullOrEmptyBufferIsDamaged) {
    // The pointer is null in both rounds, so a plausible length of 24 must not lead to a read
    // through it.
    for (size_t length : {size_t{0}, size_t{24}}) {
        cEnsStatus s;
        kelvrnpi::tFrameChunker chunker(nullptr, length, 4000, s);
        EXPECT_EQ(s.GetCode(), kelvornErrFrameBufferDamaged);
        const uint8_t* chunk = nullptr;
        uint32_t size = 0;
        // After a failed construction the chunker must hand out nothing, so a loop over Next ends
        // at once.
        EXPECT_FALSE(chunker.Next(&chunk, &size));
    }
}

TEST(FrameChunker, RecordLargerThanChunkIsDamaged) {
    // 16 header bytes plus 1785 make 1801, padded to 1808. A record is never split, so with chunks
    // of 1000 bytes the constructor already reports the error.
    const auto big = Record(1785, 0, kelvrnpi::kFrameTypeJ1939);  // 1808 bytes
    cEnsStatus s;
    kelvrnpi::tFrameChunker chunker(big.data(), big.size(), 1000, s);
    EXPECT_EQ(s.GetCode(), kelvornErrFrameBufferDamaged);
}

TEST(SecondsToMicroseconds, RoundsToFiveHundredMicrosecondGrid) {
    struct Case { double seconds; uint32_t micros; };
    // Rounds to the nearest 500 microseconds, with halves going up. 0.00125 s is 2.5 steps and
    // becomes 3, so 1500; 0.0001 s is 0.2 steps and becomes 0. The last row lies just below the
    // 32-bit limit of 4294967295.
    const Case cases[] = {{0.00125, 1500}, {0.0, 0}, {0.0001, 0}, {0.00025, 500}, {0.001, 1000},
                          {1.0, 1000000}, {4294.967, 4294967000u}};
    for (const auto& c : cases) {
        EXPECT_EQ(kelvrnpi::SecondsToMicroseconds(c.seconds), c.micros) << c.seconds;
    }
}

TEST(SecondsToMicroseconds, RefusesValuesOutOfRange) {
    struct Case { double seconds; bool internal; };
    // 4294.9675 s would be 4294967500 microseconds, just over 32 bits. Finite values out of range
    // are the caller's bad argument, while NaN and infinity count as internal errors.
    const Case cases[] = {{-1.0, false}, {4294.9675, false}, {1e12, false},
                          {std::nan(""), true}, {INFINITY, true}};
    for (const auto& c : cases) {
        try {
            kelvrnpi::SecondsToMicroseconds(c.seconds);
            // ADD_FAILURE lets the remaining cases run, where FAIL would leave the test.
            ADD_FAILURE() << "accepted " << c.seconds;
        } catch (const nZOVURA000::cExceptionBase& e) {
            if (c.internal) {
                EXPECT_EQ(e.GetStatus().GetKind(), cEnsStatus::kKindInternal) << c.seconds;
            } else {
                EXPECT_EQ(e.GetStatus().GetCode(), kelvornErrBadArgument) << c.seconds;
            }
        }
    }
}
