// The signal handler and the signal thread of the stack process.
#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "ipstack/ipc/IpcServerSignals.h"

namespace ipcservertest {
namespace {

using namespace nKELVRNIPSTACK_23_8;

// Turns a raised SIGINT or SIGTERM into one stop callback and checks which thread each step ran
// on. The handler side gets the pipe's write end through process-wide state, SignalThreadMain gets
// the read end as an argument, and the fixture makes and removes both around each parameterised
// case. The last test needs no signal and feeds SignalThreadMain from pipes of its own.
class SignalsTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ASSERT_EQ(::pipe(pipeEnds), 0);
        SetSignalPipeWriteEnd(pipeEnds[1]);
        ResetCaughtSignal();
    }
    void TearDown() override {
        // The handlers go before the pipe does, so that a late signal cannot run one against a
        // closed descriptor or a reused number.
        SetSignalHandlers(nullptr);
        UnblockStopSignals();
        SetSignalPipeWriteEnd(-1);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
    }

    int pipeEnds[2] = {-1, -1};
};

TEST_P(SignalsTest, SignalStopsOnTheSignalThreadOnce) {
    ASSERT_EQ(SetSignalHandlers(SignalHandler), 0);
    std::atomic<int> stops{0};
    std::thread::id stopThread;
    std::thread signalThread([&] {
        SignalThreadMain(pipeEnds[0], [&] {
            ++stops;
            stopThread = std::this_thread::get_id();
        });
    });
    const std::thread::id signalThreadId = signalThread.get_id();
    // raise returns after the handler has run on the calling thread, so the callback's thread
    // differs from the handler's here.
    ASSERT_EQ(::raise(GetParam()), 0);
    // The join also makes stopThread, a plain variable written on the signal thread, readable
    // here.
    signalThread.join();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(stopThread, signalThreadId);
    EXPECT_EQ(GetCaughtSignal(), GetParam());

    // The default action comes back.
    ASSERT_EQ(SetSignalHandlers(nullptr), 0);
    struct sigaction current{};
    ::sigaction(GetParam(), nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}

// The thread that ran the handler last.
std::atomic<pid_t> g_handlerThread{0};

void RecordingHandler(int signalNumber) {
    g_handlerThread = ::gettid();
    SignalHandler(signalNumber);
}

bool Blocks(int signalNumber) {
    sigset_t current;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &current);
    return sigismember(&current, signalNumber) == 1;
}

// A signal sent to the process is handled on the signal thread, whichever
// thread the process has: the others, the caller and what it started, block
// it; once unblocked, the caller's mask is as before.
TEST_P(SignalsTest, ASignalToTheProcessIsHandledOnTheSignalThread) {
    ASSERT_FALSE(Blocks(GetParam()));
    // Blocking comes before the threads are started, because a new thread inherits the mask of its
    // creator.
    BlockStopSignals();
    ASSERT_EQ(SetSignalHandlers(RecordingHandler), 0);
    g_handlerThread = 0;
    bool workerBlocks = false;
    std::thread worker([&] { workerBlocks = Blocks(SIGINT) && Blocks(SIGTERM); });
    worker.join();
    EXPECT_TRUE(workerBlocks);
    pid_t signalThread = 0;
    std::thread signalThreadRun([&] { SignalThreadMain(pipeEnds[0], [&] { signalThread = ::gettid(); }); });
    // With both signals blocked here, a signal sent before the signal thread is ready stays
    // pending instead of running the handler on this thread.
    ASSERT_EQ(::kill(::getpid(), GetParam()), 0);
    signalThreadRun.join();
    EXPECT_NE(signalThread, 0);
    EXPECT_EQ(g_handlerThread, signalThread);
    EXPECT_EQ(GetCaughtSignal(), GetParam());
    EXPECT_TRUE(Blocks(SIGINT) && Blocks(SIGTERM));
    UnblockStopSignals();
    EXPECT_FALSE(Blocks(SIGINT) || Blocks(SIGTERM));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalsTest, ::testing::Values(SIGINT, SIGTERM));

TEST(SignalThreadTest, OtherBytesAndAClosedPipeEndWithoutAStop) {
    for (const char* input : {"e", "x", ""}) {
        SCOPED_TRACE(input);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        if (*input != '\0') {
            ASSERT_EQ(::write(ends[1], input, 1), 1);
        }
        ::close(ends[1]);
        int stops = 0;
        // Runs on the test's own thread: the write end is closed already, so reading ends at end
        // of file instead of blocking the test.
        SignalThreadMain(ends[0], [&] { ++stops; });
        ::close(ends[0]);
        EXPECT_EQ(stops, 0);
    }
}

}  // namespace
}  // namespace ipcservertest
