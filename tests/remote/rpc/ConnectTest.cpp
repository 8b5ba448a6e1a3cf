// Connecting a binding: socket options, the connect wait and its limits,
// and calls of several threads on shared and separate bindings.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/time.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "remote/rpc/RpcBinding.h"
#include "remote/rpc/RpcCodes.h"
#include "remote/stubs/RemoteStubs.h"
#include "support/RemoteTestSupport.h"
#include "support/WireOracle.h"

namespace {

using keltest::WireOracle;
namespace stubs = kelvornRemote;

// If getsockopt fails, the expectation records it and -1 is returned. The callers' checks for a
// non-zero option would accept that value, so the expectation in here is what reports the failure.
int intOption(int fd, int level, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    EXPECT_EQ(::getsockopt(fd, level, name, &value, &length), 0);
    return value;
}

TEST(Connect, CallConnectionHasNoDelayKeepAliveAndTheReceiveTimeout) {
    keltest::ShortTimeouts timeouts(2500);
    WireOracle oracle(nlohmann::json::object());
    keltest::Binding binding(keltest::interfaceBindingText(oracle.address()));
    // A binding connects on its first call, so there is no socket to examine before this one.
    EXPECT_EQ(stubs::Blink(binding.get(), 1, 1), 0);
    ASSERT_GE(binding->socket, 0);
    EXPECT_NE(intOption(binding->socket, IPPROTO_TCP, TCP_NODELAY), 0);
    EXPECT_NE(intOption(binding->socket, SOL_SOCKET, SO_KEEPALIVE), 0);
    timeval timeout{};
    socklen_t length = sizeof timeout;
    ASSERT_EQ(::getsockopt(binding->socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, &length), 0);
    // The binding's 2500 ms are split into 2 whole seconds and 500000 microseconds.
    EXPECT_EQ(timeout.tv_sec, 2);
    EXPECT_EQ(timeout.tv_usec, 500000);
    EXPECT_EQ(::fcntl(binding->socket, F_GETFL) & O_NONBLOCK, 0);  // blocking again after the connect
}

// A peer that never answers the connect: the wait's limit and the receive
// time-out the connect set, per binding time-out.
TEST(Connect, UnansweredConnectGivesUpAfterItsLimit) {
    struct Case {
        uint32_t bindingMs;
        int waitLimit;
        long receiveMs;
    };
    const Case cases[] = {
        {0, 3000, 0},             // no limit of its own: the connect limit
        {1000, 1000, 1000},       // below the connect limit
        {480000, 3000, 480000},   // above it
        {1800001, 3000, 60000},   // a receive time-out this long is lowered
    };
    keltest::ShortTimeouts timeouts;  // connect limit 3000 ms
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bindingMs);
        keltest::Binding binding("ncacn_ip_tcp:127.0.0.1[9]");
        binding->timeoutMs = c.bindingMs;
        // Neither starting value is an expected result, so a wait or a receive time-out that was
        // never set cannot pass.
        int waited = -2;
        long receiveMs = -1;
        // EINPROGRESS is what a non-blocking connect reports while it is under way, and it leads
        // the code on to the wait below.
        binding->sockets.connect = [](int, const sockaddr*, socklen_t) {
            errno = EINPROGRESS;
            return -1;
        };
        // Returns 0 at once, as poll does when its time is up, so the 3000 ms limit is checked
        // without being waited for.
        binding->sockets.wait = [&](int, short, short*, int timeoutMs) {
            waited = timeoutMs;
            return 0;
        };
        binding->sockets.setsockopt = [&](int fd, int level, int name, const void* value, socklen_t length) {
            if (level == SOL_SOCKET && name == SO_RCVTIMEO) {
                // Turns the timeval back into milliseconds: 480000 ms arrives as 480 seconds and 0
                // microseconds.
                const auto* tv = static_cast<const timeval*>(value);
                receiveMs = tv->tv_sec * 1000 + tv->tv_usec / 1000;
            }
            return ::setsockopt(fd, level, name, value, length);
        };
        // The connect function is called directly here, without a stub around it, so the test
        // holds the binding's mutex itself.
        const std::lock_guard<std::timed_mutex> lock(binding->mutex);
        EXPECT_EQ(kelrpc_connect_binding(*binding.get()), kRpcConnectRefused);
        EXPECT_EQ(waited, c.waitLimit);
        EXPECT_EQ(receiveMs, c.receiveMs);
        // The socket opened for the failed attempt must not stay in the binding.
        EXPECT_EQ(binding->socket, -1);
    }
}

TEST(Connect, FailuresOfTheSocketSteps) {
    keltest::ShortTimeouts timeouts;
    struct Case {
        const char* name;
        std::function<void(tRpcSocketFunctions&)> inject;
        int result;
    };
    // A missing socket and an unknown host give the same code. An error that connect reports at
    // once is passed on unchanged, here ENETUNREACH. A refusal that comes only during the wait
    // gives kRpcConnectRefused, the same code as a connect that is never answered.
    const Case cases[] = {
        {"no socket", [](tRpcSocketFunctions& s) { s.socket = [](int, int, int) { errno = EMFILE; return -1; }; },
         kRpcNoSocket},
        {"no address",
         [](tRpcSocketFunctions& s) { s.lookupHost = [](const char*, in_addr*) { return -1; }; }, kRpcNoSocket},
        {"immediate refusal",
         [](tRpcSocketFunctions& s) {
             s.connect = [](int, const sockaddr*, socklen_t) {
                 errno = ENETUNREACH;
                 return -1;
             };
         },
         ENETUNREACH},
        {"refused while waiting", [](tRpcSocketFunctions&) {}, kRpcConnectRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Port 9 of the silent address: nothing listens there.
        const std::string host = c.result == kRpcNoSocket ? "no.such.host" : keltest::silentAddress();
        keltest::Binding binding("ncacn_ip_tcp:" + host + "[9]");
        c.inject(binding->sockets);
        const std::lock_guard<std::timed_mutex> lock(binding->mutex);
        EXPECT_EQ(kelrpc_connect_binding(*binding.get()), c.result);
        EXPECT_EQ(binding->socket, -1);
    }
}

TEST(Concurrency, CallsOfSeveralThreadsEachGetTheirOwnReply) {
    keltest::ShortTimeouts timeouts;
    WireOracle oracle(nlohmann::json::object());
    keltest::Binding shared(keltest::interfaceBindingText(oracle.address()));
    keltest::Binding separate(keltest::interfaceBindingText(oracle.address()));
    constexpr uint32_t kCalls = 25;
    std::vector<std::thread> threads;
    // One counter for each thread, so the threads write to separate elements and need no lock.
    std::vector<int> failures(4, 0);
    for (uint32_t t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Threads 0 to 2 compete for one binding, while thread 3 runs beside them on its own.
            tRpcBinding* binding = t < 3 ? shared.get() : separate.get();
            for (uint32_t i = 0; i < kCalls; ++i) {
                // With 25 calls a thread the values cannot overlap: call 7 of thread 2 sends 2007,
                // and no other call does. A reply handed to the wrong thread is therefore noticed.
                uint32_t percent = t * 1000 + i;
                // An exception that leaves a thread's function ends the whole program, so failures
                // are caught and counted here.
                try {
                    // The oracle echoes the in/out value: each thread must see its own.
                    if (stubs::ProgressSelfTest(binding, t, &percent) != 0 || percent != t * 1000 + i) ++failures[t];
                } catch (const tRpcFailure&) {
                    ++failures[t];
                }
            }
        });
    }
    // The counters may be read only after all threads have ended.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
    const auto requests = oracle.requests();
    EXPECT_EQ(requests.size(), 4 * kCalls);
    std::set<uint32_t> ids;
    // The set drops duplicates, so equal sizes mean that all 100 calls had different ids, across
    // both bindings.
    for (const auto& request : requests) ids.insert(request["callId"].get<uint32_t>());
    EXPECT_EQ(ids.size(), requests.size());
    // One lookup for each binding: the three threads that started together on the shared one
    // caused a single connect.
    EXPECT_EQ(oracle.lookups().size(), 2u);
}

}  // namespace
