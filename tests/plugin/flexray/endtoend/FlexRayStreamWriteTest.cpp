// A FlexRay output stream on FlexRay1 refuses, at the write, frames no cycle
// of the cluster can carry, and goes on sending the frames written after
// them; a cluster without a coldstart node never starts.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "support/TestSupport.h"
#include "tests/plugin/flexray/endtoend/FlexRayClusterFixture.h"

namespace e2etest {
namespace {

constexpr uint32_t kStatePoc = 0x00130020;
constexpr uint32_t kStateCycleDetail = 0x08130021;
constexpr uint32_t kWaitIntfCommunicating = 0x8002;
constexpr uint32_t kPocStartup = 1, kPocNormalActive = 2;
constexpr const char kReadyFdVariable[] = "KEL_FLEXRAY_E2E_READY_FD";

tFrame StreamFrame(uint32_t slot, uint32_t channels, uint32_t length, uint8_t seed, uint8_t cycle = 0) {
    tFrame frame;
    frame.identifier = slot;
    frame.type = kTypeFlexRay;
    frame.flags = static_cast<uint8_t>(channels << 4);
    frame.info = cycle;
    frame.payload = Pattern(length, seed);
    return frame;
}

tApiStatus WriteStream(tSessionRef session, const std::vector<tFrame>& frames) {
    const std::vector<uint8_t> bytes = Pack(frames);
    return qvWriteFrame(session, bytes.data(), static_cast<uint32_t>(bytes.size()), 1.0);
}

auto AtLeastFrames(size_t count) {
    return [count](const std::vector<tFrame>& frames) { return frames.size() >= count; };
}

class FlexRayStreamWrite : public FlexRayClusterFixture {
protected:
    // Starts another program running a coldstart node on FlexRay1 (see
    // DISABLED_ColdstartNodeOfAnotherProgram); its process id, -1 when it
    // did not start. `started`: its node started.
    static pid_t StartColdstartProgram(bool& started) {
        started = false;
        int ready[2];
        if (::pipe(ready) != 0) return -1;
        ::fcntl(ready[0], F_SETFD, FD_CLOEXEC);
        const pid_t child = StartThisProgram("FlexRayStreamWrite.DISABLED_ColdstartNodeOfAnotherProgram",
                                             kReadyFdVariable, std::to_string(ready[1]));
        ::close(ready[1]);
        char ok = 0;
        started = child > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 1;
        ::close(ready[0]);
        return child;
    }
    // An input stream on FlexRay2 and an output stream on FlexRay1 of
    // `cluster`, both started.
    void OpenStarted(const char* cluster, tSessionRef& input, tSessionRef& output) {
        input = Open(":memory:", cluster, "", "FlexRay2", qvMode_FrameInStream);
        output = Open(":memory:", cluster, "", "FlexRay1", qvMode_FrameOutStream);
        ASSERT_NE(input, 0u);
        ASSERT_NE(output, 0u);
        ASSERT_EQ(qvStart(input, 0), 0);
        ASSERT_EQ(qvStart(output, 0), 0);
    }
    static void Kill(pid_t child) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
};

// The test cluster: 60 static slots of 32 bytes, 289 minislots (slots 61 to
// 349) of at most 254 bytes; a dynamic frame may start up to the 244th
// minislot (slot 304).
TEST_F(FlexRayStreamWrite, RefusedFramesLeaveTheStreamRunning) {
    ASSERT_FALSE(HasFatalFailure());
    const tSessionRef input = Open(":memory:", kFlexCluster, "", "FlexRay2", qvMode_FrameInStream);
    const tSessionRef output = Open(":memory:", kFlexCluster, "", "FlexRay1", qvMode_FrameOutStream);
    ASSERT_NE(input, 0u);
    ASSERT_NE(output, 0u);
    ASSERT_EQ(qvStart(input, 0), 0);
    ASSERT_EQ(WriteStream(output, {StreamFrame(7, kChannelA, 32, 1)}), 0);

    struct tCase {
        const char* what;
        std::vector<tFrame> frames;
        tApiStatus status;
    };
    const tCase refused[] = {
        {"slot 0", {StreamFrame(0, kChannelA, 32, 10)}, kelvornErrBadArgument},
        {"slot 2048", {StreamFrame(2048, kChannelA, 32, 11)}, kelvornErrBadArgument},
        {"slot 3000", {StreamFrame(3000, kChannelA, 32, 12)}, kelvornErrBadArgument},
        {"slot 350, after the last minislot", {StreamFrame(350, kChannelA, 16, 13)}, kelvornErrBadArgument},
        {"slot 305, after the last minislot a frame may start in", {StreamFrame(305, kChannelA, 16, 23)},
         kelvornErrBadArgument},
        {"no channel", {StreamFrame(9, 0, 32, 14)}, kelvornErrBadArgument},
        {"cycle 64", {StreamFrame(9, kChannelA, 32, 15, 64)}, kelvornErrBadArgument},
        {"cycle 255", {StreamFrame(9, kChannelB, 32, 16, 255)}, kelvornErrBadArgument},
        {"64 bytes in a static slot", {StreamFrame(9, kChannelA, 64, 17)}, kelvornErrPayloadLength},
        {"254 bytes in a static slot", {StreamFrame(9, kChannelA, 254, 18)}, kelvornErrPayloadLength},
        {"odd static payload", {StreamFrame(9, kChannelA, 7, 19)}, kelvornErrPayloadLength},
        {"odd dynamic payload", {StreamFrame(70, kChannelA, 41, 20)}, kelvornErrPayloadLength},
        // A buffer with one frame that cannot go sends none of its frames.
        {"a good frame before a bad one", {StreamFrame(11, kChannelA, 32, 21), StreamFrame(0, kChannelA, 32, 22)},
         kelvornErrBadArgument},
    };
    for (const tCase& c : refused) EXPECT_EQ(WriteStream(output, c.frames), c.status) << c.what;

    // The last static and the last dynamic slot take their full payloads.
    ASSERT_EQ(WriteStream(output, {StreamFrame(60, kChannelB, 32, 2), StreamFrame(304, kChannelA, 254, 3)}), 0);
    const std::vector<tFrame> got = ReadFor(input, AtLeastFrames(3));
    EXPECT_TRUE(ReadFor(input, AtLeastFrames(1), std::chrono::milliseconds(100)).empty());
    ASSERT_EQ(got.size(), 3u);
    const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> expected = {
        {7, Pattern(32, 1)}, {60, Pattern(32, 2)}, {304, Pattern(254, 3)}};
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(got[i].identifier, expected[i].first);
        EXPECT_EQ(got[i].payload, expected[i].second);
    }
}

// A cluster cut to 10 minislots: its longest dynamic frame fits none, so no
// cycle carries a dynamic frame. A write holding one is refused, sends
// nothing, and the stream goes on with the frames written after it.
TEST_F(FlexRayStreamWrite, ADynamicFrameNoCycleCanCarryIsRefused) {
    ASSERT_FALSE(HasFatalFailure());
    const char kShort[] = "ShortDynamic";
    const uint32_t cluster = AddCluster(kShort);
    CutDynamicSegment(cluster, 10);
    tSessionRef input = 0, output = 0;
    ASSERT_NO_FATAL_FAILURE(OpenStarted(kShort, input, output));
    for (const uint32_t slot : {61u, 65u, 70u}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(WriteStream(output, {StreamFrame(7, kChannelA, 32, 1), StreamFrame(slot, kChannelA, 2, 2)}),
                  kelvornErrBadArgument);
    }
    ASSERT_EQ(WriteStream(output, {StreamFrame(8, kChannelA, 32, 3)}), 0);
    uint32_t out = 0;
    EXPECT_EQ(qvWait(output, 0x8001, 0, keltest::kWaitTimeoutSeconds, &out), 0) << "nothing blocks the stream";
    const std::vector<tFrame> got = ReadFor(input, AtLeastFrames(1));
    ASSERT_EQ(got.size(), 1u) << "no frame of a refused write";
    EXPECT_EQ(got[0].identifier, 8u);
}

// What a program sees of a port whose cluster has no coldstart node: the
// start succeeds, the controller stays in its start-up and no cycle runs.
TEST_F(FlexRayStreamWrite, AClusterWithoutAColdstartNodeNeverStarts) {
    ASSERT_FALSE(HasFatalFailure());
    const char kSilent[] = "SilentBus";
    AddCluster(kSilent, false);
    tSessionRef input = 0, output = 0;
    ASSERT_NO_FATAL_FAILURE(OpenStarted(kSilent, input, output));
    EXPECT_EQ(WriteStream(output, {StreamFrame(7, kChannelA, 32, 1)}), 0);

    for (const tSessionRef session : {input, output}) {
        uint32_t poc = 0;
        int32_t fault = -1;
        EXPECT_EQ(qvReadState(session, kStatePoc, sizeof poc, &poc, &fault), 0);
        EXPECT_EQ(poc, kPocStartup);
        EXPECT_EQ(fault, 0);
        uint32_t out = 0;
        EXPECT_EQ(qvWait(session, kWaitIntfCommunicating, 0, 0.2, &out), kelvornErrTimeout);
        uint32_t detail[6] = {};
        ASSERT_EQ(qvReadState(session, kStateCycleDetail, sizeof detail, detail, &fault), 0);
        EXPECT_EQ(detail[1], 0u);  // no cycle played
    }
    EXPECT_TRUE(ReadFor(input, AtLeastFrames(1), std::chrono::milliseconds(200)).empty());
}

// A node that is no coldstart node follows the cluster while another
// program's node starts it, and falls back to its start-up once that program
// is killed, without any other program touching the board.
TEST_F(FlexRayStreamWrite, AFollowerFallsBackWhenTheColdstartNodesProgramIsKilled) {
    ASSERT_FALSE(HasFatalFailure());
    const char kFollower[] = "FollowerBus";
    AddCluster(kFollower, false);
    bool started = false;
    const pid_t child = StartColdstartProgram(started);
    ASSERT_GT(child, 0);
    const tSessionRef input = started ? Open(":memory:", kFollower, "", "FlexRay2", qvMode_FrameInStream) : 0;
    uint32_t out = 0;
    const tApiStatus joined = input != 0 && qvStart(input, 0) == 0
                                  ? qvWait(input, kWaitIntfCommunicating, 0, keltest::kWaitTimeoutSeconds, &out)
                                  : kelvornErrInternal;
    Kill(child);
    ASSERT_TRUE(started) << "the coldstart node's program did not start";
    ASSERT_EQ(joined, 0) << "the follower did not join: " << StatusText(joined);

    uint32_t poc = kPocNormalActive;
    tApiStatus read = 0;
    keltest::waitFor([&] {
        int32_t fault = 0;
        read = qvReadState(input, kStatePoc, sizeof poc, &poc, &fault);
        return read != 0 || poc == kPocStartup;
    });
    ASSERT_EQ(read, 0) << StatusText(read);
    EXPECT_EQ(poc, kPocStartup) << "the follower still runs a cycle nobody starts";
}

// The program that started FlexRay1 is killed while this one runs an output
// on it: the port is played on, so what this program writes there still
// reaches its input on FlexRay2.
TEST_F(FlexRayStreamWrite, APortIsPlayedOnAfterTheProgramThatStartedItIsKilled) {
    ASSERT_FALSE(HasFatalFailure());
    bool started = false;
    const pid_t child = StartColdstartProgram(started);
    ASSERT_GT(child, 0);
    const tSessionRef output = started ? Open(":memory:", kFlexCluster, "", "FlexRay1", qvMode_FrameOutStream) : 0;
    const tSessionRef input = started ? Open(":memory:", kFlexCluster, "", "FlexRay2", qvMode_FrameInStream) : 0;
    const bool running = output != 0 && input != 0 && qvStart(output, 0) == 0 && qvStart(input, 0) == 0;
    Kill(child);
    ASSERT_TRUE(started) << "the other program did not start FlexRay1";
    ASSERT_TRUE(running);

    ASSERT_EQ(WriteStream(output, {StreamFrame(7, kChannelA, 32, 5)}), 0);
    const std::vector<tFrame> got = ReadFor(input, AtLeastFrames(1));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].identifier, 7u);
    EXPECT_EQ(got[0].payload, Pattern(32, 5));
}

// Run by the test above in a program of its own: a coldstart node that runs
// until it is killed, after it wrote 1 (started) or 0 to the descriptor the
// variable names.
TEST_F(FlexRayStreamWrite, DISABLED_ColdstartNodeOfAnotherProgram) {
    const char* fd = std::getenv(kReadyFdVariable);
    if (fd == nullptr) GTEST_SKIP() << "run by the tests that kill the program of a coldstart node";
    tSessionRef session = 0;
    const char ok = TryOpen(":memory:", kFlexCluster, "", "FlexRay1", qvMode_FrameOutStream, &session) == 0 &&
                            qvStart(session, 0) == 0
                        ? 1
                        : 0;
    (void)!::write(std::atoi(fd), &ok, 1);
    for (;;) ::pause();
}

TEST_F(FlexRayStreamWrite, AClusterWithAColdstartNodeCommunicates) {
    ASSERT_FALSE(HasFatalFailure());
    const tSessionRef input = Open(":memory:", kFlexCluster, "", "FlexRay2", qvMode_FrameInStream);
    ASSERT_NE(input, 0u);
    ASSERT_EQ(qvStart(input, 0), 0);
    uint32_t out = 0;
    EXPECT_EQ(qvWait(input, kWaitIntfCommunicating, 0, keltest::kWaitTimeoutSeconds, &out), 0);
    uint32_t poc = 0;
    int32_t fault = -1;
    EXPECT_EQ(qvReadState(input, kStatePoc, sizeof poc, &poc, &fault), 0);
    EXPECT_EQ(poc, kPocNormalActive);
}

// A FIBEX file names the database by its path. Its key slots make its
// controllers' startup frames; without them no node can start the cluster.
TEST_F(FlexRayStreamWrite, AFibexClusterStartsOnlyWithAKeySlotForStartUp) {
    ASSERT_FALSE(HasFatalFailure());
    const std::string original = keltest::readFile(KEL_SOURCE_DIR "/tests/database/fibex/fixtures/flexray_ab.xml");
    ASSERT_NE(original.find("KEY-SLOT-USAGE"), std::string::npos);
    std::istringstream lines(original);
    std::string withoutKeySlots, line;
    while (std::getline(lines, line))
        if (line.find("KEY-SLOT-USAGE") == std::string::npos) withoutKeySlots += line + "\n";
    struct tCase {
        const char* file;
        const std::string& content;
        tApiStatus wait;
    };
    const tCase cases[] = {{"flexray_ab.xml", original, 0},
                           {"flexray_no_key_slots.xml", withoutKeySlots, kelvornErrTimeout}};
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = WriteDatabase(c.file, c.content);
        const tSessionRef input = Open(path, "Backbone", "", "FlexRay2", qvMode_FrameInStream);
        ASSERT_NE(input, 0u);
        EXPECT_EQ(qvStart(input, 0), 0);
        uint32_t out = 0;
        const double seconds = c.wait == 0 ? keltest::kWaitTimeoutSeconds : 0.2;
        EXPECT_EQ(qvWait(input, kWaitIntfCommunicating, 0, seconds, &out), c.wait);
        EXPECT_EQ(Close(input), 0);
    }
}

}  // namespace
}  // namespace e2etest
