// The transport stack: abstract addresses, name length limits, large
// frames, and the open-and-retry window with a server that comes late.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <thrift/transport/TTransportException.h>

#include "HandlerDoubles.h"
#include "IpcTestServer.h"
#include "foundation/status/kelerrJsonReader.h"
#include "ipstack/idl/IpcTransport.h"
#include "kelvrnipstackStatus.h"

using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;
using ipctest::MockIpStackMgr;
using ipctest::tThreadedTestServer;
using namespace nKELVRNIPSTACK_LIB_23_8;
using testing::Return;

namespace {

// Builds the full sun_path for an abstract endpoint: a leading NUL, which marks Linux's abstract
// namespace, then the name, then NUL bytes up to kSocketPathSize. With the 108-byte path of Linux,
// "abc" gives one NUL, three letters and 104 more NULs.
std::string PaddedName(const std::string& name) {
    std::string expected(1, '\0');
    expected += name;
    expected.resize(kSocketPathSize, '\0');
    return expected;
}

std::shared_ptr<MockIpStackMgr> NewManager() { return std::make_shared<MockIpStackMgr>(); }

// The processor shares ownership of the handler, so a test can keep its own pointer for setting
// expectations while the server thread calls the same mock.
std::shared_ptr<apache::thrift::TProcessor> ManagerProcessor(std::shared_ptr<MockIpStackMgr> handler) {
    return std::make_shared<thrift::IpStackMgrProcessor>(std::move(handler));
}

}  // namespace

TEST(IpcTransport, AddressIsTheWholeStructurePaddedWithNulBytes) {
    const std::string name = ipctest::UniqueEndpointName("address");
    auto handler = NewManager();
    tThreadedTestServer server(name, ManagerProcessor(handler));

    // The server bound the whole structure.
    sockaddr_un bound{};
    // The length goes in as the buffer's capacity and comes back as the size of the bound address.
    // In the abstract namespace that size is part of the name and trailing NULs count, so a server
    // and a client that differ only in padding would not meet.
    socklen_t boundLength = sizeof bound;
    ASSERT_EQ(getsockname(server.ListeningDescriptor(), reinterpret_cast<sockaddr*>(&bound), &boundLength), 0);
    EXPECT_EQ(boundLength, sizeof(sockaddr_un));
    EXPECT_EQ(std::string(bound.sun_path, sizeof bound.sun_path), PaddedName(name));

    // The client connects to exactly that address.
    tIpcClientTransport client = MakeIpcClientTransport(name);
    client.transport->open();
    sockaddr_un peer{};
    socklen_t peerLength = sizeof peer;
    ASSERT_EQ(getpeername(client.socket->getSocketFD(), reinterpret_cast<sockaddr*>(&peer), &peerLength), 0);
    EXPECT_EQ(peerLength, sizeof(sockaddr_un));
    EXPECT_EQ(std::string(peer.sun_path, sizeof peer.sun_path), PaddedName(name));

    // The system's socket table shows the padding as at-signs.
    std::ifstream table("/proc/net/unix");
    // One at-sign stands for the leading NUL, and the rest fill what the name leaves free: a
    // 20-byte name in a 108-byte path is followed by 87 of them.
    const std::string shown = "@" + name + std::string(kSocketPathSize - 1 - name.size(), '@');
    bool found = false;
    for (std::string line; std::getline(table, line);) {
        // The path is the last column of the table, so it is compared with the end of the line.
        // The space before it shows that the whole path matched and not just the tail of a longer
        // one.
        if (line.size() >= shown.size() && line.compare(line.size() - shown.size(), shown.size(), shown) == 0 &&
            line[line.size() - shown.size() - 1] == ' ') {
            found = true;
        }
    }
    EXPECT_TRUE(found) << shown;

    // The expectation has to stand before the call goes out, because the mock is called on the
    // server's thread. The answer proves that the connection reaches this handler and not merely
    // some listener.
    EXPECT_CALL(*handler, GetUnusedStackInstanceId(42)).WillOnce(Return(1));
    thrift::IpStackMgrClient manager(client.protocol);
    EXPECT_EQ(manager.GetUnusedStackInstanceId(42), 1);
}

TEST(IpcTransport, EndpointNameLengthLimit) {
    // 106 bytes are usable.
    std::string longest = ipctest::UniqueEndpointName("");
    // Stretches the unique name to exactly the limit. With the leading NUL, 106 bytes fill 107 of
    // the 108 in the path.
    longest.resize(kMaxEndpointNameLength, 'x');
    auto handler = NewManager();
    {
        // The client is declared after the server, so it is destroyed first and disconnects while
        // the server still exists.
        tThreadedTestServer server(longest, ManagerProcessor(handler));
        tIpcClientTransport client = MakeIpcClientTransport(longest);
        EXPECT_NO_THROW(client.transport->open());
    }
    // 107 and more fail the connect as not open.
    for (size_t length : {kMaxEndpointNameLength + 1, kMaxEndpointNameLength + 2, size_t{300}}) {
        // Nobody listens on these names, and a missing listener is reported as NOT_OPEN too. Only
        // the message checked below tells a refusal for length from a failed connect.
        tIpcClientTransport client = MakeIpcClientTransport(std::string(length, 'y'));
        try {
            client.transport->open();
            ADD_FAILURE() << length << " bytes were accepted";
        } catch (const TTransportException& e) {
            EXPECT_EQ(e.getType(), TTransportException::NOT_OPEN) << length;
            EXPECT_STREQ(e.what(), " Unix Domain socket path too long") << length;
        }
    }
}

TEST(IpcTransport, NobodyListeningFailsAsNotOpen) {
    tIpcClientTransport client = MakeIpcClientTransport(ipctest::UniqueEndpointName("nobody"));
    try {
        // With retrying off, the first failure comes out as Thrift's own exception type, unlike
        // the kelerr::Exception that follows a passed retry window.
        OpenWithRetry(*client.transport, false, {});
        ADD_FAILURE() << "connected to nobody";
    } catch (const TTransportException& e) {
        EXPECT_EQ(e.getType(), TTransportException::NOT_OPEN);
    }
}

TEST(IpcTransport, RetryWindowPassingGivesNotReachable) {
    tIpcClientTransport client = MakeIpcClientTransport(ipctest::UniqueEndpointName("never"));
    bool attached = false;
    try {
        // The callback only records that it ran. No open ever succeeds here, so it must stay
        // uncalled, and the last argument sets the retry window in place of the default used by
        // the other tests.
        OpenWithRetry(*client.transport, true, [&] { attached = true; }, 30);
        ADD_FAILURE() << "connected to nobody";
    } catch (const kelerr::Exception& e) {
        EXPECT_EQ(e.GetCode(), kelvrnipstackErrIpcBroken);
        // The status keeps the cause of the last failure: the outer code says the IPC is broken,
        // while internal_error carries Thrift's exception type and names thrift as the api.
        const char* json = e.GetStatus().GetJson();
        const char* error = kelerrJson_FindMember(json, "internal_error");
        ASSERT_NE(error, nullptr) << json;
        EXPECT_EQ(kelerrJson_GetInt(kelerrJson_FindMember(error, "code"), -1, nullptr),
                  static_cast<int>(TTransportException::NOT_OPEN));
        size_t length = 0;
        const char* api = kelerrJson_GetString(kelerrJson_FindMember(error, "api"), "", &length, nullptr);
        // The reader hands out a pointer and a length, so the string is built from both instead of
        // running to a terminator.
        EXPECT_EQ(std::string(api, length), "thrift");
        EXPECT_NE(kelerrJson_FindMember(error, "string"), nullptr);
        EXPECT_NE(kelerrJson_FindMember(json, "error_constant"), nullptr);
    }
    EXPECT_FALSE(attached);
    EXPECT_FALSE(client.transport->isOpen());
}

TEST(IpcTransport, FramesAboveTheLibraryDefaultArrive) {
    const std::string name = ipctest::UniqueEndpointName("frames");
    auto ip = std::make_shared<ipctest::MockIpStack>();
    tThreadedTestServer server(name, ipctest::MakeStackProcessProcessor(std::make_shared<ipctest::MockIpcControl>(), ip,
                                                                        std::make_shared<ipctest::MockSomeIP>()));
    // Over the library's 16384000-byte default frame, under 256 MiB.
    const std::string payload(20 * 1024 * 1024, '\x5a');
    // The payload is 20971520 bytes, above 16384000 and below 268435456. Writing tests a large
    // request and reading tests a large reply, so the frame limit has to be raised on both ends of
    // the connection.
    EXPECT_CALL(*ip, TestIpcWrite(payload));
    // The data returns through the first parameter, which is why that argument matches anything
    // and is filled by SetArgReferee<0>.
    EXPECT_CALL(*ip, TestIpcRead(testing::_, 20 * 1024 * 1024))
        .WillOnce(testing::SetArgReferee<0>(payload));
    tIpcClientTransport client = MakeIpcClientTransport(name);
    client.transport->open();
    // One connection serves several services here, so the client's protocol is wrapped with the
    // service name that selects the handler.
    thrift::IpStackClient stack(MakeServiceProtocol(client.protocol, kIpStackServiceName));
    stack.TestIpcWrite(payload);
    std::string back;
    stack.TestIpcRead(back, 20 * 1024 * 1024);
    EXPECT_EQ(back, payload);
}

namespace {

// Counts the opens OpenWithRetry makes on a transport.
class tCountingTransport : public TTransport {
public:
    explicit tCountingTransport(std::shared_ptr<TTransport> inner) : m_inner(std::move(inner)) {}
    // Counts the attempt before passing it on, so an open that throws is counted as well. The lock
    // is released before the inner open, and a slow connect therefore doesn't block WaitForOpens
    // or Opens.
    void open() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_opens;
            m_condition.notify_all();
        }
        m_inner->open();
    }
    bool isOpen() const override { return m_inner->isOpen(); }
    void close() override { m_inner->close(); }
    // The predicate covers spurious wake-ups and a count reached before the wait began. There is
    // no timeout: the caller blocks until enough opens have started.
    void WaitForOpens(int count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_condition.wait(lock, [&] { return m_opens >= count; });
    }
    int Opens() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_opens;
    }

private:
    std::shared_ptr<TTransport> m_inner;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    int m_opens = 0;
};

}  // namespace

TEST(IpcTransport, RetryReachesAServerThatAppearsLate) {
    const std::string name = ipctest::UniqueEndpointName("late");
    tIpcClientTransport client = MakeIpcClientTransport(name);
    // Only opening, closing and the open state pass through the wrapper. Calls go through
    // client.protocol, which uses the same inner transport, so an open made through the counter
    // also serves the manager client.
    tCountingTransport counting(client.transport);
    auto handler = NewManager();
    EXPECT_CALL(*handler, GetUnusedStackInstanceId(7)).WillOnce(Return(3));

    // Declared outside the thread so that the server outlives the starter. The thread writes the
    // pointer, so the test must not touch it before the join.
    std::unique_ptr<tThreadedTestServer> server;
    std::thread starter([&] {
        counting.WaitForOpens(3);  // the client has failed at least twice
        server = std::make_unique<tThreadedTestServer>(name, ManagerProcessor(handler));
    });
    thrift::IpStackMgrClient manager(client.protocol);
    int16_t id = 0;
    // The callback makes the first real call on the new connection, so the id proves that the late
    // server answered and not just that a connect succeeded.
    OpenWithRetry(counting, true, [&] { id = manager.GetUnusedStackInstanceId(7); });
    starter.join();
    EXPECT_EQ(id, 3);
    EXPECT_GE(counting.Opens(), 3);
    client.transport->close();
}

// A refusal sent by the handler is an answer, not a missing server, so it must leave OpenWithRetry
// unchanged after a single open. A second try would also call the mock again, which WillOnce does
// not allow.
TEST(IpcTransport, RetryEndsAtOnceOnOtherFailures) {
    const std::string name = ipctest::UniqueEndpointName("refused");
    auto handler = NewManager();
    tThreadedTestServer server(name, ManagerProcessor(handler));
    thrift::IpcException refused;
    refused.__set_code(-13005);
    refused.__set_description("{}");
    EXPECT_CALL(*handler, GetUnusedStackInstanceId(1)).WillOnce(testing::Throw(refused));

    tIpcClientTransport client = MakeIpcClientTransport(name);
    tCountingTransport counting(client.transport);
    thrift::IpStackMgrClient manager(client.protocol);
    try {
        OpenWithRetry(counting, true, [&] { manager.GetUnusedStackInstanceId(1); });
        ADD_FAILURE() << "the refusal was not reported";
    } catch (const thrift::IpcException& e) {
        EXPECT_EQ(e.code, -13005);
    }
    EXPECT_EQ(counting.Opens(), 1);
}
