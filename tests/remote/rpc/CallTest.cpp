// Calls on the wire: call ids, reply matching and conversion, failure
// codes, reconnecting, and sending large arrays in place.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "remote/rpc/RpcBinding.h"
#include "remote/rpc/RpcCall.h"
#include "remote/rpc/RpcCodes.h"
#include "remote/stubs/RemoteStubs.h"
#include "support/RemoteTestSupport.h"
#include "support/WireOracle.h"

namespace {

using keltest::WireOracle;
namespace stubs = kelvornRemote;

// Builds the script a WireOracle is started with: an object whose "replies" array holds the
// arguments in order, one for each request as it arrives. Requests past the end of the list get
// the default answer with status 0, which the follow-up calls in the tests below rely on.
nlohmann::json replies(std::initializer_list<nlohmann::json> list) {
    nlohmann::json script = nlohmann::json::object();
    script["replies"] = nlohmann::json::array();
    for (const nlohmann::json& reply : list) script["replies"].push_back(reply);
    return script;
}

TEST(CallIds, StartAtOneAreSharedAcrossBindingsAndSkipZero) {
    keltest::ShortTimeouts timeouts;
    WireOracle oracle(nlohmann::json::object());
    keltest::Binding first(keltest::interfaceBindingText(oracle.address()));
    keltest::Binding second(keltest::interfaceBindingText(oracle.address()));
    // The counter holds the last id given out, so 0 makes the next call use 1. It belongs to the
    // run time and not to a binding: the three calls alternate between two bindings and still get
    // 1, 2 and 3.
    kelrpc_set_call_counter(0);
    EXPECT_EQ(stubs::SystemClose(first.get(), 1), 0);
    EXPECT_EQ(stubs::SystemClose(second.get(), 2), 0);
    EXPECT_EQ(stubs::SystemClose(first.get(), 3), 0);
    // The next step wraps from 0xFFFFFFFF to 0, which is not used as an id, so the fourth call
    // gets 1 again.
    kelrpc_set_call_counter(0xFFFFFFFF);
    EXPECT_EQ(stubs::SystemClose(second.get(), 4), 0);
    const auto requests = oracle.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0]["callId"], 1);
    EXPECT_EQ(requests[1]["callId"], 2);
    EXPECT_EQ(requests[2]["callId"], 3);
    EXPECT_EQ(requests[3]["callId"], 1);
    EXPECT_EQ(oracle.lookups().size(), 2u);  // one connection per binding
}

// One reply shape of the server and what the call makes of it.
struct ReplyCase {
    const char* name;
    nlohmann::json reply;
    uint32_t raised;  // 0: the call returns `status`
    int32_t status;
};

TEST(Replies, FaultsVersionsAndForeignCallIds) {
    // A non-zero status is a normal return value, even a negative one: -1074384640 is 0xBFF63100
    // with the top bit set, and it must come back as a status and not be raised. A body must fit
    // the call exactly. "0100" is two bytes where the status needs four, and the eight zero bytes
    // leave four over after it, so both raise kRpcCallFailed.
    const ReplyCase cases[] = {
        {"normal", {{"status", 7}}, 0, 7},
        {"negative status", {{"status", -1074384640}}, 0, -1074384640},
        {"another call's reply first", {{"otherCallFirst", true}, {"status", 3}}, 0, 3},
        {"short header form", {{"shortHeader", true}, {"status", 4}}, 0, 4},
        {"header version 1", {{"headerVersion", 1}}, 0, 0},
        {"header version 3", {{"headerVersion", 3}}, kRpcCallFailed, 0},
        {"fault 1745", {{"fault", 1745}}, kRpcOperationOutOfRange, 0},
        {"fault 1759", {{"fault", 1759}}, kRpcEndpointNotRegistered, 0},
        {"fault 1766", {{"fault", 1766}}, kRpcInternalError, 0},
        {"fault 5", {{"fault", 5}}, kRpcCallFailed, 0},
        {"body too short for the status", {{"rawBody", "0100"}}, kRpcCallFailed, 0},
        {"body length above the bound", {{"bodyLength", 0x7FFFFFFF}}, kRpcCallFailed, 0},
        {"body longer than the call's reply", {{"rawBody", "0000000000000000"}}, kRpcCallFailed, 0},
    };
    keltest::ShortTimeouts timeouts;
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own server and binding, so the scripted reply meets the first call and
        // the second call gets the default answer.
        WireOracle oracle(replies({c.reply}));
        keltest::Binding binding(keltest::interfaceBindingText(oracle.address()));
        // No case returns -99, so a call that returned without giving a status would show up here.
        int32_t status = -99;
        // raisedCode gives 0 when the call raises nothing, which is why 0 in the table stands for
        // a normal return.
        EXPECT_EQ(keltest::raisedCode([&] { status = stubs::StartSelfTest(binding.get(), 9); }), c.raised);
        if (c.raised == 0) {
            EXPECT_EQ(status, c.status);
        }
        // The binding serves the next call whatever the reply was.
        EXPECT_EQ(stubs::StartSelfTest(binding.get(), 9), 0);
    }
}

TEST(Replies, ArrayCountAboveTheSizeSentFailsWithoutWritingPastTheBuffer) {
    keltest::ShortTimeouts timeouts;
    // The script gives array bytes as hex, two digits each, so 34 characters make seventeen bytes
    // of 0xAA, one more than the 16 the call asks for.
    const std::string seventeen(34, 'a');
    WireOracle oracle(replies({{{"out", {{"PropertyValue", seventeen}}}}}));
    keltest::Binding binding(keltest::interfaceBindingText(oracle.address()));
    // The call is told 16, and the last four bytes are a guard area. They are filled with 0x55,
    // which differs from the 0xAA the server sends, so a seventeenth byte written would be seen at
    // index 16.
    uint8_t buffer[20];
    std::memset(buffer, 0x55, sizeof buffer);
    EXPECT_EQ(keltest::raisedCode([&] { stubs::GetProperty(binding.get(), 1, 2, 16, buffer); }), kRpcCallFailed);
    for (size_t i = 16; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0x55) << i;
}

TEST(Replies, BigEndianGivesTheSameValuesAsLittleEndian) {
    keltest::ShortTimeouts timeouts;
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        // The four bytes of 0x01020304 all differ, so a value read in the wrong order would come
        // out as 0x04030201 and not match by chance.
        const nlohmann::json version = {
            {"bigEndian", bigEndian}, {"out", {{"major", 23}, {"minor", 8}, {"update", 0x01020304}}}, {"status", 1}};
        // Only the count and the status depend on the byte order. The two character arrays must
        // arrive unchanged in both rounds.
        const nlohmann::json list = {{"bigEndian", bigEndian},
                                     {"out",
                                      {{"AliasBuffer", "616263"},
                                       {"FilepathBuffer", "2f782f79"},
                                       {"NumberOfDatabases", 0x00ABCDEF}}},
                                     {"status", -2}};
        const nlohmann::json stop = {{"bigEndian", bigEndian}, {"out", {{"Passed", 1}}}, {"status", 0x0BFF6300}};
        WireOracle oracle(replies({version, list, stop}));
        keltest::Binding binding(keltest::interfaceBindingText(oracle.address()));

        uint32_t major = 0, minor = 0, update = 0;
        EXPECT_EQ(stubs::GetVersion(binding.get(), &major, &minor, &update), 1);
        EXPECT_EQ(major, 23u);
        EXPECT_EQ(minor, 8u);
        EXPECT_EQ(update, 0x01020304u);

        // The server sends three and four characters without an end mark. The buffers are larger
        // and start out zeroed, so the byte after the text ends the string for the comparisons
        // below.
        char alias[5] = {};
        char paths[6] = {};
        uint32_t count = 0;
        EXPECT_EQ(stubs::dbGetDatabaseList(binding.get(), sizeof alias, alias, sizeof paths, paths, &count), -2);
        EXPECT_STREQ(alias, "abc");
        EXPECT_STREQ(paths, "/x/y");
        EXPECT_EQ(count, 0x00ABCDEFu);

        uint8_t passed = 0;
        EXPECT_EQ(stubs::StopSelfTest(binding.get(), 1, &passed), 0x0BFF6300);
        EXPECT_EQ(passed, 1);
    }
}

TEST(Replies, BigEndianBodyEndingInOneReturnsStatusOne) {
    keltest::ShortTimeouts timeouts;
    // The body is given as raw bytes, so the expected value does not rest on how the oracle
    // encodes numbers. Read as big-endian, 00 00 00 01 is 1; read as little-endian it would be
    // 16777216.
    WireOracle oracle(replies({{{"bigEndian", true}, {"rawBody", "00000001"}}}));
    keltest::Binding binding(keltest::interfaceBindingText(oracle.address()));
    EXPECT_EQ(stubs::Blink(binding.get(), 1, 1), 1);
}

// Whether the peer's end of the connection arrives within a few seconds.
bool PeerEnds(int fd) {
    // POLLRDHUP has to be asked for, and it reports the peer's close without reading anything from
    // the binding's stream. The events are checked as well as the count, because poll also returns
    // 1 for an error on the socket.
    pollfd entry{fd, POLLRDHUP, 0};
    return ::poll(&entry, 1, 5000) == 1 && (entry.revents & POLLRDHUP) != 0;
}

TEST(Reconnect, ACallAfterTheServerClosedBetweenCallsConnectsAgain) {
    keltest::ShortTimeouts timeouts;
    WireOracle oracle(replies({{{"close", "after"}}}));
    keltest::Binding binding(keltest::interfaceBindingText(oracle.address()));
    EXPECT_EQ(stubs::StartSelfTest(binding.get(), 1), 0);
    // Without this wait the second call could be sent before the close has arrived. It would then
    // be a request without a reply, which fails as in the next test, instead of a connection found
    // closed beforehand.
    ASSERT_TRUE(PeerEnds(binding->socket));
    EXPECT_EQ(stubs::StartSelfTest(binding.get(), 2), 0);
    // Each connect looks the port up first, so the number of lookups tells how often the binding
    // connected: once for each call here.
    EXPECT_EQ(oracle.lookups().size(), 2u);
    const auto requests = oracle.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["fields"]["DeviceRef"], 1);
    EXPECT_EQ(requests[1]["fields"]["DeviceRef"], 2);
}

// A server that took the request and closed without a reply: that call
// fails (it is not sent twice), the next one connects again.
TEST(Reconnect, AClosedConnectionAfterTheRequestFailsThatCallOnly) {
    keltest::ShortTimeouts timeouts;
    // The empty object is a reply with the defaults, which gets the connection up. The second
    // script entry then closes it once the request has been read.
    WireOracle oracle(replies({nlohmann::json::object(), {{"close", "before"}}}));
    keltest::Binding binding(keltest::interfaceBindingText(oracle.address()));
    EXPECT_EQ(stubs::StartSelfTest(binding.get(), 1), 0);
    EXPECT_EQ(keltest::raisedCode([&] { stubs::StartSelfTest(binding.get(), 2); }), kRpcCallFailed);
    EXPECT_EQ(stubs::StartSelfTest(binding.get(), 3), 0);
    const auto requests = oracle.requests();
    // Three requests for three calls: the failed one reached the server once and was not repeated
    // on the new connection. A request the server has read may have been carried out, so sending
    // it again could do the work twice.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1]["fields"]["DeviceRef"], 2);
    EXPECT_EQ(requests[2]["fields"]["DeviceRef"], 3);
}

TEST(Reconnect, ServerGoneForGoodFailsWith1722ThenRecovers) {
    keltest::ShortTimeouts timeouts;
    // The address is chosen before any server exists, so that the binding, the first server and
    // the later one can all use it.
    const std::string address = keltest::oracleAddress();
    keltest::Binding binding(keltest::interfaceBindingText(address));
    {
        // The server lives only in this block, and leaving it takes the listener and the open
        // connection down.
        WireOracle oracle(nlohmann::json::object(), address);
        EXPECT_EQ(stubs::StartSelfTest(binding.get(), 1), 0);
    }
    // The exact code is left open: it depends on whether the closed connection is noticed before
    // the request goes out or only when the reply is missing.
    EXPECT_NE(keltest::raisedCode([&] { stubs::StartSelfTest(binding.get(), 2); }), 0u);
    // Nothing listens now: the reconnect fails, and the binding tries again.
    EXPECT_EQ(keltest::raisedCode([&] { stubs::StartSelfTest(binding.get(), 3); }), kRpcServerUnavailable);
    // The new server need not use the old port, because the binding asks the endpoint service
    // again when it reconnects.
    WireOracle again(nlohmann::json::object(), address);
    EXPECT_EQ(stubs::StartSelfTest(binding.get(), 4), 0);
    ASSERT_EQ(again.requests().size(), 1u);
    EXPECT_EQ(again.requests()[0]["fields"]["DeviceRef"], 4);
}

TEST(Timeouts, NoReplyFailsWith1726AndTheLateReplyIsDiscarded) {
    // The first reply goes out only in front of the second one.
    keltest::ShortTimeouts timeouts(300);
    // The held reply carries the first call's id and status 11. When it arrives during the second
    // call, its id does not match and it is skipped, so that call returns 12.
    WireOracle oracle(replies({{{"hold", true}, {"status", 11}}, {{"status", 12}}}));
    keltest::Binding binding(keltest::interfaceBindingText(oracle.address()));
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(keltest::raisedCode([&] { stubs::StartSelfTest(binding.get(), 1); }), kRpcCallFailed);
    // The binding's 300 ms and the 100 ms grace.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(400));
    // Running out of time does not drop the connection. The single lookup at the end shows that
    // the second call went out on the same one, which is what puts the late reply in its way.
    EXPECT_TRUE(binding->connected);
    EXPECT_EQ(stubs::StartSelfTest(binding.get(), 2), 12);
    EXPECT_EQ(oracle.lookups().size(), 1u);
}

// One limit over all reads of a call: replies to other calls that never
// stop, or a reply that arrives a byte at a time, end the call with 1726
// once the binding's time-out and the grace have passed (the run time's
// limit for a binding without a time-out).
TEST(Timeouts, OneDeadlineOverAllReadsOfACall) {
    struct Case {
        const char* name;
        nlohmann::json reply;
        uint32_t bindingMs;
    };
    // In these cases data keeps arriving, so a limit that started afresh at each read would not
    // run out. With 500 ms and the 100 ms grace, the first case is cut off long before its 5000 ms
    // are over, and the second after about six bytes of the reply.
    const Case cases[] = {
        {"replies to another call for five seconds", {{"otherCallsForMs", 5000}, {"status", 3}}, 500},
        {"the reply a byte every 100 ms", {{"byteEveryMs", 100}, {"status", 3}}, 500},
        {"the same on a binding without a time-out", {{"byteEveryMs", 100}, {"status", 3}}, 0},
    };
    keltest::ShortTimeouts timeouts;
    // Lowered so that the binding with time-out 0 ends after about a second instead of after the
    // run time's usual limit.
    kelrpc_timeouts().untimedCallMs = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WireOracle oracle(replies({c.reply}));
        keltest::Binding binding(keltest::interfaceBindingText(oracle.address()));
        // Set before the first call, since connecting also takes its limits from this value.
        binding->timeoutMs = c.bindingMs;
        int32_t status = -99;
        EXPECT_EQ(keltest::raisedCode([&] { status = stubs::StartSelfTest(binding.get(), 1); }), kRpcCallFailed);
        // The failure leaves the call before the assignment, so the starting value is still there.
        EXPECT_EQ(status, -99);
    }
}

// A server that takes no more bytes: the send ends at the call's limit.
TEST(Timeouts, ASendTheServerDoesNotTakeEndsAtTheDeadline) {
    keltest::ShortTimeouts timeouts(500);
    // A listener that never accepts: the kernel takes the connection and
    // what fits its buffers, then nothing.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    // The port stays 0 from the initialisation, which makes bind pick a free one; getsockname
    // reads it back for the binding text.
    sockaddr_in where{};
    where.sin_family = AF_INET;
    ASSERT_EQ(::inet_pton(AF_INET, keltest::oracleAddress().c_str(), &where.sin_addr), 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof where;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&where), &length), 0);
    // A port in the text skips the endpoint lookup, which this listener could not answer.
    keltest::Binding binding("ncacn_ip_tcp:" + keltest::oracleAddress() + "[" + std::to_string(ntohs(where.sin_port)) +
                             "]");
    // 32u << 20 is 33554432 bytes, meant to be far more than the socket buffers at both ends take,
    // so the send has to block.
    std::vector<uint8_t> value(32u << 20);
    // The request never went out whole, so the call raises kRpcServerUnavailable and not the
    // kRpcCallFailed of a missing reply.
    EXPECT_EQ(keltest::raisedCode([&] {
                  stubs::SetProperty(binding.get(), 1, 2, static_cast<uint32_t>(value.size()), value.data());
              }),
              kRpcServerUnavailable);
    ::close(listener);
}

// Records the sizes the call connection's sends were given.
struct SendRecorder {
    std::vector<size_t> sizes;
    // The function put in place keeps a pointer to this recorder, so the recorder must not move or
    // go away while the binding can still send.
    void attach(tRpcBinding& binding) {
        binding.sockets.send = [this](int fd, const void* data, size_t length, int flags) {
            // Sends of length 0 are probes of the connection and carry no part of a request, so
            // they are left out. The length recorded is the one asked for, not what the kernel
            // took.
            if (length > 0) sizes.push_back(length);
            return ::send(fd, data, length, flags);
        };
    }
};

TEST(InPlace, LargeArrayGoesOutAsItsOwnPiece) {
    keltest::ShortTimeouts timeouts;
    // The endpoint service is off and the port stands in the binding text, so the call connection
    // is the only one in use.
    WireOracle oracle(nlohmann::json{{"endpoint", {{"listen", false}}}});
    keltest::Binding binding("ncacn_ip_tcp:" + oracle.address() + "[" + std::to_string(oracle.rpcPort()) + "]");
    SendRecorder recorder;
    recorder.attach(*binding.get());
    std::vector<uint8_t> value(5000);
    // Multiplying by 7 gives a pattern that repeats only after 256 bytes, so lost, doubled or
    // shifted bytes show up in the comparison below.
    for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<uint8_t>(i * 7);
    EXPECT_EQ(stubs::SetProperty(binding.get(), 0x100001, 0x2000, 5000, value.data()), 0);
    // The first piece is the 52 header bytes with 16 bytes of body: three longs and the array
    // count. The array follows from the caller's memory as one piece, then the last 11 bytes. The
    // body is 16 + 5000 + 11 = 5027 bytes.
    EXPECT_EQ(recorder.sizes, (std::vector<size_t>{52 + 16, 5000, 11}));
    const auto requests = oracle.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["bodyLength"], 5027);
    EXPECT_EQ(requests[0]["expectedLength"], 5027);
    EXPECT_EQ(requests[0]["fields"]["PropertySize"], 5000);
    EXPECT_EQ(requests[0]["fields"]["PropertyValue"], keltest::toHex(value.data(), value.size()));
}

TEST(InPlace, OddSizesKeepTheAlignmentOfWhatFollows) {
    keltest::ShortTimeouts timeouts;
    WireOracle oracle(nlohmann::json{{"endpoint", {{"listen", false}}}});
    keltest::Binding binding("ncacn_ip_tcp:" + oracle.address() + "[" + std::to_string(oracle.rpcPort()) + "]");
    SendRecorder recorder;
    recorder.attach(*binding.get());
    // Both lengths are odd, so neither array ends on a multiple of four and the long after each
    // one needs padding.
    std::vector<char> alias(4003), paths(4005);
    for (size_t i = 0; i < alias.size(); ++i) alias[i] = static_cast<char>('a' + i % 26);
    for (size_t i = 0; i < paths.size(); ++i) paths[i] = static_cast<char>('A' + i % 26);
    uint32_t count = 77;
    EXPECT_EQ(stubs::dbGetDatabaseList(binding.get(), 4003, alias.data(), 4005, paths.data(), &count), 0);
    // Header with the first long and count; the alias; padding, long and
    // count; the paths; the last long and the filler (65-byte buffer body
    // less the 3- and 5-byte gaps).
    EXPECT_EQ(recorder.sizes, (std::vector<size_t>{52 + 8, 4003, 9, 4005, 40}));
    const auto requests = oracle.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request["bodyLength"], 35 + 4 + 4003 + 7 + 4 + 4005 + 7);
    EXPECT_EQ(request["expectedLength"], request["bodyLength"]);
    // The alias starts at 8 and ends at 4011, so one byte of padding brings the next long to 4012.
    // Its count is at 4016, and the paths run from 4020 to 8025. Three more bytes bring the last
    // long to 8028.
    EXPECT_EQ(request["positions"]["SizeofFilepathBuffer"], 4012);
    EXPECT_EQ(request["positions"]["NumberOfDatabases"], 8028);
    EXPECT_EQ(request["fields"]["SizeofFilepathBuffer"], 4005);
    EXPECT_EQ(request["fields"]["NumberOfDatabases"], 77);
    EXPECT_EQ(request["fields"]["AliasBuffer"], keltest::toHex(alias.data(), alias.size()));
    EXPECT_EQ(request["fields"]["FilepathBuffer"], keltest::toHex(paths.data(), paths.size()));
}

// Send failures injected through the binding's socket functions.
TEST(SendFailures, RetryOnceOnlyWhenNothingWasAccepted) {
    struct Case {
        const char* name;
        int failingSends;     // sends of the request that fail before the real ones
        bool acceptSome;      // the failing send takes part of the request first
        int probeError;       // error of the zero-byte probe, 0 for success
        uint32_t raised;
        size_t requests;
    };
    // After a failed send, a zero-byte probe decides whether the request may go out once more. A
    // probe that succeeds or finds a broken pipe allows it, another error does not. A second
    // failure ends the call. Once even one byte was accepted there is no second try, because the
    // server may already hold the start of the request.
    const Case cases[] = {
        {"one failure, probe fine", 1, false, 0, 0, 1},
        {"two failures", 2, false, 0, kRpcServerUnavailable, 0},
        {"part accepted", 1, true, 0, kRpcServerUnavailable, 0},
        {"probe fails with another error", 1, false, ECONNRESET, kRpcServerUnavailable, 0},
        {"probe finds a broken pipe", 1, false, EPIPE, 0, 1},
    };
    keltest::ShortTimeouts timeouts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WireOracle oracle(nlohmann::json::object());
        keltest::Binding binding(keltest::interfaceBindingText(oracle.address()));
        // This call uses the real send, so that the injected failures meet a connection that is
        // already up.
        EXPECT_EQ(stubs::Blink(binding.get(), 0, 0), 0);  // connected
        int failures = c.failingSends;
        int probeError = c.probeError;
        bool partDone = false;
        binding->sockets.send = [&](int fd, const void* data, size_t length, int flags) -> ssize_t {
            // The probe error is given once and then cleared, so a later probe reaches the real
            // socket.
            if (length == 0 && probeError != 0) {
                errno = probeError;
                probeError = 0;
                return -1;
            }
            if (length > 0 && failures > 0) {
                // One byte really goes out and 1 is returned. This does not use up a failure, so
                // the send of the remaining bytes is the one that fails.
                if (c.acceptSome && !partDone) {
                    partDone = true;
                    return ::send(fd, data, 1, flags);
                }
                --failures;
                errno = EPIPE;
                return -1;
            }
            return ::send(fd, data, length, flags);
        };
        EXPECT_EQ(keltest::raisedCode([&] { stubs::Blink(binding.get(), 5, 6); }), c.raised);
        if (c.raised == 0) {
            const auto requests = oracle.requests();
            // The connecting call and one copy of the second call: the retry did not deliver the
            // request twice.
            ASSERT_EQ(requests.size(), 2u);
            EXPECT_EQ(requests[1]["fields"]["InterfaceRef"], 5);
        }
    }
}

TEST(ReadFailures, ReceiveErrorFailsWith1726) {
    keltest::ShortTimeouts timeouts;
    WireOracle oracle(nlohmann::json::object());
    keltest::Binding binding(keltest::interfaceBindingText(oracle.address()));
    EXPECT_EQ(stubs::Blink(binding.get(), 0, 0), 0);  // connected
    // Only receiving fails, so the request has already gone out. The call therefore raises
    // kRpcCallFailed, unlike the send failures above.
    binding->sockets.recv = [](int, void*, size_t, int) -> ssize_t {
        errno = EIO;
        return -1;
    };
    EXPECT_EQ(keltest::raisedCode([&] { stubs::Blink(binding.get(), 1, 1); }), kRpcCallFailed);
}

TEST(ReadFailures, ReplyBrokenOffMidwayDropsTheConnectionAndTheNextCallReconnects) {
    keltest::ShortTimeouts timeouts;
    WireOracle oracle(nlohmann::json::object());
    keltest::Binding binding(keltest::interfaceBindingText(oracle.address()));
    EXPECT_EQ(stubs::Blink(binding.get(), 0, 0), 0);  // connected
    int receives = 0;
    // The first receive takes at most ten bytes, which is less than a whole reply, so the failure
    // of the second one falls in the middle of it.
    binding->sockets.recv = [&](int fd, void* data, size_t length, int flags) -> ssize_t {
        if (++receives == 2) {
            errno = EIO;
            return -1;
        }
        return ::recv(fd, data, length < 10 ? length : 10, flags);
    };
    EXPECT_EQ(keltest::raisedCode([&] { stubs::Blink(binding.get(), 1, 1); }), kRpcCallFailed);
    // The rest of the broken reply is still on its way. On a kept connection the next call would
    // take those bytes for the start of its own reply, so the socket is closed and set to -1.
    EXPECT_FALSE(binding->connected);
    EXPECT_EQ(binding->socket, -1);
    binding->sockets.recv = [](int fd, void* data, size_t length, int flags) { return ::recv(fd, data, length, flags); };
    EXPECT_EQ(stubs::Blink(binding.get(), 2, 2), 0);
    EXPECT_EQ(oracle.lookups().size(), 2u);
    // The connecting call, the broken one and the last one: the server had received the second
    // request although its reply was lost.
    EXPECT_EQ(oracle.requests().size(), 3u);
}

}  // namespace
