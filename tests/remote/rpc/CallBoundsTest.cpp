// Every call ends within its own limit counted from when it was made,
// whatever the peer does: a lookup that drips, a stopped server, calls
// queued on one binding, a fault reply; other bindings are not held up,
// and no request is sent twice or inside another.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "remote/rpc/RpcBinding.h"
#include "remote/rpc/RpcCodes.h"
#include "remote/stubs/RemoteStubs.h"
#include "support/RemoteTestSupport.h"
#include "support/WireOracle.h"

namespace {

using Clock = std::chrono::steady_clock;
using keltest::WireOracle;
namespace stubs = kelvornRemote;

// Scheduling on a busy machine, on top of a call's own limit.
constexpr auto kSlack = std::chrono::milliseconds(1500);

nlohmann::json drippingLookup(int forMs) {
    return {{"endpoint", {{"dripMs", 100}, {"dripForMs", forMs}}}};
}

struct CallEnd {
    uint32_t code = 0;
    Clock::duration took{};
};

CallEnd timedCall(tRpcBinding* binding, uint32_t device) {
    CallEnd end;
    const Clock::time_point made = Clock::now();
    end.code = keltest::raisedCode([&] { stubs::StartSelfTest(binding, device); });
    end.took = Clock::now() - made;
    return end;
}

// What the server recorded are whole StartSelfTest requests of the calls
// made, each once; the last one is device 99's.
void expectWholeRequestsEachOnce(const WireOracle& oracle, size_t calls) {
    const auto requests = oracle.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_LE(requests.size(), calls);
    EXPECT_EQ(requests.back()["fields"]["DeviceRef"], 99);
    std::set<uint32_t> ids;
    std::set<uint32_t> devices;
    for (const auto& request : requests) {
        EXPECT_EQ(request.value("name", ""), "StartSelfTest");
        ids.insert(request["callId"].get<uint32_t>());
        devices.insert(request["fields"]["DeviceRef"].get<uint32_t>());
    }
    EXPECT_EQ(ids.size(), requests.size());
    EXPECT_EQ(devices.size(), requests.size());
}

TEST(CallBounds, EachCallEndsWithinItsOwnLimitFromWhenItWasMade) {
    enum class Server { Answers, StoppedBeforeTheFirstCall, StoppedAfterConnecting };
    struct Case {
        const char* name;
        nlohmann::json script;
        Server server;
        int threads;        // calls made at once on one binding
        uint32_t bindingMs;
        uint32_t lookupLimitMs;
        uint32_t limitMs;   // the latest a call may end (before the slack)
        std::set<uint32_t> codes;
        bool servesAfter;   // the peer answers the next call
    };
    const Case cases[] = {
        {"a lookup that drips, within the call's limit", drippingLookup(20000), Server::Answers, 1, 1000, 60000, 1100,
         {kRpcEndpointNotRegistered}, false},
        {"a lookup that drips, within the lookup's limit", drippingLookup(20000), Server::Answers, 1, 60000, 1000,
         1000, {kRpcEndpointNotRegistered}, false},
        {"a server stopped before the lookup", nlohmann::json::object(), Server::StoppedBeforeTheFirstCall, 1, 60000,
         1000, 1000, {kRpcEndpointNotRegistered}, true},
        {"a server stopped, one call", nlohmann::json::object(), Server::StoppedAfterConnecting, 1, 2000, 1000, 2100,
         {kRpcCallFailed}, true},
        {"a server stopped, three calls on one binding", nlohmann::json::object(), Server::StoppedAfterConnecting, 3,
         2000, 1000, 2100, {kRpcCallFailed, kRpcServerUnavailable}, true},
        {"a fault reply of 1831 for this call", {{"replies", {{{"fault", 1831}}}}}, Server::Answers, 1, 5000, 1000, 0,
         {kRpcCallFailed}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keltest::ShortTimeouts timeouts(c.bindingMs);
        kelrpc_timeouts().lookupLimitMs = c.lookupLimitMs;
        WireOracle oracle(c.script);
        keltest::Binding binding(keltest::interfaceBindingText(oracle.address()));
        if (c.server == Server::StoppedAfterConnecting) {
            ASSERT_EQ(stubs::StartSelfTest(binding.get(), 0), 0);
        }
        if (c.server != Server::Answers) oracle.stopServing();

        std::vector<CallEnd> ends(static_cast<size_t>(c.threads));
        std::vector<std::thread> threads;
        for (int t = 0; t < c.threads; ++t)
            threads.emplace_back([&, t] { ends[static_cast<size_t>(t)] = timedCall(binding.get(), 100 + t); });
        for (std::thread& thread : threads) thread.join();
        oracle.continueServing();

        for (const CallEnd& end : ends) {
            EXPECT_TRUE(c.codes.contains(end.code)) << end.code;
            EXPECT_LE(end.took, std::chrono::milliseconds(c.limitMs) + kSlack)
                << std::chrono::duration_cast<std::chrono::milliseconds>(end.took).count() << " ms";
        }
        if (!c.servesAfter) continue;
        // The binding serves on; the calls that reached the server did so
        // once each and whole.
        EXPECT_EQ(keltest::raisedCode([&] { EXPECT_EQ(stubs::StartSelfTest(binding.get(), 99), 0); }), 0u);
        expectWholeRequestsEachOnce(oracle, static_cast<size_t>(c.threads) + 2);
    }
}

TEST(CallBounds, ALookupThatDripsHoldsUpNoOtherBinding) {
    keltest::ShortTimeouts timeouts(60000);
    kelrpc_timeouts().lookupLimitMs = 3000;
    WireOracle dripping(drippingLookup(20000));
    WireOracle good(nlohmann::json::object(), keltest::serverAddress());
    keltest::Binding slow(keltest::interfaceBindingText(dripping.address()));
    keltest::Binding fast(keltest::interfaceBindingText(good.address()));

    std::atomic<bool> slowEnded{false};
    CallEnd slowEnd;
    std::thread slowCall([&] {
        slowEnd = timedCall(slow.get(), 1);
        slowEnded = true;
    });
    // The slow lookup is under way once its request was read.
    while (dripping.lookups().empty() && !slowEnded) std::this_thread::yield();
    EXPECT_EQ(stubs::StartSelfTest(fast.get(), 2), 0);
    EXPECT_FALSE(slowEnded) << "the good server's call waited for the dripping lookup";
    slowCall.join();
    EXPECT_EQ(slowEnd.code, kRpcEndpointNotRegistered);
    EXPECT_LE(slowEnd.took, std::chrono::milliseconds(3000) + kSlack);
    EXPECT_TRUE(dripping.requests().empty());
}

// A request the server stops reading ends at the call's limit and takes
// its connection with it: the next call goes out whole on a new one.
TEST(CallBounds, ARequestCutOffByTheDeadlineLeavesNothingOnTheConnection) {
    keltest::ShortTimeouts timeouts(500);
    WireOracle oracle(nlohmann::json{{"stallConnection", 1}});
    keltest::Binding binding(keltest::interfaceBindingText(oracle.address()));
    std::vector<uint8_t> value(32u << 20, 0xA5);
    const Clock::time_point made = Clock::now();
    EXPECT_EQ(keltest::raisedCode([&] {
                  stubs::SetProperty(binding.get(), 1, 2, static_cast<uint32_t>(value.size()), value.data());
              }),
              kRpcServerUnavailable);
    EXPECT_LE(Clock::now() - made, std::chrono::milliseconds(600) + kSlack);
    EXPECT_FALSE(binding->connected);
    EXPECT_EQ(binding->socket, -1);

    uint32_t system = 7;
    EXPECT_EQ(stubs::SystemOpen(binding.get(), &system), 0);
    const auto requests = oracle.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["name"], "SystemOpen");
    EXPECT_EQ(requests[0]["fields"]["SystemRef"], 7);
}

}  // namespace
