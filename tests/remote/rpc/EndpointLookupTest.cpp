// The endpoint lookup against the wire oracle's endpoint service.
#include <gtest/gtest.h>

#include <mutex>

#include "remote/rpc/RpcBinding.h"
#include "remote/rpc/RpcCodes.h"
#include "remote/rpc/RpcEndpointLookup.h"
#include "remote/stubs/RemoteStubs.h"
#include "support/RemoteTestSupport.h"
#include "support/WireOracle.h"

namespace {

using keltest::WireOracle;

// Makes a script in which the endpoint service gives this text as its answer. It serves repeated
// lookups too, as the test with two failing calls needs.
nlohmann::json answering(const std::string& answer) {
    return {{"endpoint", {{"answers", {answer}}}}};
}

TEST(EndpointLookup, EscapesTheKey) {
    // Only letters and digits stay as they are. Even '-', '_' and '.', which URL escaping usually
    // leaves alone, become % and two upper-case hex digits. The last byte checks that a char above
    // 0x7F gives FF and not a sign-extended number.
    EXPECT_EQ(kelrpc_escape_key("aZ09 /-_.%\x7f\xff"), "aZ09%20%2F%2D%5F%2E%25%7F%FF");
}

TEST(EndpointLookup, SendsTheExactRequestAndConnectsToTheMappedPort) {
    keltest::ShortTimeouts timeouts;
    WireOracle oracle(nlohmann::json::object());
    keltest::Binding binding(keltest::interfaceBindingText(oracle.address()));
    ASSERT_EQ(binding.result(), 0);
    {
        // The lock is held for the direct connect only and released before the checks.
        const std::lock_guard<std::timed_mutex> lock(binding->mutex);
        ASSERT_EQ(kelrpc_connect_binding(*binding.get()), 0);
    }
    EXPECT_EQ(binding->port, oracle.rpcPort());
    // Finding a port does not clear this flag, so a later reconnect asks again and can follow a
    // server that has moved to another port.
    EXPECT_TRUE(binding->lookupNeeded);
    EXPECT_GE(binding->socket, 0);
    const auto lookups = oracle.lookups();
    ASSERT_EQ(lookups.size(), 1u);
    // The escaped key follows GET directly, without a leading slash, and the empty line ends the
    // request.
    EXPECT_EQ(lookups[0]["request"],
              "GET Kelmark%20Devices%2FKEL%2DRPC%2FInterface%2F3d5295bd%2De956%2D455a%2D8abd%2Dc8721edbd64f "
              "HTTP/1.0\r\n\r\n");
}

TEST(EndpointLookup, AnswerTable) {
    struct Case {
        const char* answer;
        int result;
        uint16_t port;
    };
    // Header lines are passed over, but an answer may also start with the port line itself. The
    // first port line decides: Port=49502 wins over the Mapping after it, and "Mapping=none" ends
    // the search although a usable Port follows. Plain \n line ends and a missing last line end
    // are accepted.
    const Case cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nMapping=49500\r\n", 0, 49500},
        {"Port=49501\r\n", 0, 49501},
        {"HTTP/1.0 200 OK\r\n\r\nPort=49502\r\nMapping=49503\r\n", 0, 49502},
        {"HTTP/1.0 200 OK\nMapping=49504", 0, 49504},
        {"HTTP/1.0 200 OK\r\n", kRpcEndpointNotRegistered, 0},
        {"HTTP/1.0 200 OK\r\n\r\nMapping=none\r\nPort=49505\r\n", kRpcEndpointNotRegistered, 0},
        {"", kRpcEndpointNotRegistered, 0},
    };
    keltest::ShortTimeouts timeouts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        WireOracle oracle(answering(c.answer));
        keltest::Binding binding(keltest::interfaceBindingText(oracle.address()));
        uint16_t port = 0;
        EXPECT_EQ(kelrpc_lookup_endpoint(*binding.get(), &port), c.result);
        EXPECT_EQ(port, c.port);
    }
}

TEST(EndpointLookup, AnswerLines) {
    // Three kinds of result: a port from 1 to 65535, 0 for a port line without a usable number,
    // and -1 for any other line. The 0 is what lets "Mapping=none" fail a lookup while header
    // lines are skipped. The names must start the line and match in case.
    EXPECT_EQ(kelrpc_port_from_answer_line("Mapping=1"), 1);
    EXPECT_EQ(kelrpc_port_from_answer_line("Port=65535 rest"), 65535);
    EXPECT_EQ(kelrpc_port_from_answer_line("Port=65536"), 0);
    EXPECT_EQ(kelrpc_port_from_answer_line("Mapping="), 0);
    EXPECT_EQ(kelrpc_port_from_answer_line("X-Port=12"), -1);
    EXPECT_EQ(kelrpc_port_from_answer_line("mapping=12"), -1);
}

TEST(EndpointLookup, NothingListeningGives87AndTheCallFailsWith1722) {
    keltest::ShortTimeouts timeouts;
    keltest::Binding binding(keltest::interfaceBindingText(keltest::silentAddress()));
    uint16_t port = 0;
    // The lookup by itself reports kRpcInvalidArgument, and the call turns that into
    // kRpcServerUnavailable for its caller.
    EXPECT_EQ(kelrpc_lookup_endpoint(*binding.get(), &port), kRpcInvalidArgument);
    EXPECT_EQ(keltest::raisedCode([&] { kelvornRemote::SystemClose(binding.get(), 1); }), kRpcServerUnavailable);
    EXPECT_FALSE(binding->connected);
}

TEST(EndpointLookup, NoPortInTheAnswerFailsTheCallWith1759) {
    keltest::ShortTimeouts timeouts;
    // There is no port line after the status line, so this fails in the same way as the 200 answer
    // without one in the table above.
    WireOracle oracle(answering("HTTP/1.0 404 Not Found\r\n"));
    keltest::Binding binding(keltest::interfaceBindingText(oracle.address()));
    EXPECT_EQ(keltest::raisedCode([&] { kelvornRemote::SystemClose(binding.get(), 1); }), kRpcEndpointNotRegistered);
    EXPECT_FALSE(binding->connected);
    // The call gives up before it has a port to connect to, so no request reaches the server.
    EXPECT_TRUE(oracle.requests().empty());
    // Every connect looks the port up again.
    EXPECT_EQ(keltest::raisedCode([&] { kelvornRemote::SystemClose(binding.get(), 1); }), kRpcEndpointNotRegistered);
    EXPECT_EQ(oracle.lookups().size(), 2u);
}

TEST(EndpointLookup, PortInTheTextSkipsTheLookupAndAnyProtocolUsesTcp) {
    keltest::ShortTimeouts timeouts;
    // The endpoint service is off, so a lookup made in spite of the port in the text would fail
    // the call.
    WireOracle oracle(nlohmann::json{{"endpoint", {{"listen", false}}}});
    keltest::Binding binding("some_protocol:" + oracle.address() + "[" + std::to_string(oracle.rpcPort()) + "]");
    ASSERT_EQ(binding.result(), 0);
    EXPECT_EQ(kelvornRemote::SystemClose(binding.get(), 3), 0);
    EXPECT_TRUE(oracle.lookups().empty());
    ASSERT_EQ(oracle.requests().size(), 1u);
    EXPECT_EQ(oracle.requests()[0]["fields"]["SystemRef"], 3);
}

TEST(EndpointLookup, OtherProtocolSequenceUsesTheSameKey) {
    keltest::ShortTimeouts timeouts;
    WireOracle oracle(nlohmann::json::object());
    // This text names the interface in front of the '@' and a UDP protocol sequence. The lookup
    // still asks for the same interface key, and the call goes through as usual.
    keltest::Binding binding(std::string(keltest::kInterfaceText) + "@ncadg_ip_udp:" + oracle.address());
    EXPECT_EQ(kelvornRemote::SystemClose(binding.get(), 3), 0);
    ASSERT_EQ(oracle.lookups().size(), 1u);
    EXPECT_NE(oracle.lookups()[0]["request"].get<std::string>().find("Interface%2F3d5295bd%2De956"), std::string::npos);
}

}  // namespace
