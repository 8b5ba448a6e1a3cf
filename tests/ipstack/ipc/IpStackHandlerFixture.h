#pragma once
// The "ip" handler on a server that does not serve, with a strict gmock
// stack, the connection's real shared-memory block and an attached client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "MockIpStack.h"
#include "ipstack/ipc/tIpcHandler.h"
#include "ipstack/ipc/tIpcHandlerIpStack.h"
#include "ipstack/ipc/tIpcServer.h"
#include "ipstack/ipc/tSharedMemoryBlock.h"
#include "ipstack/shared/tIpStackConfig.h"

namespace ipcservertest {

using ::testing::_;

// A peer that is neither root nor this process's user.
inline tPeerCredentials UnprivilegedPeer() {
    return tPeerCredentials{true, ::getpid(), ::geteuid() == 12345 ? 12346u : 12345u, 100};
}

inline tPeerCredentials OwnPeer() { return tPeerCredentials{true, ::getpid(), ::geteuid(), ::getegid()}; }

inline std::string UniqueHandlerName(const char* what) {
    static std::atomic<int> counter{0};
    return std::string("kelvrnipstack-handlertest-") + what + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter++);
}

class IpStackHandlerTest : public ::testing::Test {
protected:
    explicit IpStackHandlerTest(const tPeerCredentials& peer = OwnPeer())
        : block(UniqueHandlerName("block"), tIpcHandler::kSharedMemorySize, peer),
          handler(server, &clientId, &block, peer) {}

    ~IpStackHandlerTest() override {
        // The server closes what is still recorded as it goes.
        EXPECT_CALL(*stack, close(_, _)).Times(::testing::AnyNumber());
        AllowLingerQueries(*stack);
    }

    // Brings the mock stack up and attaches the client, whose record holds
    // the socket numbers `held` as if it had made them.
    void Initialize(std::initializer_list<int32_t> held = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) {
        EXPECT_CALL(*stack, Initialize(_));
        server.InitializeIpStack(tIpStackConfig{});
        server.AttachClient(clientId);
        for (int32_t socket : held) server.RegisterSocket(clientId, socket);
    }

    char* Block() { return static_cast<char*>(block.GetAddress()); }

    std::shared_ptr<StrictMockIpStack> stack = std::make_shared<StrictMockIpStack>();
    tIpcServer server{UniqueHandlerName("server"), {}, [this] { return stack; }};
    int64_t clientId = ::getpid();
    tSharedMemoryBlock block;
    tIpcHandlerIpStack handler;
};

// The IpcException a call throws; fails the test when it returns.
inline thrift::IpcException FailureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const thrift::IpcException& failure) {
        return failure;
    }
    ADD_FAILURE() << "no IpcException";
    return {};
}

inline nlohmann::json JsonOf(const thrift::IpcException& failure) {
    return nlohmann::json::parse(failure.description, nullptr, false);
}

}  // namespace ipcservertest
