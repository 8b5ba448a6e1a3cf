// The "ip" wrappers against kelsim-stackp: the checks made before any
// call, what requests carry, and how replies come back.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <functional>
#include <vector>

#include "IpcClientFixture.h"
#include "ipstack/shared/tAddrinfoCAdapter.h"
#include "ipstack/shared/tIpStackInfo.h"

namespace ipctest {
namespace {

using namespace nKELVRNIPSTACK_LIB_23_8;


using WrapperTest = FakeStackTest;

// Drives the client-side "ip" wrappers against a fake stack process and compares three things: the
// result, the status or exception, and the request log the fake keeps per method. The log tells a
// call refused in the wrapper from one that went out, and shows which values it carried. Most
// tests begin with StartInitialised, which has to come before ip() is used; the last one sets up
// the fake and the connection by hand to see the uninitialised state too. Errors come back either
// in the caller's status or as an exception, and the tests pin down which.
qvsockaddr Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    qvsockaddr result{};
    // Copies as many bytes as qvsockaddr has, so that type must not be larger than sockaddr_in;
    // the callers pass 16 as its length.
    std::memcpy(&result, &address, sizeof result);
    return result;
}

TEST_F(WrapperTest, ChecksBeforeAnyCall) {
    StartInitialised();
    kelerr::Status status;
    const int s = ip().socket(kInet, kDatagram, 0, status);
    ASSERT_GE(s, 0) << status.GetJson();
    const qvsockaddr peer = Loopback(9);
    // One byte more than the region, so that even the longest length in the table is backed by
    // real memory.
    std::vector<char> data(region() + 1, 'd');
    const int size = static_cast<int>(region());

    struct Case {
        const char* what;
        // Also the key into the fake's log, so it has to be the name of the request and not that
        // of the wrapper: sendto goes out as sendto_sharedmem.
        const char* method;  // the request that must (or must not) go out
        std::function<int(kelerr::Status&)> call;
        int32_t code;        // status code set by the check, 0 when the call goes out
    };
    // The limits differ between the calls. sendto refuses the region size and accepts one byte
    // less, while recv_tcp_high_level in mode 2 accepts the full region size and refuses one byte
    // more. A null buffer gives kelvrnipstackErrNoBuffer, as does a length of 0 in recvfrom.
    const Case cases[] = {
        {"sendto of the region size", "sendto_sharedmem",
         [&](kelerr::Status& st) { return ip().sendto(s, data.data(), size, 0, &peer, 16, st); },
         kelvrnipstackErrTooLarge},
        {"sendto of the region size - 1", "sendto_sharedmem",
         [&](kelerr::Status& st) { return ip().sendto(s, data.data(), size - 1, 0, &peer, 16, st); }, 0},
        {"sendto of a negative length", "sendto_sharedmem",
         [&](kelerr::Status& st) { return ip().sendto(s, data.data(), -1, 0, &peer, 16, st); },
         kelvrnipstackErrTooLarge},
        {"sendto of null data", "sendto_sharedmem",
         [&](kelerr::Status& st) { return ip().sendto(s, nullptr, 4, 0, &peer, 16, st); }, kelvrnipstackErrNoBuffer},
        {"recvfrom into null", "recvfrom_sharedmem",
         [&](kelerr::Status& st) { return ip().recvfrom(s, nullptr, 4, 0, nullptr, nullptr, st); },
         kelvrnipstackErrNoBuffer},
        {"recvfrom of length 0", "recvfrom_sharedmem",
         [&](kelerr::Status& st) { return ip().recvfrom(s, data.data(), 0, 0, nullptr, nullptr, st); },
         kelvrnipstackErrNoBuffer},
        {"recvfrom of the region size", "recvfrom_sharedmem",
         [&](kelerr::Status& st) { return ip().recvfrom(s, data.data(), size, 0, nullptr, nullptr, st); },
         kelvrnipstackErrTooLarge},
        {"recv_udp_high_level into null", "recv_udp_high_level",
         [&](kelerr::Status& st) {
             int got = 0;
             ip().recv_udp_high_level(s, nullptr, 4, nullptr, nullptr, 0, &got, st);
             // The outcome of the high-level calls is read from the status, so these rows return a
             // fixed -1 to satisfy the result check they share with the others.
             return -1;
         },
         kelvrnipstackErrNoBuffer},
        {"recv_udp_high_level of a negative length", "recv_udp_high_level",
         [&](kelerr::Status& st) {
             int got = 0;
             // A negative length counts as too large here, as it does in sendto.
             ip().recv_udp_high_level(s, data.data(), -1, nullptr, nullptr, 0, &got, st);
             return -1;
         },
         kelvrnipstackErrTooLarge},
        {"recv_tcp_high_level mode 2 of the region size", "recv_tcp_high_level",
         [&](kelerr::Status& st) {
             int got = 0;
             // Exactly the region size still goes out in this mode; the next row adds one byte and
             // is refused.
             ip().recv_tcp_high_level(s, data.data(), size, 2, 0, &got, st);
             return -1;
         },
         0},
        {"recv_tcp_high_level mode 2 of the region size + 1", "recv_tcp_high_level",
         [&](kelerr::Status& st) {
             int got = 0;
             ip().recv_tcp_high_level(s, data.data(), size + 1, 2, 0, &got, st);
             return -1;
         },
         kelvrnipstackErrTooLarge},
        {"recv_tcp_high_level with time-out -2", "recv_tcp_high_level",
         [&](kelerr::Status& st) {
             int got = 0;
             // The buffer and the length of 10 are acceptable, which leaves the time-out of -2 as
             // the reason for the refusal.
             ip().recv_tcp_high_level(s, data.data(), 10, 1, -2, &got, st);
             return -1;
         },
         kelvrnipstackErrInvalidArgument},
        {"recv_tcp_high_level into null", "recv_tcp_high_level",
         [&](kelerr::Status& st) {
             int got = 0;
             ip().recv_tcp_high_level(s, nullptr, 10, 1, 0, &got, st);
             return -1;
         },
         kelvrnipstackErrNoBuffer},
        {"sendto_high_level of null data", "sendto_high_level",
         [&](kelerr::Status& st) {
             int sent = 0;
             ip().sendto_high_level(s, nullptr, 10, nullptr, 0, 0, &sent, st);
             return -1;
         },
         kelvrnipstackErrNoBuffer},
        {"sendto_high_level of a negative length", "sendto_high_level",
         [&](kelerr::Status& st) {
             int sent = 0;
             // Unlike sendto, this call reports a negative length as an invalid argument and not
             // as too large.
             ip().sendto_high_level(s, data.data(), -5, nullptr, 0, 0, &sent, st);
             return -1;
         },
         kelvrnipstackErrInvalidArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log keeps growing and several rows share a method, so the count is compared before
        // and after the call.
        const size_t before = fake->Calls(c.method).size();
        // A new status for each row, because an error already held in one is not replaced by a
        // later error.
        kelerr::Status callStatus;
        const int result = c.call(callStatus);
        const size_t after = fake->Calls(c.method).size();
        if (c.code != 0) {
            EXPECT_EQ(callStatus.GetCode(), c.code);
            EXPECT_EQ(result, -1);
            EXPECT_EQ(after, before) << "the request went out";
        } else {
            // The result is not checked here: once the request is out, it depends on the stack and
            // the socket.
            EXPECT_EQ(after, before + 1) << "no request went out";
        }
    }
}

TEST_F(WrapperTest, DatagramRoundTripThroughTheBlock) {
    StartInitialised();
    kelerr::Status status;
    const int receiver = ip().socket(kInet, kDatagram, 0, status);
    const int sender = ip().socket(kInet, kDatagram, 0, status);
    // Port 0 lets the host choose a free port; getsockname then gives the address to send to.
    qvsockaddr any = Loopback(0);
    ASSERT_EQ(ip().bind(receiver, &any, 16, status), 0) << status.GetJson();
    qvsockaddr bound{};
    int boundLength = 16;
    ASSERT_EQ(ip().getsockname(receiver, &bound, &boundLength, status), 0);
    EXPECT_EQ(boundLength, 16);

    const std::string payload = "datagram through the block";
    EXPECT_EQ(ip().sendto(sender, payload.data(), static_cast<int>(payload.size()), 0, &bound, 16, status),
              static_cast<int>(payload.size()));
    // Waits for the datagram to arrive, so that recvfrom finds it waiting.
    EXPECT_EQ(ip().select(receiver, kSelectReadable, nullptr, status), 1);

    // A short address buffer gets only what fits; the length tells the whole.
    char buffer[64] = {};
    // Eight bytes hold the family, the port and the IPv4 address, but not the padding that makes
    // up the 16.
    char from[8] = {};
    int fromLength = sizeof from;
    const int received = ip().recvfrom(receiver, buffer, sizeof buffer, 0, reinterpret_cast<qvsockaddr*>(from),
                                       &fromLength, status);
    // A failed receive returns -1, which as a size_t would be a huge length; max turns it into an
    // empty string and so into a plain mismatch.
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(std::max(received, 0))), payload);
    // The length went in as 8 and comes back as 16, the size of the whole address.
    EXPECT_EQ(fromLength, 16);
    EXPECT_EQ(reinterpret_cast<qvsockaddr*>(from)->sa_family, kInet);
    EXPECT_EQ(status.GetCode(), 0) << status.GetJson();

    // Nothing waiting: the single-socket select reports -13860.
    const qvtimeval none{0, 0};
    EXPECT_EQ(ip().select(receiver, kSelectReadable, &none, status), 0);
    EXPECT_EQ(status.GetCode(), kelvrnipstackErrTimeout);
}

// A call whose request the close of its socket overtook is refused as not
// connected (socket error 58), until the host hands the number out again.
TEST_F(WrapperTest, ACallAfterTheCloseOfItsSocketIsNotConnected) {
    StartInitialised();
    kelerr::Status status;
    const int s = ip().socket(kInet, kDatagram, 0, status);
    ASSERT_GE(s, 0) << status.GetJson();
    qvsockaddr any = Loopback(0);
    ASSERT_EQ(ip().bind(s, &any, 16, status), 0) << status.GetJson();
    // The close goes through the same wrappers, so the stack process knows that s is closed before
    // the calls below use it.
    ASSERT_EQ(ip().close(s, status), 0) << status.GetJson();

    const qvsockaddr peer = Loopback(9);
    char buffer[8] = {};
    const struct {
        const char* what;
        std::function<int()> call;
    } cases[] = {
        {"recvfrom", [&] { return ip().recvfrom(s, buffer, sizeof buffer, 0, nullptr, nullptr, status); }},
        {"sendto", [&] { return ip().sendto(s, buffer, sizeof buffer, 0, &peer, 16, status); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Stays 0 if the call returns normally, so a missing exception fails the comparison below.
        int32_t code = 0;
        try {
            c.call();
        } catch (const thrift::IpcException& e) {
            code = e.code;
        }
        // Socket errors count down from kelvrnipstackErrSocketFirst, so error 58 is that code
        // minus 58.
        EXPECT_EQ(code, kelvrnipstackErrSocketFirst - 58) << status.GetJson();
    }

    // The host hands the lowest free number out: a new socket gets it back
    // within a few, and its calls run.
    std::vector<int> opened;
    // The sockets stay open while the loop runs; closing one would free its number and the next
    // call would get it again. If s were 9 with 7 and 8 free as well, the loop would open 7, 8 and
    // 9 and stop. Eight attempts bound the search.
    while (opened.size() < 8 && (opened.empty() || opened.back() != s)) {
        opened.push_back(ip().socket(kInet, kDatagram, 0, status));
        ASSERT_GE(opened.back(), 0) << status.GetJson();
    }
    ASSERT_EQ(opened.back(), s);
    // Kept apart from status, which may still hold an error from the refused calls.
    kelerr::Status reused;
    EXPECT_EQ(ip().sendto(s, buffer, sizeof buffer, 0, &peer, 16, reused), int(sizeof buffer)) << reused.GetJson();
    // The last entry is s itself, so this closes the reused socket too.
    for (const int other : opened) EXPECT_EQ(ip().close(other, reused), 0) << reused.GetJson();
}

TEST_F(WrapperTest, SelectWithoutSetsStillAsksTheStack) {
    StartInitialised();
    kelerr::Status status;
    // 0 seconds and 1000 microseconds, so the call lasts about a millisecond.
    const qvtimeval shortWait{0, 1000};
    // With no sets nothing can become ready, so the call runs into its time-out and returns 0.
    EXPECT_EQ(ip().select(nullptr, nullptr, nullptr, &shortWait, status), 0);
    const auto calls = fake->Calls("select");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(LogValue(calls[0], "read"), "0");
    // A time-out was given, so the request is not marked as infinite and carries the 1000
    // microseconds.
    EXPECT_EQ(LogValue(calls[0], "infinite"), "0");
    EXPECT_EQ(LogValue(calls[0], "usec"), "1000");
}

TEST_F(WrapperTest, AddressCallsCarryWhatTheFamilyNeeds) {
    StartInitialised();
    // Sixteen bytes, so that the IPv6 case has a full address to read; the first four are
    // 127.0.0.1.
    const unsigned char address[16] = {127, 0, 0, 1};
    struct Case {
        int family;
        const void* address;
        const char* sentBytes;
    };
    // The family decides how many bytes are sent: 4 for IPv4 and 16 for IPv6. An unknown family
    // such as 99 has no known size and sends 0, and so does a null address.
    const Case cases[] = {{kInet, address, "4"}, {kInet6, address, "16"}, {99, address, "0"}, {kInet, nullptr, "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        kelerr::Status status;
        char text[64] = {};
        // The result is ignored, as the last two cases have no address to convert; the check is on
        // the request alone.
        ip().inet_ntop(c.family, c.address, text, sizeof text, status);
        EXPECT_EQ(LogValue(fake->Calls("inet_ntop").back(), "srclen"), c.sentBytes);
    }
    kelerr::Status status;
    char text[64] = {};
    EXPECT_STREQ(ip().inet_ntop(kInet, address, text, sizeof text, status), "127.0.0.1");
    // inet_ntoa takes network byte order: 0xC0A80001 is C0.A8.00.01, that is 192.168.0.1.
    EXPECT_STREQ(ip().inet_ntoa(htonl(0xC0A80001)), "192.168.0.1");
    uint32_t parsed = 0;
    EXPECT_EQ(ip().inet_pton(kInet, "10.1.2.3", &parsed, status), 1);
    EXPECT_EQ(parsed, htonl(0x0A010203));
    EXPECT_EQ(ip().inet_aton("10.1.2.4", &parsed), 1);
    EXPECT_EQ(parsed, htonl(0x0A010204));
    EXPECT_EQ(ip().inet_addr("10.1.2.5"), htonl(0x0A010205));
}

TEST_F(WrapperTest, ResolverRequestsTellMissingFromEmpty) {
    StartInitialised();
    // The caller owns the returned list. Its pointer is that of a tAddrinfoCAdapter, so it has to
    // be deleted as that type and not given to the host's freeaddrinfo.
    const auto freeList = [](qvaddrinfo* list) { delete reinterpret_cast<tAddrinfoCAdapter*>(list); };
    kelerr::Status status;
    qvaddrinfo* list = nullptr;
    ASSERT_EQ(ip().getaddrinfo("127.0.0.1", nullptr, nullptr, &list, status), 0) << status.GetJson();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->ai_family, kInet);
    ASSERT_NE(list->ai_addr, nullptr);
    EXPECT_EQ(list->ai_addr->sa_family, kInet);
    freeList(list);
    auto call = fake->Calls("getaddrinfo").back();
    // Without hints the request carries flags of 92; with hints, as in the second call, it carries
    // the 0 from the hints.
    EXPECT_EQ(LogValue(call, "flags"), "92");
    // A null service is sent as not provided, while the empty string in the second call counts as
    // provided.
    EXPECT_EQ(LogValue(call, "serviceProvided"), "0");
    EXPECT_EQ(LogValue(call, "nodeProvided"), "1");

    qvaddrinfo hints{};
    hints.ai_family = kInet;
    hints.ai_socktype = kDatagram;
    // Reset because the first list is freed already: should the next call leave list alone,
    // deleting null does nothing.
    list = nullptr;
    ip().getaddrinfo("127.0.0.1", "", &hints, &list, status);
    freeList(list);
    call = fake->Calls("getaddrinfo").back();
    EXPECT_EQ(LogValue(call, "serviceProvided"), "1");
    EXPECT_EQ(LogValue(call, "flags"), "0");
    EXPECT_EQ(LogValue(call, "socktype"), "2");
}

TEST_F(WrapperTest, PropertiesInfoAndSelfTests) {
    nlohmann::json script;
    // The script names properties in decimal: 24576 is the 0x6000 read below.
    script["kelsim"]["stackProperties"]["24576"] = {{"u32", 77}};
    // The property starts at 0 and changes to 1 after 0 ms, so the read below is expected to see
    // 1.
    script["kelsim"]["interfaces"]["3"]["1294"] = {{"u8", 0}, {"afterMs", 0}, {"then", {{"u8", 1}}}};
    script["kelsim"]["info"]["vlans"] = {{{"vornInterfaceName", "ENET1"},
                                          {"vlanName", "ENET1"},
                                          {"macAddress", "00:80:2f:00:00:01"},
                                          {"mtu", 1500},
                                          {"ifIndex", 3},
                                          {"ipAddresses",
                                           {{{"family", 2}, {"address", "10.0.0.1"}, {"netmask", "255.0.0.0"},
                                             {"prefixLen", 8}}}},
                                          {"gatewayAddresses", {{{"family", 2}, {"address", "10.0.0.254"}}}}}};
    StartInitialised(script);

    uint32_t value = 0;
    uint64_t size = 0;
    // With a null buffer the call gives just the size of the value, here 4 bytes for a u32.
    ip().IpStackGetProperty(0x6000, nullptr, &size);
    EXPECT_EQ(size, 4u);
    // The size goes in as the room in the buffer, so it is set again before each kind of read.
    size = sizeof value;
    ip().IpStackGetProperty(0x6000, &value, &size);
    EXPECT_EQ(value, 77u);
    // Two bytes cannot hold the 4-byte value; the call has to throw and not cut the value short.
    size = 2;
    try {
        ip().IpStackGetProperty(0x6000, &value, &size);
        FAIL() << "a 4-byte value went into 2 bytes";
    } catch (const kelerr::Exception& e) {
        EXPECT_EQ(e.GetCode(), kelvrnipstackErrBufferTooSmall);
    }
    uint8_t ready = 0;
    size = 1;
    ip().NetIfGetProperty(3, 1294, &ready, &size);
    EXPECT_EQ(ready, 1);
    // The script defines interface 3 and not 4. This error arrives as an IpcException, where the
    // short buffer above gave a kelerr::Exception.
    EXPECT_THROW(ip().NetIfGetProperty(4, 1294, &ready, &size), thrift::IpcException);

    tIpStackInfo info;
    ip().GetInfo(info);
    // The size checks are fatal because the lines after them index into the vectors.
    ASSERT_EQ(info.vlans.size(), 1u);
    EXPECT_EQ(info.vlans[0].macAddress, "00:80:2f:00:00:01");
    EXPECT_EQ(info.vlans[0].ifIndex, 3u);
    ASSERT_EQ(info.vlans[0].addresses.size(), 1u);
    EXPECT_EQ(info.vlans[0].addresses[0].prefixLength, 8u);
    ASSERT_EQ(info.vlans[0].gateways.size(), 1u);
    EXPECT_EQ(info.vlans[0].gateways[0].address, "10.0.0.254");

    const int64_t context = ip().NetIfAddIPsecPolicy(3, "10.0.0.2", 3);
    // The context returned by the add is what names the policy in the start; the log shows that it
    // arrives unchanged.
    ip().NetIfStartIPsecPolicy(3, context);
    EXPECT_EQ(LogValue(fake->Calls("NetIfAddIPsecPolicy").back(), "address"), "10.0.0.2");
    EXPECT_EQ(LogValue(fake->Calls("NetIfStartIPsecPolicy").back(), "context"), std::to_string(context));

    // Self-tests in both modes; the block's limits are checked before any copy.
    const std::string payload(1000, 'p');
    for (uint32_t mode : {0u, 1u}) {
        SCOPED_TRACE(mode);
        ip().TestIpcWrite(mode, payload.data(), payload.size());
        // Twice as long as the payload, so the returned length has to tell where the data ends;
        // the comparison uses those 1000 bytes.
        std::string back(2000, '\0');
        uint64_t length = 0;
        ip().TestIpcRead(mode, back.data(), back.size(), &length);
        EXPECT_EQ(back.substr(0, length), payload);
    }
    std::string small(10, '\0');
    uint64_t length = 0;
    for (uint32_t mode : {0u, 1u}) {
        // Asks for 5 bytes of the 1000 written before: the length is limited by what the caller
        // asked for.
        ip().TestIpcRead(mode, small.data(), 5, &length);
        EXPECT_EQ(length, 5u);
    }
    // Counted before the oversized write, so that an unchanged count afterwards shows that no
    // request was sent. Mode 1 is the one that uses this shared memory request.
    const size_t writes = fake->Calls("TestIpcWriteWithSharedMem").size();
    std::vector<char> tooLarge(region() + 1, 'x');
    try {
        ip().TestIpcWrite(1, tooLarge.data(), tooLarge.size());
        FAIL() << "wrote beyond the block";
    } catch (const kelerr::Exception& e) {
        EXPECT_EQ(e.GetCode(), kelvrnipstackErrTooLarge);
    }
    EXPECT_EQ(fake->Calls("TestIpcWriteWithSharedMem").size(), writes);
    try {
        // The modes used above are 0 and 1; another number is refused with an internal error,
        // although the payload itself would fit.
        ip().TestIpcWrite(2, payload.data(), payload.size());
        FAIL() << "mode 2 accepted";
    } catch (const kelerr::Exception& e) {
        EXPECT_EQ(e.GetCode(), kelvrnipstackErrInternal);
    }
}

TEST_F(WrapperTest, AStackFailureComesBackAsTheCallersStatus) {
    // Done by hand in place of StartInitialised, so that the first call meets a stack that has not
    // been initialised.
    fake = std::make_unique<tFakeStackProcess>(UniqueStackName());
    connection = std::make_unique<tIpcStackConnection>(fake->IpcName(), false, true);
    // Not initialised: the stack process refuses with -13009.
    try {
        // The status is a throwaway, since this refusal comes as an exception.
        ip().socket(kInet, kDatagram, 0, *std::make_unique<kelerr::Status>());
        FAIL() << "an uninitialised stack made a socket";
    } catch (const thrift::IpcException& e) {
        EXPECT_EQ(e.code, kelvrnipstackErrUnknownStack);
    }
    // The same connection goes on to be used: the earlier refusal does not stand in the way of
    // initialising later.
    ip().InitializeIpStack("{}");
    kelerr::Status status;
    // 12345 is no open socket. On an initialised stack the failure comes back as -1 with a
    // negative code in the status, and not as an exception.
    EXPECT_EQ(ip().close(12345, status), -1);
    EXPECT_LT(status.GetCode(), 0);
    EXPECT_NE(std::string(status.GetJson()).find("internal_error"), std::string::npos) << status.GetJson();
    // A first error stays.
    const int32_t first = status.GetCode();
    // Listen fails too, but it gets the status that already holds the error of close, and that
    // code has to remain.
    EXPECT_EQ(ip().listen(12345, 1, status), -1);
    EXPECT_EQ(status.GetCode(), first);
}

}  // namespace
}  // namespace ipctest
