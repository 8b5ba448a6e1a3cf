// One call on a connection: a call that ends in the middle leaves the
// connection closed, so the next call does not read what the broken one
// left.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "ipstack/idl/IpcTestServer.h"
#include "ipstack/idl/IpcTransport.h"
#include "ipstack/ipc/IpcCall.h"
#include "support/Wait.h"

namespace {

using namespace nKELVRNIPSTACK_LIB_23_8;

// A listening abstract socket, padded as the clients' names are.
int ListenAbstract(const std::string& name) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A lock that records whether it is held. (A pthread mutex that a
// cancellation's unwinding unlocks stays locked in ThreadSanitizer's
// view, which would report the next lock as a double lock.)
struct tRecordingLock {
    std::atomic<bool> held{false};
    void lock() { held = true; }
    void unlock() { held = false; }
};

// A thread cancelled while it waits for its reply: the reply, once it
// comes, would be read as the answer of the connection's next call.
TEST(IpcCall, ACallCancelledWhileItWaitsForItsReplyClosesTheConnection) {
    const std::string name = ipctest::UniqueEndpointName("cancel");
    const int listener = ListenAbstract(name);
    ASSERT_GE(listener, 0);
    tIpcClientTransport client = MakeIpcClientTransport(name);
    client.transport->open();
    const int accepted = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    tRecordingLock lock;
    std::atomic<pid_t> tid{0};
    std::thread caller([&] {
        CallLocked(lock, *client.transport, [&] {
            tid = keltest::currentThreadId();
            uint8_t byte = 'q';
            client.transport->write(&byte, 1);
            client.transport->flush();
            client.transport->read(&byte, 1);
        });
    });
    ASSERT_TRUE(keltest::waitFor([&] { return tid.load() != 0; }));
    ASSERT_TRUE(keltest::waitUntilBlockedIn(tid, keltest::kIpcReplyWait));
    ::pthread_cancel(caller.native_handle());
    caller.join();
    EXPECT_FALSE(client.transport->isOpen());
    EXPECT_FALSE(lock.held) << "the lock is free for the next call";
    ::close(accepted);
    ::close(listener);
}

}  // namespace
