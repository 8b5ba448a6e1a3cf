// A stack process that answers more than it was asked: the client copies
// no more than the caller's buffer, the request and the region allow.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <thread>

#include "IpcClientFixture.h"
#include "ipstack/idl/IpcTestServer.h"

namespace ipctest {
namespace {

using namespace nKELVRNIPSTACK_LIB_23_8;
// The mapping, the fill and the size announced on attach use this one value, so the client maps as
// much as really exists.
constexpr size_t kRegion = 4096;

// Attaches every connection to the test's block.
class tBlockControl : public thrift::IpcControlNull {
public:
    explicit tBlockControl(std::string blockName) : m_blockName(std::move(blockName)) {}
    // The same block goes out for every attach, whatever the caller passes. Nothing is created
    // here, so the block has to exist before the connection is made.
    void AttachClient(thrift::AttachClientOutput& _return, int64_t, bool) override {
        _return.sharedMemName = m_blockName;
        _return.sharedMemSize = static_cast<int32_t>(kRegion);
        _return.serverPid = 1;
    }

private:
    std::string m_blockName;
};

// Answers every count larger than asked, and address bytes beyond the length.
class tOverAnsweringStack : public thrift::IpStackNull {
public:
    void TestIpcRead(std::string& _return, int32_t size) override {
        // One byte too many: a request for 8 is answered with 9.
        _return.assign(static_cast<size_t>(size) + 1, 'x');
    }
    int32_t TestIpcReadWithSharedMem(int32_t size) override {
        // A request for 8 is answered with 9, one over the request. A request for 4106 is answered
        // with 4097, which lies within the request but one past the region.
        return size <= static_cast<int32_t>(kRegion) ? size + 1 : static_cast<int32_t>(kRegion) + 1;
    }
    // Sets counts and address bytes but puts no data into the block; the test fills that itself.
    // For len 4 and addrlen 4 the reply claims 104 bytes of data and carries 64 bytes of address.
    void recvfrom_sharedmem(thrift::RecvFromSharedMemOutput& _return, int32_t, int32_t len, int32_t,
                            int32_t addrlen) override {
        _return.size = len + 100;
        _return.addr.assign(static_cast<size_t>(addrlen) + 60, 'a');
        _return.addrlenRequired = addrlen + 60;
    }
    // Nineteen characters, where a dotted IPv4 address has at most 15.
    void inet_ntoa(std::string& _return, int32_t) override { _return = "255.255.255.255.255"; }
    // The host has 16 characters and the service 2, so one call shows both the cut and the
    // padding.
    void getnameinfo(thrift::GetNameInfoOutput& _return, const std::string&, int32_t, int32_t, int32_t) override {
        _return.host = "a-long-host-name";
        _return.serv = "ab";
    }
    void select(thrift::SelectOutput& _return, const thrift::qvfd_set& readfds, const thrift::qvfd_set&,
                const thrift::qvfd_set&, bool, const thrift::qvtimeval&) override {
        // The reply holds 200 copies of the first descriptor asked for, or zeros when the read set
        // is empty, however few were asked.
        _return.readfds.fd_count = 200;
        _return.readfds.fd_array.assign(200, readfds.fd_array.empty() ? 0 : readfds.fd_array[0]);
    }
};

class PeerBoundsTest : public FakeStackTest {
protected:
    void SetUp() override {
        FakeStackTest::SetUp();
        // A skip in the base only leaves the base's SetUp, so it is checked here before anything
        // is created. TearDown still runs and finds the pointers null.
        if (IsSkipped()) return;
        blockName = "ipc-test-peer-" + std::to_string(::getpid());
        // O_EXCL makes a leftover block of the same name an error instead of reusing it, and the
        // process id keeps parallel runs apart.
        const int descriptor = ::shm_open(("/" + blockName).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_NE(descriptor, -1);
        // A new shared memory object has length zero; touching a mapping beyond its end would
        // raise SIGBUS.
        ASSERT_EQ(::ftruncate(descriptor, kRegion), 0);
        // Mapped here as the stack process maps its block: the client
        // removes the name once it has mapped it too.
        void* mapped = ::mmap(nullptr, kRegion, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
        ::close(descriptor);
        // The mapping stays valid after its descriptor is closed. The member is set after this
        // check, so TearDown does not unmap MAP_FAILED.
        ASSERT_NE(mapped, MAP_FAILED);
        block = static_cast<char*>(mapped);
        const std::string endpoint = UniqueEndpointName("peer");
        // The server comes first because the connection made next needs its endpoint.
        server = std::make_unique<tThreadedTestServer>(
            endpoint, MakeStackProcessProcessor(std::make_shared<tBlockControl>(blockName),
                                                std::make_shared<tOverAnsweringStack>(),
                                                std::make_shared<thrift::SomeIPNull>()));
        peer = std::make_unique<tIpcStackConnection>(endpoint, false, true);
    }
    void TearDown() override {
        // The client goes before the server, so that whatever it sends while closing still finds a
        // peer.
        peer.reset();
        server.reset();
        ::shm_unlink(("/" + blockName).c_str());
        if (block != nullptr) ::munmap(block, kRegion);
    }
    tIpcClientIpStack& ip() { return *peer->GetIpStack(); }
    // What the stack process would leave in the block.
    void FillBlock(char value) { std::memset(block, value, kRegion); }

    std::string blockName;
    char* block = nullptr;
    std::unique_ptr<tThreadedTestServer> server;
    std::unique_ptr<tIpcStackConnection> peer;
};

TEST_F(PeerBoundsTest, SelfTestRepliesBeyondTheRequestAreRefused) {
    // Large enough for the biggest request below, 4106 bytes, so the caller's buffer is not what
    // limits the copy.
    std::vector<char> buffer(kRegion + 10, '\0');
    uint64_t length = 77;
    // Passes only on a kelerr::Exception with the internal code. Another exception type escapes
    // and fails the test.
    const auto expectInternal = [&](uint32_t mode, uint64_t size) {
        try {
            ip().TestIpcRead(mode, buffer.data(), size, &length);
            ADD_FAILURE() << "accepted a reply beyond the request";
        } catch (const kelerr::Exception& e) {
            EXPECT_EQ(e.GetCode(), kelvrnipstackErrInternal);
        }
    };
    expectInternal(0, 8);
    expectInternal(1, 8);
    expectInternal(1, kRegion + 10);
    // The 77 set at the start is still there: a refused reply does not write the length.
    EXPECT_EQ(length, 77u);
}

TEST_F(PeerBoundsTest, ReceiveCountsAndAddressesAreBounded) {
    // Every byte of the block is 'r', so a copy longer than asked would show up in the zeroed tail
    // of the buffer.
    FillBlock('r');
    char buffer[8] = {};
    char address[8] = {};
    // Half of the real array, which leaves four bytes behind the stated length to reveal an
    // overrun.
    int addressLength = 4;
    kelerr::Status status;
    ip().recvfrom(3, buffer, 4, 16, reinterpret_cast<qvsockaddr*>(address), &addressLength, status);
    EXPECT_EQ(std::string(buffer, 8), std::string("rrrr\0\0\0\0", 8));
    EXPECT_EQ(std::string(address, 8), std::string("aaaa\0\0\0\0", 8));
    // The needed length is passed on uncut, 4 + 60 = 64, although four bytes were copied. The
    // caller can tell from it that the address was truncated.
    EXPECT_EQ(addressLength, 64);
}

TEST_F(PeerBoundsTest, ASelectReplyWritesBackNoMoreThanWasAsked) {
    qvfd_set set{};
    set.fd_count = 2;
    set.fd_array[0] = 11;
    set.fd_array[1] = 12;
    // Lies behind fd_count, so it is not part of the request and must survive the reply.
    set.fd_array[2] = 99;
    kelerr::Status status;
    ip().select(&set, nullptr, nullptr, nullptr, status, [](int64_t id) { return static_cast<int32_t>(id); });
    EXPECT_EQ(set.fd_count, 2u);
    EXPECT_EQ(set.fd_array[0], 11);
    // The 12 became 11, which proves that the reply was written back and the set not merely left
    // alone.
    EXPECT_EQ(set.fd_array[1], 11);
    EXPECT_EQ(set.fd_array[2], 99);
}

TEST_F(PeerBoundsTest, TextsAreCutToTheirBuffers) {
    // inet_ntoa: at most 15 characters, terminated, one buffer per thread.
    const char* mine = ip().inet_ntoa(0);
    EXPECT_STREQ(mine, "255.255.255.255");
    const char* other = nullptr;
    // The join comes before other is read. The pointer is compared but not followed, because the
    // thread's buffer may be gone with the thread.
    std::thread([&] { other = ip().inet_ntoa(0); }).join();
    EXPECT_NE(mine, other);

    // getnameinfo: as strncpy into the caller's size, padded, not terminated when full.
    char host[8];
    char service[6];
    // Both arrays are one byte longer than the size passed below; the '#' in that last byte shows
    // whether the limit was kept.
    std::memset(host, '#', sizeof host);
    std::memset(service, '#', sizeof service);
    kelerr::Status status;
    ip().getnameinfo(nullptr, 0, host, 7, service, 5, 0, status);
    // Seven characters fill the size of 7 with no room for a terminator, and the eighth byte is
    // untouched.
    EXPECT_EQ(std::string(host, 8), "a-long-#");
    EXPECT_EQ(std::string(service, 6), std::string("ab\0\0\0#", 6));
}

}  // namespace
}  // namespace ipctest
