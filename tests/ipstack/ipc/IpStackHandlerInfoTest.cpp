// The "ip" handler's structured calls on a gmock stack: stack information,
// select, the inet_ conversions, getaddrinfo and getnameinfo.
#include <cstring>

#include "IpStackHandlerFixture.h"

namespace ipcservertest {
namespace {

using ::testing::IsNull;
using ::testing::NotNull;
using ::testing::Return;
using ::testing::StrEq;

// Builds a wire set whose count matches its array, so Set({7, 8, 9}) has fd_count 3. Tests that
// need a mismatched count overwrite fd_count afterwards.
thrift::qvfd_set Set(std::vector<int32_t> sockets) {
    thrift::qvfd_set set;
    // The size is read before the vector is moved from; the other way round the count could no
    // longer be relied on.
    set.fd_count = static_cast<int32_t>(sockets.size());
    set.fd_array = std::move(sockets);
    return set;
}

// The mock fills two interface records and the handler has to turn them into the thrift reply in
// the same order. The first record has addresses but no gateway and the second a gateway but no
// address, so a mix-up of the two lists or of the two records shows.
TEST_F(IpStackHandlerTest, StackInfoCarriesEveryInterfaceRecord) {
    Initialize();
    EXPECT_CALL(*stack, GetInfo(_)).WillOnce([](tIpStackInfo& info) {
        tIpStackInfo::Vlan vlan;
        vlan.vornInterfaceName = "ENET1";
        vlan.vlanName = "vlan0";
        vlan.macAddress = "00:11:22:33:44:55";
        vlan.mtu = 1500;
        vlan.operationalStatus = 1;
        vlan.ifIndex = 3;
        // An IPv6 and an IPv4 entry, each as family, address text, netmask text and prefix length;
        // the checks below read them back in that order.
        vlan.addresses = {{10, "fe80::1%3", "ffff:ffff:ffff:ffff::", 64}, {2, "10.0.0.2", "255.255.255.0", 24}};
        info.vlans.push_back(vlan);
        // push_back has copied the first record, so the same local can be altered for the second.
        // Fields not reassigned here, such as the name ENET1 and the MTU 1500, carry over.
        vlan.vlanName = "vlan7";
        vlan.addresses.clear();
        vlan.gateways = {{2, "10.0.0.1"}};
        info.vlans.push_back(vlan);
    });
    thrift::StackInfo reply;
    handler.IpStackGetInfo(reply);
    ASSERT_EQ(reply.vlans.size(), 2u);
    const thrift::VlanInfo& first = reply.vlans[0];
    EXPECT_EQ(first.vornInterfaceName, "ENET1");
    EXPECT_EQ(first.vlanName, "vlan0");
    EXPECT_EQ(first.macAddress, "00:11:22:33:44:55");
    EXPECT_EQ(first.mtu, 1500);
    EXPECT_EQ(first.operationalStatus, 1);
    EXPECT_EQ(first.ifIndex, 3);
    EXPECT_TRUE(first.gatewayAddresses.empty());
    ASSERT_EQ(first.ipAddresses.size(), 2u);
    EXPECT_EQ(first.ipAddresses[0].family, 10);
    EXPECT_EQ(first.ipAddresses[0].address, "fe80::1%3");
    EXPECT_EQ(first.ipAddresses[0].netmask, "ffff:ffff:ffff:ffff::");
    EXPECT_EQ(first.ipAddresses[0].prefixLen, 64);
    // The scope stays in the address text as %3; the numeric field of the reply is 0 all the same.
    EXPECT_EQ(first.ipAddresses[0].scopeId, 0);
    EXPECT_EQ(first.ipAddresses[1].address, "10.0.0.2");
    EXPECT_EQ(reply.vlans[1].vlanName, "vlan7");
    ASSERT_EQ(reply.vlans[1].gatewayAddresses.size(), 1u);
    EXPECT_EQ(reply.vlans[1].gatewayAddresses[0].family, 2);
    EXPECT_EQ(reply.vlans[1].gatewayAddresses[0].address, "10.0.0.1");
}

// What the stack saw of one select.
struct tSelectSeen {
    // Holds the sockets up to the set's count, not whatever else the array contains.
    std::vector<int32_t> read;
    bool timeout = false;
    // Starts at -1, which no row uses, so a limit that was never copied cannot pass for a zero
    // time-out.
    qvtimeval limit{-1, -1};
};

// Runs the same select with three kinds of time-out. The sets go in as {7, 8, 9}, {7} and {}, the
// mock changes them in place, and the reply must show the changed sets.
TEST_F(IpStackHandlerTest, SelectShowsTheSetsAndTheTimeoutToTheStack) {
    Initialize();
    struct Row {
        const char* what;
        bool infinite;
        thrift::qvtimeval timeout;
        // False means that the stack sees a null pointer, which is how a wait without limit is
        // expressed.
        bool stackGetsTimeout;
    };
    thrift::qvtimeval zero;
    thrift::qvtimeval some;
    some.tv_sec = 3;
    some.tv_usec = 250000;
    // The last row carries a time-out of 3.25 s together with the infinite flag, which shows that
    // the flag wins over the value.
    const Row rows[] = {
        {"zero time-out", false, zero, true},
        {"some time-out", false, some, true},
        {"without limit", true, some, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        tSelectSeen seen;
        // The empty except set must still arrive as a pointer, not as null. Each pass adds an
        // expectation for one call, and its action refers to the `seen` of that pass.
        EXPECT_CALL(*stack, select(NotNull(), NotNull(), NotNull(), _, _))
            .WillOnce([&](tDescriptorSet* read, tDescriptorSet* write, tDescriptorSet* except,
                          const qvtimeval* timeout, kelerr::Status&) {
                seen.read.assign(read->sockets.begin(), read->sockets.begin() + read->count);
                seen.timeout = timeout != nullptr;
                // The value is copied here because the pointer need not outlive the call.
                if (timeout != nullptr) seen.limit = *timeout;
                // Socket 8 is readable; nothing else.
                read->count = 1;
                // Just the first slot is rewritten, so the array {7, 8, 9} becomes {8, 8, 9} with
                // a count of 1.
                read->sockets[0] = 8;
                write->count = 0;
                except->count = 0;
                return 1;
            });
        thrift::SelectOutput reply;
        handler.select(reply, Set({7, 8, 9}), Set({7}), Set({}), row.infinite, row.timeout);
        EXPECT_EQ(seen.read, (std::vector<int32_t>{7, 8, 9}));
        EXPECT_EQ(seen.timeout, row.stackGetsTimeout);
        if (row.stackGetsTimeout) {
            EXPECT_EQ(seen.limit.tv_sec, row.timeout.tv_sec);
            EXPECT_EQ(seen.limit.tv_usec, row.timeout.tv_usec);
        }
        EXPECT_EQ(reply.sockErr.retval, 1);
        EXPECT_EQ(reply.readfds.fd_count, 1);
        // The array comes back at its full length. Entries from fd_count onwards are leftovers of
        // the request, here 8 and 9, and mean nothing.
        EXPECT_EQ(reply.readfds.fd_array, (std::vector<int32_t>{8, 8, 9}));
        EXPECT_EQ(reply.writefds.fd_count, 0);
        EXPECT_EQ(reply.writefds.fd_array, (std::vector<int32_t>{7}));
        EXPECT_EQ(reply.exceptfds.fd_count, 0);
    }
}

// A count below zero or above the array's length must raise an exception. No select is expected
// during the loop, so with a strict mock a bad set that got through would fail the test too.
TEST_F(IpStackHandlerTest, SelectRefusesSetsThatDoNotHoldTheirCount) {
    Initialize();
    thrift::qvfd_set negative = Set({1});
    negative.fd_count = -1;
    // Claims three sockets but holds two, one past the end.
    thrift::qvfd_set beyond = Set({1, 2});
    beyond.fd_count = 3;
    for (const thrift::qvfd_set& bad : {negative, beyond}) {
        SCOPED_TRACE(bad.fd_count);
        thrift::SelectOutput reply;
        // The bad set is tried as the last argument and then as the first, so a check of just one
        // position is not enough.
        EXPECT_EQ(FailureOf([&] { handler.select(reply, Set({}), Set({}), bad, false, {}); }).code,
                  kelvrnipstackErrInternal);
        EXPECT_EQ(FailureOf([&] { handler.select(reply, bad, Set({}), Set({}), false, {}); }).code,
                  kelvrnipstackErrInternal);
    }
    // A set with room to spare is read up to its count; a failed select
    // keeps its status.
    EXPECT_CALL(*stack, select(_, _, _, _, _))
        .WillOnce([](tDescriptorSet* read, tDescriptorSet*, tDescriptorSet*, const qvtimeval*, kelerr::Status& status) {
            EXPECT_EQ(read->count, 1u);
            // The request holds {4, 5} with a count of 1; the 5 must be cut off before the stack
            // sees the set.
            EXPECT_EQ(read->sockets, (std::vector<int32_t>{4}));
            FailWith(status, -13822);
            return -1;
        });
    thrift::qvfd_set spare = Set({4, 5});
    spare.fd_count = 1;
    thrift::SelectOutput reply;
    handler.select(reply, spare, Set({}), Set({}), true, {});
    // A failure of the stack itself travels in the reply as retval and status, unlike a malformed
    // request, which throws.
    EXPECT_EQ(reply.sockErr.retval, -1);
    EXPECT_EQ(reply.sockErr.status.code, -13822);
}

// Covers the address conversions in both directions. The replies must have exactly the length the
// caller asked for, whether that is shorter or longer than what the stack writes.
TEST_F(IpStackHandlerTest, InetConversionsKeepTheCallersSizes) {
    Initialize();
    // The address is in network byte order: the bytes 0A 01 02 03 read as a little-endian number
    // give 0x0302010A.
    EXPECT_CALL(*stack, inet_addr(StrEq("10.1.2.3"))).WillOnce(Return(0x0302010Au));
    EXPECT_CALL(*stack, inet_ntoa(0xFFFFFFFFu)).WillOnce(Return("255.255.255.255"));
    // The string has ten bytes with a NUL after the eighth. The stack takes a C string, so it sees
    // the text up to that NUL.
    EXPECT_EQ(handler.inet_addr(std::string("10.1.2.3\0x", 10)), 0x0302010A);
    std::string text;
    // The signed -1 of the wire must reach the stack as 0xFFFFFFFF.
    handler.inet_ntoa(text, -1);
    EXPECT_EQ(text, "255.255.255.255");

    // inet_aton and inet_pton: the stack writes a whole address; the reply
    // holds dstSize bytes of it. No destination for dstSize 0.
    EXPECT_CALL(*stack, inet_aton(StrEq("1.2.3.4"), _)).WillRepeatedly([](const char*, uint32_t* address) {
        // Four bytes are written whatever size was requested, so even for size 2 the handler must
        // supply room for a whole address.
        if (address != nullptr) std::memcpy(address, "\1\2\3\4", 4);
        return address != nullptr ? 1 : 0;
    });
    // Size 0 gives an empty reply, 2 cuts the address to its first two bytes, 4 fits exactly and 6
    // adds two zero bytes.
    for (int32_t size : {0, 2, 4, 6}) {
        SCOPED_TRACE(size);
        thrift::AToNOutput reply;
        handler.inet_aton(reply, "1.2.3.4", size);
        EXPECT_EQ(reply.retval, size == 0 ? 0 : 1);
        EXPECT_EQ(reply.dstSizeRequired, size);
        EXPECT_EQ(reply.dst, (std::string("\1\2\3\4", 4) + std::string(2, '\0')).substr(0, static_cast<size_t>(size)));
    }
    EXPECT_CALL(*stack, inet_pton(10, _, _, _))
        .WillRepeatedly([](int, const char* source, void* destination, kelerr::Status& status) {
            // Fails without touching the destination, so the reply for a null source is expected
            // to be 16 zero bytes.
            if (source == nullptr) {
                FailWith(status, -13822);
                return -1;
            }
            // Sixteen bytes are written even when the caller asked for 4, so the handler needs a
            // full-sized buffer here as well.
            if (destination != nullptr) std::memset(destination, 0xfe, 16);
            return 1;
        });
    struct PtonRow {
        int32_t size;
        bool srcIsNull;
        int retval;
    };
    // In order: an exact fit, a cut to 4 bytes, a null source, and no destination, for which this
    // mock still reports 1.
    for (const PtonRow row : {PtonRow{16, false, 1}, PtonRow{4, false, 1},
                              PtonRow{16, true, -1}, PtonRow{0, false, 1}}) {
        SCOPED_TRACE(std::to_string(row.size) + (row.srcIsNull ? " null" : ""));
        thrift::PToNOutput reply;
        handler.inet_pton(reply, 10, "fe80::1", row.size, row.srcIsNull);
        EXPECT_EQ(reply.sockErr.retval, row.retval);
        EXPECT_EQ(reply.dstSizeRequired, row.size);
        std::string expected(static_cast<size_t>(row.size), '\0');
        // The fill is limited to 16 bytes, the length of an IPv6 address; anything beyond would
        // stay zero.
        if (row.retval == 1) std::memset(expected.data(), 0xfe, std::min<size_t>(expected.size(), 16));
        EXPECT_EQ(reply.dst, expected);
    }

    // inet_ntop: text into exactly dstSize bytes; a failure is retval -1.
    EXPECT_CALL(*stack, inet_ntop(2, NotNull(), NotNull(), 16, _))
        .WillOnce([](int, const void* source, char* buffer, int, kelerr::Status&) -> const char* {
            EXPECT_EQ(std::memcmp(source, "\x0a\0\0\x01", 4), 0);
            // Writes eight characters and a NUL into 16 bytes. The reply keeps the full 16, so the
            // expected text is followed by eight zero bytes.
            std::strcpy(buffer, "10.0.0.1");
            return buffer;
        });
    EXPECT_CALL(*stack, inet_ntop(2, IsNull(), IsNull(), 0, _))
        .WillOnce([](int, const void*, char*, int, kelerr::Status& status) -> const char* {
            FailWith(status, -13822);
            return nullptr;
        });
    thrift::NToPOutput ntop;
    handler.inet_ntop(ntop, 2, std::string("\x0a\0\0\x01", 4), 16);
    EXPECT_EQ(ntop.sockErr.retval, 0);
    EXPECT_EQ(ntop.dst, std::string("10.0.0.1") + std::string(8, '\0'));
    EXPECT_EQ(ntop.dstSizeRequired, 16);
    // An empty source and a size of 0 reach the stack as null pointers instead of being refused as
    // too short. The output object is reused, so the later check of dst also shows that the old
    // text is gone.
    handler.inet_ntop(ntop, 2, "", 0);
    EXPECT_EQ(ntop.sockErr.retval, -1);
    EXPECT_EQ(ntop.sockErr.status.code, -13822);
    EXPECT_EQ(ntop.dst, "");
    // A source shorter than its family's address, or a negative size, is
    // refused before the stack.
    EXPECT_EQ(FailureOf([&] { handler.inet_ntop(ntop, 10, std::string(15, '\1'), 64); }).code,
              kelvrnipstackErrInternal);
    // Three bytes are one short of an IPv4 address.
    EXPECT_EQ(FailureOf([&] { handler.inet_ntop(ntop, 2, "abc", 16); }).code, kelvrnipstackErrInternal);
    // The source is long enough here, so the negative size alone causes the refusal, and with a
    // different code.
    EXPECT_EQ(FailureOf([&] { handler.inet_ntop(ntop, 2, "abcd", -1); }).code, kelvrnipstackErrInvalidArgument);
    thrift::AToNOutput aton;
    EXPECT_EQ(FailureOf([&] { handler.inet_aton(aton, "1.2.3.4", -4); }).code, kelvrnipstackErrInvalidArgument);
}

// Two lookups: one returns a chain of two results, the other fails with a plain return value. Each
// text comes with a flag, and a false flag must turn the text into a null pointer.
TEST_F(IpStackHandlerTest, GetaddrinfoPassesFourHintsAndReturnsTheChain) {
    Initialize();
    thrift::AddrInfo hints;
    hints.ai_flags = 0x20;
    hints.ai_family = 10;
    hints.ai_socktype = 2;
    hints.ai_protocol = 17;
    // Length, address and canonical name are filled in to show that they are dropped: the stack
    // must see 0 and null pointers for them.
    hints.ai_addrlen = 16;
    hints.ai_addr = std::string(16, '\x5');
    hints.ai_canonname = "ignored";
    EXPECT_CALL(*stack, getaddrinfo(StrEq("host"), IsNull(), NotNull(), _))
        .WillOnce([](const char*, const char*, const qvaddrinfo* seen, std::unique_ptr<tAddrinfoCAdapter>& result) {
            EXPECT_EQ(seen->ai_flags, 0x20);
            EXPECT_EQ(seen->ai_family, 10);
            EXPECT_EQ(seen->ai_socktype, 2);
            EXPECT_EQ(seen->ai_protocol, 17);
            EXPECT_EQ(seen->ai_addrlen, 0u);
            EXPECT_EQ(seen->ai_addr, nullptr);
            EXPECT_EQ(seen->ai_canonname, nullptr);
            EXPECT_EQ(seen->ai_next, nullptr);
            result = std::make_unique<tAddrinfoCAdapter>(2);
            // The address contains zero bytes, so the reply has to be built from the length 4 and
            // not by looking for a terminator.
            result->Append(0, 10, 2, 17, 4, "\1\0\2\0", "canon");
            // A null address and a null name must become empty strings in the reply.
            result->Append(1, 2, 1, 6, 0, nullptr, nullptr);
            return 0;
        });
    // The call has no status parameter, so the -2 comes back as retval while the status code stays
    // 0 and the result list stays empty.
    EXPECT_CALL(*stack, getaddrinfo(IsNull(), StrEq("80"), NotNull(), _)).WillOnce(Return(-2));
    thrift::GetAddrInfoOutput found;
    handler.getaddrinfo(found, "host", true, "http", false, hints);
    EXPECT_EQ(found.sockErr.retval, 0);
    ASSERT_EQ(found.results.size(), 2u);
    EXPECT_EQ(found.results[0].ai_family, 10);
    EXPECT_EQ(found.results[0].ai_addrlen, 4);
    EXPECT_EQ(found.results[0].ai_addr, std::string("\1\0\2\0", 4));
    EXPECT_EQ(found.results[0].ai_canonname, "canon");
    EXPECT_EQ(found.results[1].ai_protocol, 6);
    EXPECT_EQ(found.results[1].ai_addr, "");
    EXPECT_EQ(found.results[1].ai_canonname, "");

    thrift::GetAddrInfoOutput nothing;
    handler.getaddrinfo(nothing, "node text", false, "80", true, {});
    EXPECT_EQ(nothing.sockErr.retval, -2);
    EXPECT_EQ(nothing.sockErr.status.code, 0);
    EXPECT_EQ(nothing.sockErr.status.json, "");
    EXPECT_TRUE(nothing.results.empty());
}

// A size of 0 for the host becomes a null buffer of length 0, while the service gets a buffer of
// 16 bytes.
TEST_F(IpStackHandlerTest, GetnameinfoBuffersHaveTheRequestedSizes) {
    Initialize();
    EXPECT_CALL(*stack, getnameinfo(_, 0, IsNull(), 0, NotNull(), 16, 0, _))
        .WillOnce([](const qvsockaddr*, int, char*, int, char* serv, int, int, kelerr::Status&) {
            std::strcpy(serv, "http");
            return 0;
        });
    thrift::GetNameInfoOutput reply;
    handler.getnameinfo(reply, "", 0, 16, 0);
    EXPECT_EQ(reply.host, "");
    // Four characters and twelve zero bytes: the reply has the requested size, not the length of
    // the text.
    EXPECT_EQ(reply.serv, std::string("http") + std::string(12, '\0'));
    // Each size is negative once while the other is valid, so both must be checked. The one
    // expected call is already used up, so neither request may reach the stack.
    for (const std::pair<int32_t, int32_t>& sizes : {std::pair{-1, 4}, std::pair{4, -1}}) {
        EXPECT_EQ(FailureOf([&] { handler.getnameinfo(reply, "", sizes.first, sizes.second, 0); }).code,
                  kelvrnipstackErrInvalidArgument);
    }
}

}  // namespace
}  // namespace ipcservertest
