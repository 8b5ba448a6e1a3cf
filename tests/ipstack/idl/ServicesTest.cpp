// The generated clients of the four services against real threaded servers
// with handler doubles: arguments and results arrive intact, handler
// failures come back as the processors answer them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include <thrift/TApplicationException.h>
#include <thrift/transport/TTransportException.h>

#include "HandlerDoubles.h"
#include "IpcTestServer.h"
#include "TestValues.h"
#include "ipstack/idl/IpcTransport.h"

using apache::thrift::TApplicationException;
using namespace ipctest;
using namespace nKELVRNIPSTACK_LIB_23_8;
using namespace std::string_literals;
using testing::_;
using testing::DoAll;
using testing::ElementsAre;
using testing::Return;
using testing::SetArgReferee;
using testing::Throw;

namespace {

// A stack process's services behind doubles, and one connection to them
// carrying a client of each service.
class StackProcessConnection : public testing::Test {
protected:
    // Members are initialised in declaration order, whatever the order written here, so the
    // doubles and the endpoint name exist before the server is built from them, and the server
    // before the connection. The transport is opened in the body, once the server has been
    // constructed on the same endpoint.
    StackProcessConnection()
        : control(std::make_shared<StrictMockIpcControl>()),
          ip(std::make_shared<StrictMockIpStack>()),
          someIp(std::make_shared<StrictMockSomeIP>()),
          endpoint(UniqueEndpointName("stack")),
          server(endpoint, MakeStackProcessProcessor(control, ip, someIp)),
          connection(MakeIpcClientTransport(endpoint)),
          controlClient(MakeServiceProtocol(connection.protocol, kIpcControlServiceName)),
          ipClient(MakeServiceProtocol(connection.protocol, kIpStackServiceName)),
          someIpClient(MakeServiceProtocol(connection.protocol, kSomeIpServiceName)) {
        connection.transport->open();
    }
    // The body runs before the members are destroyed, so the connection is closed while the server
    // still exists, and the server is then torn down with its client gone.
    ~StackProcessConnection() override { connection.transport->close(); }

    // The processor is built from these same pointers, so an expectation set through them in a
    // test governs what the server answers.
    std::shared_ptr<StrictMockIpcControl> control;
    std::shared_ptr<StrictMockIpStack> ip;
    std::shared_ptr<StrictMockSomeIP> someIp;
    // Must stay declared above the server and the connection, as both initialisers read it.
    std::string endpoint;
    tThreadedTestServer server;
    tIpcClientTransport connection;
    // The three clients write to the one protocol of the connection, each through its own wrapper
    // that carries the service name. A call sends its request and then reads the reply from the
    // shared stream, so calls have to be made one at a time.
    thrift::IpcControlClient controlClient;
    thrift::IpStackClient ipClient;
    thrift::SomeIPClient someIpClient;
};

}  // namespace

TEST_F(StackProcessConnection, IpcControlCalls) {
    thrift::AttachClientOutput attached;
    attached.sharedMemName = "kelvrnipstack:6f1c4d2e-0000-4000-8000-000000000001";
    attached.sharedMemSize = 5242880;
    // A value beyond 32 bits: cut to an i32 it would arrive as 0, and the comparison of the whole
    // structure would fail.
    attached.serverPid = 1LL << 33;
    // A result that is a structure or a string becomes the handler's first parameter, an output
    // reference. That is why the matcher there is a wildcard and the action fills argument 0, here
    // and in the tests below.
    EXPECT_CALL(*control, AttachClient(_, getpid(), true)).WillOnce(SetArgReferee<0>(attached));
    EXPECT_CALL(*control, GetNumClientProcesses()).WillOnce(Return(1));
    // Without an action or a call count the expectation stands for exactly one call, which is all
    // a method without a result needs.
    EXPECT_CALL(*control, CloseAllClientResources(getpid()));
    EXPECT_CALL(*control, DetachClient());

    thrift::AttachClientOutput reply;
    controlClient.AttachClient(reply, getpid(), true);
    EXPECT_EQ(reply, attached);
    EXPECT_EQ(controlClient.GetNumClientProcesses(), 1);
    controlClient.CloseAllClientResources(getpid());
    controlClient.DetachClient();
}

TEST_F(StackProcessConnection, StackControlAndPropertyCalls) {
    const std::string config = R"({"stack":{"name":"a"}})";
    // The s suffix keeps the zero bytes: the value is four bytes long and both starts and ends
    // with zero. As a plain C string it would be empty.
    const std::string testBytes = "\0\x01\xff\0"s;
    thrift::StackInfo info;
    info.vlans.resize(1);
    info.vlans[0].vornInterfaceName = "ENET1";
    info.vlans[0].ifIndex = 4;
    info.vlans[0].ipAddresses.resize(1);
    info.vlans[0].ipAddresses[0].address = "192.168.7.2";
    {
        // The same method is expected twice with different answers. Without the sequence the
        // newest matching expectation is tried first, so the first call would get true and the
        // second would exceed that expectation's single call.
        testing::InSequence order;
        EXPECT_CALL(*ip, IsIpStackInitialized()).WillOnce(Return(false));
        EXPECT_CALL(*ip, InitializeIpStack(config));
        EXPECT_CALL(*ip, IsIpStackInitialized()).WillOnce(Return(true));
    }
    EXPECT_CALL(*ip, TestIpcWrite(testBytes));
    EXPECT_CALL(*ip, TestIpcRead(_, 0)).WillOnce(SetArgReferee<0>(""s));
    EXPECT_CALL(*ip, TestIpcWriteWithSharedMem(5242880));
    EXPECT_CALL(*ip, TestIpcReadWithSharedMem(-1)).WillOnce(Return(17));
    // Eight bytes of which the last six are zero, so a property cut at its first zero would come
    // back with two bytes.
    EXPECT_CALL(*ip, IpStackGetProperty(_, 0x6001)).WillOnce(SetArgReferee<0>("\x39\x30\0\0\0\0\0\0"s));
    EXPECT_CALL(*ip, IpStackGetInfo(_)).WillOnce(SetArgReferee<0>(info));
    EXPECT_CALL(*ip, NetIfGetProperty(_, 4, 0x514)).WillOnce(SetArgReferee<0>("\0\0\0\0"s));
    EXPECT_CALL(*ip, NetIfSetProperty(4, 0x507, "\x01"s));
    // The low 32 bits of this result are all zero, so a narrowed value would be 0. The mode is
    // matched by its number, 3, while the client below passes the enumerator.
    EXPECT_CALL(*ip, NetIfAddIPsecPolicy(4, "fd00::2"s, 3)).WillOnce(Return(-(1LL << 62)));
    EXPECT_CALL(*ip, NetIfStartIPsecPolicy(4, -(1LL << 62)));

    EXPECT_FALSE(ipClient.IsIpStackInitialized());
    ipClient.InitializeIpStack(config);
    EXPECT_TRUE(ipClient.IsIpStackInitialized());
    ipClient.TestIpcWrite(testBytes);
    // The reply is an empty string, so the variable starts with other text: the check then passes
    // only if the reply really replaced it.
    std::string read = "stale";
    ipClient.TestIpcRead(read, 0);
    EXPECT_EQ(read, "");
    ipClient.TestIpcWriteWithSharedMem(5242880);
    EXPECT_EQ(ipClient.TestIpcReadWithSharedMem(-1), 17);
    std::string property;
    ipClient.IpStackGetProperty(property, 0x6001);
    EXPECT_EQ(property, "\x39\x30\0\0\0\0\0\0"s);
    thrift::StackInfo infoBack;
    ipClient.IpStackGetInfo(infoBack);
    EXPECT_EQ(infoBack, info);
    // The variable still holds the eight bytes of the previous property; the four zero bytes of
    // this reply must replace them and not be taken for an empty value.
    ipClient.NetIfGetProperty(property, 4, 0x514);
    EXPECT_EQ(property, "\0\0\0\0"s);
    ipClient.NetIfSetProperty(4, 0x507, "\x01"s);
    const int64_t context = ipClient.NetIfAddIPsecPolicy(4, "fd00::2", thrift::IPsecMode::IPsecMode_ESP_IntegrityAndEncrypt);
    EXPECT_EQ(context, -(1LL << 62));
    // The context sent is the one just received, so the expectation proves the 64-bit value in
    // both directions.
    ipClient.NetIfStartIPsecPolicy(4, context);
}

TEST_F(StackProcessConnection, SocketCalls) {
    thrift::SocketErr created;
    created.retval = 5;
    // A failed socket call is an ordinary reply here: -1 and the status travel inside the result
    // structure, and the client throws nothing.
    thrift::SocketErr failed;
    failed.retval = -1;
    failed.status = Failure(-13811);
    thrift::AcceptOutput accepted;
    accepted.sockErr.retval = 6;
    accepted.addr = kAddress;
    accepted.addrlenRequired = 16;
    // A failure that still carries an address. Its 28 bytes are all zero, so the length shows that
    // the field was kept.
    thrift::RecvFromSharedMemOutput received;
    received.sockErr.retval = -1;
    received.sockErr.status = Failure(-13837);
    received.addr = std::string(28, '\0');
    received.addrlenRequired = 28;
    thrift::SelectOutput ready;
    ready.sockErr.retval = 1;
    // The count is 1 while the array has three entries. Both are carried as they stand; nothing on
    // the way may trim the array to the count.
    ready.readfds = Set(1, {5, 6, 7});
    ready.writefds = Set(0, {});
    ready.exceptfds = Set(0, {});
    thrift::qvtimeval timeout;
    // The seconds are 2 to the power of 32, which would be 0 in 32 bits, and the microseconds
    // exceed one second. The timeout must arrive without being narrowed or normalised.
    timeout.tv_sec = 4294967296LL;
    timeout.tv_usec = 1500000;
    thrift::GetSockOptOutput option;
    option.optval = "\x01\0\0\0"s;
    option.optlenRequired = 4;

    EXPECT_CALL(*ip, socket(_, 2, 1, 6)).WillOnce(SetArgReferee<0>(created));
    EXPECT_CALL(*ip, bind(_, 5, kAddress)).WillOnce(SetArgReferee<0>(failed));
    EXPECT_CALL(*ip, accept(_, 5, 16)).WillOnce(SetArgReferee<0>(accepted));
    // The request carries a length of 1024 but no data, and the empty string must arrive as an
    // empty argument. The reply reuses the structure with 5 in it, so the value checked later is
    // unrelated to the length.
    EXPECT_CALL(*ip, sendto_sharedmem(_, 6, 1024, 0x40, ""s)).WillOnce(SetArgReferee<0>(created));
    EXPECT_CALL(*ip, recvfrom_sharedmem(_, 6, 4096, 0, 28)).WillOnce(SetArgReferee<0>(received));
    EXPECT_CALL(*ip, setsockopt(_, 6, 1, 2, "\x01\0\0\0"s)).WillOnce(SetArgReferee<0>(created));
    EXPECT_CALL(*ip, getsockopt(_, 6, 1, 2, 4)).WillOnce(SetArgReferee<0>(option));
    // The three sets differ in count and entries, so two of them swapped on the way would not
    // match.
    EXPECT_CALL(*ip, select(_, Set(3, {5, 6, 7}), Set(0, {}), Set(2, {9}), false, timeout))
        .WillOnce(SetArgReferee<0>(ready));
    EXPECT_CALL(*ip, shutdown(_, 6, 2)).WillOnce(SetArgReferee<0>(created));
    EXPECT_CALL(*ip, close(_, 6)).WillOnce(SetArgReferee<0>(failed));

    // One variable takes the replies of several calls. Successive checks expect different values,
    // for example 5 after the -1 left by bind, so a reply that was not stored would show.
    thrift::SocketErr result;
    ipClient.socket(result, 2, 1, 6);
    EXPECT_EQ(result, created);
    ipClient.bind(result, 5, kAddress);
    EXPECT_EQ(result, failed);
    thrift::AcceptOutput acceptBack;
    ipClient.accept(acceptBack, 5, 16);
    EXPECT_EQ(acceptBack, accepted);
    ipClient.sendto_sharedmem(result, 6, 1024, 0x40, "");
    EXPECT_EQ(result.retval, 5);
    thrift::RecvFromSharedMemOutput receivedBack;
    ipClient.recvfrom_sharedmem(receivedBack, 6, 4096, 0, 28);
    EXPECT_EQ(receivedBack, received);
    ipClient.setsockopt(result, 6, 1, 2, "\x01\0\0\0"s);
    thrift::GetSockOptOutput optionBack;
    ipClient.getsockopt(optionBack, 6, 1, 2, 4);
    EXPECT_EQ(optionBack, option);
    thrift::SelectOutput readyBack;
    ipClient.select(readyBack, Set(3, {5, 6, 7}), Set(0, {}), Set(2, {9}), false, timeout);
    EXPECT_EQ(readyBack, ready);
    ipClient.shutdown(result, 6, 2);
    ipClient.close(result, 6);
    EXPECT_EQ(result, failed);
}

TEST_F(StackProcessConnection, HighLevelAndAddressCalls) {
    // An error and a byte count in the same reply: the 100 must survive beside the failed status.
    thrift::RecvTcpHighLevelOutput tcp;
    tcp.status = Failure(-13860);
    tcp.size = 100;
    thrift::SendToHighLevelOutput sent;
    sent.sentSize = 5242880;
    thrift::RecvUdpHighLevelOutput udp;
    udp.size = 9;
    udp.addr = kAddress;
    udp.addrlenRequired = 16;
    thrift::AddrInfo hints;
    hints.ai_flags = 92;
    thrift::GetAddrInfoOutput resolved;
    // The two entries have different members set, so a changed order or a value leaking from one
    // entry into the next breaks the comparison.
    resolved.results.resize(2);
    resolved.results[0].ai_family = 2;
    resolved.results[0].ai_addrlen = 16;
    resolved.results[0].ai_addr = kAddress;
    resolved.results[1].ai_canonname = "stack.local";
    thrift::GetNameInfoOutput names;
    // The texts keep their zero padding: eight bytes for the host and four for the service, the
    // two lengths passed in the getnameinfo call.
    names.host = "host\0\0\0\0"s;
    names.serv = "80\0\0"s;
    thrift::PToNOutput pton;
    pton.sockErr.retval = 1;
    pton.dst = "\x7f\0\0\x01"s;
    pton.dstSizeRequired = 4;

    EXPECT_CALL(*ip, recv_tcp_high_level(_, 3, 5242880, 2, -1)).WillOnce(SetArgReferee<0>(tcp));
    EXPECT_CALL(*ip, sendto_high_level(_, 3, 5242880, kAddress, 0)).WillOnce(SetArgReferee<0>(sent));
    EXPECT_CALL(*ip, recv_udp_high_level(_, 3, 5242879, 16, 250)).WillOnce(SetArgReferee<0>(udp));
    // The integer holds the address with its first part in the lowest byte: 10 is 0x0a, followed
    // upwards by 1, 2 and 3, which gives 0x0302010a. The double supplies the value, so the test
    // covers its transport and not the conversion.
    EXPECT_CALL(*ip, inet_addr("10.1.2.3"s)).WillOnce(Return(0x0302010a));
    EXPECT_CALL(*ip, inet_ntoa(_, 0x0302010a)).WillOnce(SetArgReferee<0>("10.1.2.3"s));
    EXPECT_CALL(*ip, inet_pton(_, 2, ""s, 4, true)).WillOnce(SetArgReferee<0>(pton));
    // Each text is followed by its own flag. The flags differ, as do the texts, so an exchange of
    // the two pairs would be noticed.
    EXPECT_CALL(*ip, getaddrinfo(_, "localhost"s, true, ""s, false, hints)).WillOnce(SetArgReferee<0>(resolved));
    EXPECT_CALL(*ip, getnameinfo(_, kAddress, 8, 4, 1)).WillOnce(SetArgReferee<0>(names));

    thrift::RecvTcpHighLevelOutput tcpBack;
    ipClient.recv_tcp_high_level(tcpBack, 3, 5242880, 2, -1);
    EXPECT_EQ(tcpBack, tcp);
    thrift::SendToHighLevelOutput sentBack;
    ipClient.sendto_high_level(sentBack, 3, 5242880, kAddress, 0);
    EXPECT_EQ(sentBack, sent);
    thrift::RecvUdpHighLevelOutput udpBack;
    ipClient.recv_udp_high_level(udpBack, 3, 5242879, 16, 250);
    EXPECT_EQ(udpBack, udp);
    EXPECT_EQ(ipClient.inet_addr("10.1.2.3"), 0x0302010a);
    std::string text;
    ipClient.inet_ntoa(text, 0x0302010a);
    EXPECT_EQ(text, "10.1.2.3");
    thrift::PToNOutput ptonBack;
    ipClient.inet_pton(ptonBack, 2, "", 4, true);
    EXPECT_EQ(ptonBack, pton);
    thrift::GetAddrInfoOutput resolvedBack;
    ipClient.getaddrinfo(resolvedBack, "localhost", true, "", false, hints);
    EXPECT_EQ(resolvedBack, resolved);
    thrift::GetNameInfoOutput namesBack;
    ipClient.getnameinfo(namesBack, kAddress, 8, 4, 1);
    EXPECT_EQ(namesBack, names);
}

TEST_F(StackProcessConnection, SomeIpCalls) {
    EXPECT_CALL(*someIp, ConfigureSomeIP(""s));
    EXPECT_CALL(*someIp, StartSomeIP("app"s)).WillOnce(Return(1LL << 40));
    EXPECT_CALL(*someIp, GetApplicationName(_, 1LL << 40)).WillOnce(SetArgReferee<0>("app"s));
    // The client passes the bit patterns 0xFFFF, 255 and 0xFFFFFFFF cast to signed types, because
    // Thrift integers are signed. The handler sees -1 in each width.
    EXPECT_CALL(*someIp, OfferService(1LL << 40, int16_t{-1}, 1, int8_t{-1}, -1));
    // The set is compared by content: the client lists 5, -1, 3 and std::set holds them as -1, 3,
    // 5. The bit pattern 0x8000 arrives as -32768.
    EXPECT_CALL(*someIp, OfferEvent(1LL << 40, 0x1234, 1, int16_t{-32768}, std::set<int16_t>{-1, 3, 5}, true));
    // The payload is two bytes and begins with a zero, so it would be lost if handled as a C
    // string. The transport is matched by its number, 1 for UDP.
    EXPECT_CALL(*someIp, SendResponse(1, 2, 3, 4, 5, 6, int8_t{7}, int8_t{-128}, "\0p"s, 1, true));
    EXPECT_CALL(*someIp, SendRequest(1, 2, 3, 4, "req"s, 0, true, false)).WillOnce(Return(-7));
    EXPECT_CALL(*someIp, ShutdownSomeIP()).WillOnce(Throw(Refusal(-13000)));

    someIpClient.ConfigureSomeIP("");
    EXPECT_EQ(someIpClient.StartSomeIP("app"), 1LL << 40);
    std::string name;
    someIpClient.GetApplicationName(name, 1LL << 40);
    EXPECT_EQ(name, "app");
    someIpClient.OfferService(1LL << 40, static_cast<int16_t>(0xFFFF), 1, static_cast<int8_t>(255),
                              static_cast<int32_t>(0xFFFFFFFFu));
    someIpClient.OfferEvent(1LL << 40, 0x1234, 1, static_cast<int16_t>(0x8000), {5, -1, 3}, true);
    someIpClient.SendResponse(1, 2, 3, 4, 5, 6, 7, static_cast<int8_t>(0x80), "\0p"s, thrift::TransportType::UDP, true);
    EXPECT_EQ(someIpClient.SendRequest(1, 2, 3, 4, "req", thrift::TransportType::TCP, true, false), -7);
    // The failure recorded after the call is what catches a call that returns normally; without it
    // the test would pass with no exception at all.
    try {
        someIpClient.ShutdownSomeIP();
        ADD_FAILURE() << "the refusal was not reported";
    } catch (const thrift::IpcException& e) {
        EXPECT_EQ(e.code, -13000);
    }
}

TEST_F(StackProcessConnection, HandlerFailuresComeBackAsTheProcessorsAnswer) {
    EXPECT_CALL(*ip, IpStackGetProperty(_, 0x6009)).WillOnce(Throw(Refusal(-13001)));
    EXPECT_CALL(*ip, IpStackGetInfo(_)).WillOnce(Throw(std::runtime_error("no stack yet")));
    // Exactly one call is allowed for. It is used up after the unknown method below, so the last
    // request, sent under a service name that is not served, must not reach this double.
    EXPECT_CALL(*ip, IsIpStackInitialized()).WillOnce(Return(true));

    // A declared exception arrives as it was thrown.
    std::string property;
    try {
        ipClient.IpStackGetProperty(property, 0x6009);
        ADD_FAILURE() << "no exception";
    } catch (const thrift::IpcException& e) {
        EXPECT_EQ(e.code, -13001);
        EXPECT_EQ(e.description, Refusal(-13001).description);
    }
    // Another exception becomes an application exception of type 0 with its text.
    thrift::StackInfo info;
    try {
        ipClient.IpStackGetInfo(info);
        ADD_FAILURE() << "no exception";
    } catch (const TApplicationException& e) {
        EXPECT_EQ(e.getType(), TApplicationException::UNKNOWN);
        EXPECT_STREQ(e.what(), "no stack yet");
    }
    // An unknown method: type 1, and the connection stays usable.
    auto protocol = MakeServiceProtocol(connection.protocol, kIpStackServiceName);
    // The generated client has no such method, so the request is written by hand in the order a
    // generated one uses: message header, argument structure, message end, then the transport's
    // end and flush. The arguments are empty, just the field stop.
    protocol->writeMessageBegin("NoSuchMethod", apache::thrift::protocol::T_CALL, 0);
    protocol->writeStructBegin("args");
    protocol->writeFieldStop();
    protocol->writeStructEnd();
    protocol->writeMessageEnd();
    protocol->getTransport()->writeEnd();
    protocol->getTransport()->flush();
    std::string name;
    apache::thrift::protocol::TMessageType type;
    int32_t seqid = -1;
    protocol->readMessageBegin(name, type, seqid);
    // The message type decides how the body is to be read. Only an exception reply holds the
    // application exception decoded next.
    EXPECT_EQ(type, apache::thrift::protocol::T_EXCEPTION);
    TApplicationException unknown;
    unknown.read(protocol.get());
    // The reply has to be finished on both the protocol and the transport, so that the next call
    // on this connection starts reading at a message boundary.
    protocol->readMessageEnd();
    protocol->getTransport()->readEnd();
    EXPECT_EQ(unknown.getType(), TApplicationException::UNKNOWN_METHOD);
    EXPECT_STREQ(unknown.what(), "Invalid method name: 'NoSuchMethod'");
    EXPECT_TRUE(ipClient.IsIpStackInitialized());

    // A service the connection does not serve.
    thrift::IpStackClient stranger(MakeServiceProtocol(connection.protocol, "nosuch"));
    try {
        stranger.IsIpStackInitialized();
        ADD_FAILURE() << "no exception";
    } catch (const TApplicationException& e) {
        // Searching backwards from position 0 can match just the start of the text, so this is a
        // prefix test and leaves the rest of the message open.
        EXPECT_EQ(std::string(e.what()).rfind("TMultiplexedProcessor: Unknown service: ", 0), 0u) << e.what();
    }
}

// This server gets the processor itself and the client uses the connection's protocol directly, so
// method names travel without a service name. Both sides have to agree on that.
TEST(IpStackMgrService, CallsWithoutMultiplexing) {
    auto handler = std::make_shared<StrictMockIpStackMgr>();
    const std::string endpoint = UniqueEndpointName("manager");
    tThreadedTestServer server(endpoint, std::make_shared<thrift::IpStackMgrProcessor>(handler));
    tIpcClientTransport connection = MakeIpcClientTransport(endpoint);
    connection.transport->open();
    thrift::IpStackMgrClient manager(connection.protocol);

    // 40000 does not fit a signed 16-bit integer and travels as 40000 - 65536 = -25536. The cast
    // back to unsigned below restores 40000.
    EXPECT_CALL(*handler, GetUnusedStackInstanceId(int64_t{1} << 35)).WillOnce(Return(static_cast<int16_t>(40000)));
    EXPECT_CALL(*handler, ReleaseStackInstanceId(static_cast<int16_t>(40000)));
    EXPECT_CALL(*handler, EnableDefaultStack("ENET1"s, false)).WillOnce(Throw(Refusal(-13010)));
    // Two actions mean exactly two calls. The first leaves the output list untouched, which gives
    // an empty reply; the second fills in two names, one of them with a colon.
    EXPECT_CALL(*handler, GetAllStacksNames(_))
        .WillOnce(Return())
        .WillOnce(SetArgReferee<0>(std::vector<std::string>{"a", "b:c"}));
    EXPECT_CALL(*handler, TestCreateStacks("ENET2"s, 3));

    const int16_t id = manager.GetUnusedStackInstanceId(int64_t{1} << 35);
    EXPECT_EQ(static_cast<uint16_t>(id), 40000);
    manager.ReleaseStackInstanceId(id);
    try {
        manager.EnableDefaultStack("ENET1", false);
        ADD_FAILURE() << "no exception";
    } catch (const thrift::IpcException& e) {
        EXPECT_EQ(e.code, -13010);
    }
    // The old entry must be gone after the empty reply, so the client has to clear the list and
    // not append to it.
    std::vector<std::string> names{"stale"};
    manager.GetAllStacksNames(names);
    EXPECT_TRUE(names.empty());
    manager.GetAllStacksNames(names);
    EXPECT_THAT(names, ElementsAre("a", "b:c"));
    manager.TestCreateStacks("ENET2", 3);
    connection.transport->close();
}
