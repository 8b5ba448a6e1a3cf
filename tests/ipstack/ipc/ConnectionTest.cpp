// Connections to a stack process: attachment, the shared-memory block,
// teardown, the open window and the failures of the set-up.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>

#include <boost/interprocess/exceptions.hpp>
#include <thrift/TApplicationException.h>

#include "IpcClientFixture.h"

namespace ipctest {
namespace {

using nKELVRNIPSTACK_LIB_23_8::tIpcSharedMemory;
using nKELVRNIPSTACK_LIB_23_8::tIpcStackConnection;
using apache::thrift::transport::TTransportException;

using ConnectionTest = FakeStackTest;

// The third constructor argument picks the role: false attaches as root, which offers neither an
// IpStack nor shared memory, and true attaches as a data connection with both. The test checks the
// roles against the stack's call log, sends bytes through the mapped block, and then lets both
// connections go to see the detaching.
TEST_F(ConnectionTest, AttachesWithPidAndRootFlagAndMapsTheAnnouncedBlock) {
    tFakeStackProcess stack(UniqueStackName());
    // Declared outside the inner scope so that the name can still be checked after both
    // connections have been destroyed.
    std::string blockName;
    {
        tIpcStackConnection root(stack.IpcName(), false, false);
        tIpcStackConnection data(stack.IpcName(), false, true);
        EXPECT_EQ(root.GetServerPid(), stack.Pid());
        EXPECT_EQ(root.GetIpStack(), nullptr);
        EXPECT_EQ(root.GetSharedMemory(), nullptr);
        ASSERT_NE(data.GetSharedMemory(), nullptr);
        ASSERT_NE(data.GetIpStack(), nullptr);
        EXPECT_NE(data.GetSomeIp(), nullptr);

        const auto attaches = stack.Calls("AttachClient");
        ASSERT_EQ(attaches.size(), 2u);
        EXPECT_EQ(LogValue(attaches[0], "pid"), std::to_string(::getpid()));
        EXPECT_EQ(LogValue(attaches[0], "root"), "1");
        EXPECT_EQ(LogValue(attaches[1], "pid"), std::to_string(::getpid()));
        EXPECT_EQ(LogValue(attaches[1], "root"), "0");

        blockName = LogValue(attaches[1], "block");
        EXPECT_EQ(data.GetSharedMemory()->GetName(), blockName);
        // 5242880 bytes are 5 * 1024 * 1024, that is 5 MiB.
        EXPECT_EQ(data.GetSharedMemory()->GetSize(), 5242880u);
        // Both sides hold the data block, and the root connection never
        // uses its own: neither name is left to outlive a crash.
        EXPECT_FALSE(SharedMemoryExists(blockName));
        EXPECT_FALSE(SharedMemoryExists(LogValue(attaches[0], "block")));
        // The region is the block: what the client writes, the stack reads.
        const std::string payload = "through the block";
        data.GetIpStack()->InitializeIpStack("{}");
        data.GetIpStack()->TestIpcWrite(1, payload.data(), payload.size());
        std::string back(payload.size(), '\0');
        uint64_t length = 0;
        // The read fills at most back.size() bytes and reports in length how many came. Only that
        // prefix is compared, so a short read of the 17 bytes shows up as a mismatch and not as
        // trailing NULs.
        data.GetIpStack()->TestIpcRead(0, back.data(), back.size(), &length);
        EXPECT_EQ(back.substr(0, length), payload);
        // Two connections are attached, but both gave the same pid, and the count is of processes:
        // 1, not 2.
        EXPECT_EQ(root.GetNumClientProcesses(), 1);

        // The process's sockets go; its attachments stay.
        kelerr::Status status;
        // This socket is opened through the data connection and swept away through the root one,
        // which shows that the clean-up goes by process and not by connection.
        const int s = data.GetIpStack()->socket(kInet, kDatagram, 0, status);
        ASSERT_GE(s, 0) << status.GetJson();
        root.CloseAllClientResources();
        EXPECT_EQ(LogValue(stack.Calls("CloseAllClientResources").back(), "pid"), std::to_string(::getpid()));
        // The -1 is the proof that the socket was already gone when the client tried to close it.
        EXPECT_EQ(data.GetIpStack()->close(s, status), -1);
        EXPECT_EQ(root.GetNumClientProcesses(), 1);
    }
    EXPECT_FALSE(SharedMemoryExists(blockName));
    // Leaving the scope ran both destructors, and each connection sends its own DetachClient,
    // hence two lines for one process.
    EXPECT_EQ(stack.Calls("DetachClient").size(), 2u);
}

TEST_F(ConnectionTest, RetryReachesAStackThatListensAfterTwoSeconds) {
    // The last argument, false, makes the constructor return without waiting for the listener.
    // Otherwise the fake would be ready before the connection starts, and no retry would be
    // exercised.
    tFakeStackProcess stack(UniqueStackName(), {{"listenDelayMs", 2000}}, false);
    const auto start = std::chrono::steady_clock::now();
    tIpcStackConnection connection(stack.IpcName(), true, false);
    // The bound is 1900 and not 2000 because the clock starts after the process does, so a little
    // of its delay may have passed already.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
    EXPECT_EQ(connection.GetServerPid(), stack.Pid());
}

TEST_F(ConnectionTest, NoListenerWithinTheWindowGivesIpcBroken) {
    // No process is started under this unique name, so every attempt within the window of 300
    // finds no listener.
    const std::string ipcName = "kelvrnipstack:" + UniqueStackName();
    try {
        tIpcStackConnection connection(ipcName, true, false, 300);
        FAIL() << "connected to nothing";
    } catch (const kelerr::Exception& e) {
        EXPECT_EQ(e.GetCode(), kelvrnipstackErrIpcBroken);
        // With retry on, the last transport error is not thrown as it is but wrapped: the status
        // JSON keeps its origin, its Thrift type number and its text under "internal_error".
        const auto detail = nlohmann::json::parse(e.GetStatus().GetJson());
        EXPECT_EQ(detail.at("internal_error").at("api"), "thrift");
        EXPECT_EQ(detail.at("internal_error").at("code"), TTransportException::NOT_OPEN);
        EXPECT_FALSE(detail.at("internal_error").at("string").get<std::string>().empty());
    }
}

TEST_F(ConnectionTest, WithoutRetryTheFirstFailureEndsTheConnect) {
    const std::string ipcName = "kelvrnipstack:" + UniqueStackName();
    const auto start = std::chrono::steady_clock::now();
    try {
        tIpcStackConnection connection(ipcName, false, true);
        // FAIL records the failure and returns from the test; it does not throw, so the handler
        // below cannot swallow it.
        FAIL() << "connected to nothing";
    } catch (const TTransportException& e) {
        // Without retry the caller gets Thrift's own exception, not the kelerr::Exception of the
        // test above.
        EXPECT_EQ(e.getType(), TTransportException::NOT_OPEN);
    }
    // A loose upper bound: it leaves room for a slow machine and still shows that the connect did
    // not sit out a long window.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(ConnectionTest, AttachFailuresLeaveTheConstructor) {
    {
        // Retry is on here, yet an error that the stack itself answers must come out as the
        // thrift::IpcException it is, with its code unchanged and not turned into
        // kelvrnipstackErrIpcBroken.
        tFakeStackProcess stack(UniqueStackName(), {{"attachError", kelvrnipstackErrShuttingDown}});
        try {
            tIpcStackConnection connection(stack.IpcName(), true, false);
            FAIL() << "attached";
        } catch (const thrift::IpcException& e) {
            EXPECT_EQ(e.code, kelvrnipstackErrShuttingDown);
        }
    }
    {
        // The reply arrives but carries neither a return value nor a declared exception, which a
        // Thrift client reports as MISSING_RESULT.
        tFakeStackProcess stack(UniqueStackName(), {{"emptyReplies", {"AttachClient"}}});
        try {
            tIpcStackConnection connection(stack.IpcName(), false, true);
            FAIL() << "attached";
        } catch (const apache::thrift::TApplicationException& e) {
            EXPECT_EQ(e.getType(), apache::thrift::TApplicationException::MISSING_RESULT);
        }
    }
}

TEST_F(ConnectionTest, ATransportFailureClosesTheConnectionForGood) {
    StartInitialised();
    ASSERT_TRUE(ip().IsIpStackInitialized());
    ::kill(fake->Pid(), SIGKILL);
    // Reaping the process first makes sure that it is gone, and its end of the connection closed,
    // before the next call is made.
    fake->Wait(10000);
    // The first call meets the dead peer, and its exact error type is left open. The second must
    // be NOT_OPEN, because the first failure has closed the transport and nothing reopens it.
    EXPECT_THROW(ip().IsIpStackInitialized(), TTransportException);
    try {
        ip().IsIpStackInitialized();
        FAIL() << "a closed connection answered";
    } catch (const TTransportException& e) {
        EXPECT_EQ(e.getType(), TTransportException::NOT_OPEN);
    }
    // Teardown does not fail on the dead peer.
    connection.reset();
}

// A block made by the test, as the stack process makes one.
class tTestBlock {
public:
    tTestBlock(const std::string& name, off_t size) : m_name("/" + name) {
        // O_EXCL refuses a name that is already in use. A new object has size 0, so ftruncate
        // gives it its length. Closing the descriptor does not remove the object: it lives on
        // under its name until shm_unlink.
        const int descriptor = ::shm_open(m_name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (descriptor == -1 || ::ftruncate(descriptor, size) != 0) throw std::runtime_error("test block");
        ::close(descriptor);
    }
    // The code under test may have removed the name already. The unlink then merely fails, and its
    // result is ignored.
    ~tTestBlock() { ::shm_unlink(m_name.c_str()); }

private:
    std::string m_name;
};

TEST(SharedMemoryTest, RefusesWhatItMustNotMap) {
    const std::string name = "ipc-test-block-" + std::to_string(::getpid());
    tTestBlock block(name, 4096);
    struct Case {
        const char* what;
        std::string name;
        int64_t size;
    };
    // The limits are met from just outside: 256 characters against 255 allowed, and 4097 bytes
    // asked of a block of 4096. Where the name is the real one, only the size can be the reason
    // for the refusal.
    const Case cases[] = {
        {"empty name", "", 4096},
        {"name over 255 bytes", std::string(256, 'a'), 4096},
        {"slash after the first character", "/" + name + "/x", 4096},
        {"missing block", name + "-missing", 4096},
        {"block smaller than announced", name, 4097},
        {"size 0", name, 0},
        {"negative size", name, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(tIpcSharedMemory(c.name, c.size), boost::interprocess::interprocess_exception);
        // A successful mapping removes the name, so a refused one must be seen to leave the
        // existing block alone.
        EXPECT_TRUE(SharedMemoryExists(name));
    }
}

TEST(SharedMemoryTest, MapsTheAnnouncedSizeAndRemovesTheNameOnceMapped) {
    const std::string name = "ipc-test-block-" + std::to_string(::getpid()) + "-map";
    // The block is twice as large as the size announced below. The mapping has to follow the
    // announced 4096 bytes, not the 8192 of the object.
    tTestBlock block(name, 8192);
    // The name is given with its leading slash here and without it in the test above;
    // GetSystemName returns the form with the slash.
    tIpcSharedMemory memory("/" + name, 4096);
    EXPECT_EQ(memory.GetSize(), 4096u);
    EXPECT_EQ(memory.GetSystemName(), "/" + name);
    EXPECT_FALSE(SharedMemoryExists(name));
    // Index 4095 is the last byte of the 4096 mapped. Writing it after the name has gone shows
    // that removing a name does not end an existing mapping.
    memory.GetAddress()[4095] = 'x';
}

}  // namespace
}  // namespace ipctest
