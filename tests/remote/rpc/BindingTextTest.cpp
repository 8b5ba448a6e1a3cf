// Binding texts, identifiers and time-out levels.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "remote/rpc/RpcBinding.h"
#include "remote/rpc/RpcCodes.h"
#include "remote/rpc/RpcTimeouts.h"
#include "remote/rpc/RpcUuid.h"
#include "support/RemoteTestSupport.h"
#include "support/TestSupport.h"
#include "support/WireOracle.h"

namespace {

// Checks the conversions beneath a remote call, mostly by tables and without a server: parts to
// binding text, text to binding, identifier bytes to text and back, and time-out level to
// milliseconds. A compose row lists the arguments, then the expected result and text, where a null
// text means that none may be produced. The parse test expects a fresh binding that has not
// connected yet. Texts and bindings handed out belong to the caller, and freeing them also clears
// the caller's pointer.
struct ComposeCase {
    const char* object;
    const char* protocol;
    const char* host;
    const char* endpoint;
    int result;
    const char* text;
};

TEST(BindingText, ComposeTable) {
    // The endpoint decides the form. With one, the object is dropped and the endpoint goes in
    // brackets: "obj" and "49500" give "ncacn_ip_tcp:target[49500]". Without one, the object is
    // required. A null host becomes localhost, but a null protocol is refused.
    const ComposeCase cases[] = {
        {"obj", "ncacn_ip_tcp", "target", nullptr, 0, "obj@ncacn_ip_tcp:target"},
        {"obj", "ncacn_ip_tcp", "target", "49500", 0, "ncacn_ip_tcp:target[49500]"},
        {nullptr, "ncacn_ip_tcp", "10.0.0.2", "7", 0, "ncacn_ip_tcp:10.0.0.2[7]"},
        {"obj", "ncacn_ip_tcp", nullptr, nullptr, 0, "obj@ncacn_ip_tcp:localhost"},
        {nullptr, "ncacn_ip_tcp", nullptr, "49500", 0, "ncacn_ip_tcp:localhost[49500]"},
        {"obj", nullptr, "target", nullptr, kRpcInvalidArgument, nullptr},
        {nullptr, "ncacn_ip_tcp", "target", nullptr, kRpcInvalidArgument, nullptr},
    };
    for (const ComposeCase& c : cases) {
        char* text = nullptr;
        EXPECT_EQ(kelrpc_compose_binding(c.object, c.protocol, c.host, c.endpoint, "ignored", &text), c.result);
        if (c.text != nullptr) {
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text, c.text);
        } else {
            EXPECT_EQ(text, nullptr);
        }
        // Also runs for the refused rows, so freeing a null text has to be harmless.
        kelrpc_free_text(&text);
        EXPECT_EQ(text, nullptr);
    }
    // All other arguments are valid here, so the missing output pointer alone causes the refusal.
    EXPECT_EQ(kelrpc_compose_binding("obj", "ncacn_ip_tcp", "h", nullptr, nullptr, nullptr), kRpcInvalidArgument);
}

// Object and host are null only in refused rows, where there is no binding to compare; an accepted
// text without an object expects an empty string instead.
struct ParseCase {
    std::string text;
    int result;
    const char* object;
    const char* host;
    uint16_t port;
};

TEST(BindingText, ParseTable) {
    // The longest host accepted; one more character is refused. It has to outlive the table,
    // because a row keeps a pointer to its characters.
    const std::string host127(127, 'h');
    const std::string long128(128, 'x');
    // The protocol's name is not checked, only its length. Ports end at 65535, the largest a
    // uint16_t holds, so 65536 is refused and not wrapped to 0.
    const ParseCase cases[] = {
        {"obj@ncacn_ip_tcp:target", 0, "obj", "target", 0},
        {"ncacn_ip_tcp:target[49500]", 0, "", "target", 49500},
        {"ncacn_ip_tcp:target[65535]", 0, "", "target", 65535},
        {"other_protocol:target", 0, "", "target", 0},
        {"obj@ncacn_ip_tcp:" + host127, 0, "obj", host127.c_str(), 0},
        {"obj@ncacn_ip_tcp:" + host127 + "h", kRpcInvalidArgument, nullptr, nullptr, 0},
        {long128 + "@ncacn_ip_tcp:target", kRpcInvalidArgument, nullptr, nullptr, 0},
        {long128 + ":target", kRpcInvalidArgument, nullptr, nullptr, 0},
        {"ncacn_ip_tcp:target[port]", kRpcInvalidArgument, nullptr, nullptr, 0},
        {"ncacn_ip_tcp:target[]", kRpcInvalidArgument, nullptr, nullptr, 0},
        {"ncacn_ip_tcp:target[65536]", kRpcInvalidArgument, nullptr, nullptr, 0},
        {"ncacn_ip_tcp:target[12", kRpcInvalidArgument, nullptr, nullptr, 0},
        {"obj@no colon here", kRpcInvalidArgument, nullptr, nullptr, 0},
        {"nocolon", kRpcInvalidArgument, nullptr, nullptr, 0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        keltest::Binding binding(c.text);
        ASSERT_EQ(binding.result(), c.result);
        if (c.result != 0) {
            EXPECT_EQ(binding.get(), nullptr);
            // A refused text leaves no binding, and the field checks below would go through a null
            // pointer.
            continue;
        }
        ASSERT_NE(binding.get(), nullptr);
        EXPECT_STREQ(binding->objectText, c.object);
        EXPECT_STREQ(binding->host, c.host);
        EXPECT_EQ(binding->port, c.port);
        // Port 0 stands for a text without an endpoint, whose port must be looked up first;
        // "target[49500]" needs no lookup.
        EXPECT_EQ(binding->lookupNeeded, c.port == 0);
        EXPECT_EQ(binding->socket, -1);
        EXPECT_FALSE(binding->connected);
        // The default level and its limit must agree with the table in the TimeoutLevels test,
        // where entry 5 is 480000.
        EXPECT_EQ(binding->timeoutLevel, 5u);
        EXPECT_EQ(binding->timeoutMs, 480000u);
    }
}

TEST(BindingText, FreeClearsPointerAndAcceptsNull) {
    tRpcBinding* binding = nullptr;
    ASSERT_EQ(kelrpc_binding_from_text("obj@ncacn_ip_tcp:target", &binding), 0);
    EXPECT_EQ(kelrpc_free_binding(&binding), 0);
    EXPECT_EQ(binding, nullptr);
    // The second call gets the null pointer that the first one left.
    EXPECT_EQ(kelrpc_free_binding(&binding), 0);
}

// On the wire the first three fields are little-endian, which is what Python's bytes_le means:
// 01020304 0506 0708 becomes 04030201-0605-0807, while the last eight bytes keep their order.
TEST(Identifier, TextMatchesPythonUuid) {
    const char* wires[] = {
        "bd95523d56e95a458abdc8721edbd64f",  // the remote interface
        "00000000000000000000000000000000",
        "ffffffffffffffffffffffffffffffff",
        "0102030405060708090a0b0c0d0e0f10",
        "f00d0000a0000b00c0ffee0000000001",
    };
    for (const char* hex : wires) {
        const std::vector<uint8_t> bytes = keltest::fromHex(hex);
        char* text = nullptr;
        ASSERT_EQ(kelrpc_uuid_to_text(kelrpc_uuid_from_wire(bytes.data()), &text), 0);
        int status = -1;
        std::string expected = keltest::runCommand(
            std::string("/usr/bin/python3 -c \"import uuid; print(uuid.UUID(bytes_le=bytes.fromhex('") + hex +
                "')), end='')\"",
            &status);
        // Stops here if Python did not run, as its output would then be no identifier to compare
        // with.
        ASSERT_EQ(status, 0);
        EXPECT_EQ(std::string(text), expected);
        EXPECT_EQ(std::strlen(text), 36u);
        uint8_t back[16];
        kelrpc_uuid_to_wire(kelrpc_uuid_from_wire(bytes.data()), back);
        // The way back must restore the very same bytes, so both directions have to swap the same
        // fields.
        EXPECT_EQ(keltest::toHex(back, 16), hex);
        kelrpc_free_text(&text);
    }
    // A null output is accepted here, unlike in kelrpc_compose_binding.
    EXPECT_EQ(kelrpc_uuid_to_text(tRpcUuid{}, nullptr), 0);
}

TEST(TimeoutLevels, Table) {
    // The index is the level. Levels 0 to 9 rise from 30 seconds to 30 minutes; 10 and 11 give 0,
    // as does the far larger level tried last.
    const uint32_t expected[] = {30000, 60000, 120000, 240000, 300000, 480000, 900000, 1200000, 1500000, 1800000, 0, 0};
    for (unsigned level = 0; level < std::size(expected); ++level) {
        EXPECT_EQ(kelrpc_timeout_for_level(level), expected[level]) << level;
    }
    EXPECT_EQ(kelrpc_timeout_for_level(1000), 0u);
}

}  // namespace
