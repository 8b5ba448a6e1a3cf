/*
 * Forwards socket work to OsStack and turns down what it does not imitate by throwing
 * kelvrnipstackErrNotSupported. Entry wraps each descriptor from socket and accept in a tSocket,
 * and later calls reach the host through that entry's stackSocket. Accept, connect, recvfrom and
 * sendto run inside InCall, which counts the calls in progress per descriptor; close looks at the
 * same counts under the same mutex and, when one is above zero, leaves the real close to the last
 * call that returns. ThrownCode and LoopbackAddress are small helpers for the tests themselves.
 */
#pragma once
// A product stack client for the tests of the stack list and socket table:
// its sockets are host sockets, its close also shuts the socket down (as a
// stack process wakes a blocked receive), and its start, attach and release
// and the close of its resources run hooks the test sets.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <sys/socket.h>

#include "ipstack/socket/tSocketList.h"
#include "ipstack/stack/OsStack.h"
#include "ipstack/stack/ThrowStatus.h"
#include "ipstack/stack/iProductStackClient.h"
#include "ipstack/stack/tIpStackList.h"

namespace keltest {

using namespace nKELVRNIPSTACK_LIB_23_8;

// Used as the whole body of overrides that return a value, so ThrowStatus must not return. The
// refusal is thrown even where the method has a Status parameter, which stays untouched.
#define KEL_FAKE_REFUSE() ThrowStatus(kelvrnipstackErrNotSupported, KELVRNIPSTACK_LOCATION(kelvrnipstackErrNotSupported))

class FakeProductClient : public iProductStackClient {
public:
    // The counter behind `destroyed` is not owned and must outlive the client. It goes up in the
    // destructor, which lets a test see when the last reference to the client is dropped; null
    // means nobody counts.
    FakeProductClient(qvIpStackRef_t handle, std::string name, std::atomic<int>* destroyed = nullptr)
        : m_handle(handle), m_name(std::move(name)), m_destroyed(destroyed) {}
    ~FakeProductClient() override {
        if (m_destroyed) ++*m_destroyed;
    }

    // Hooks run on the calling thread, and an exception from one reaches the caller, which is how
    // a test makes a start or attach fail. No lock guards them, so set them before other threads
    // use the client.
    std::function<void(const std::string&)> onStart;
    std::function<void()> onAttach;
    std::function<void()> onCloseResources;
    std::atomic<int> closeResourcesCalls{0};
    std::atomic<int> releaseCalls{0};

    void StartStackProcess(const std::string& configuration) override {
        // Calling an empty std::function throws std::bad_function_call, so a hook left unset has
        // to be skipped.
        if (onStart) onStart(configuration);
    }
    void AttachStackProcess() override {
        if (onAttach) onAttach();
    }
    void CloseClientResources() override {
        // Counted before the hook, so the call shows up even while the hook blocks or after it
        // throws.
        ++closeResourcesCalls;
        if (onCloseResources) onCloseResources();
    }
    // Only counted; there is no hook for the release.
    void ReleaseStackProcess() override { ++releaseCalls; }

    qvIpStackRef_t GetHandle() const override { return m_handle; }
    const std::string& GetName() const override { return m_name; }
    tAccessLock& GetAccessLock() override { return m_lock; }
    void GetInfo(tIpStackInfo&) override { KEL_FAKE_REFUSE(); }
    void IpStackGetProperty(uint32_t, void*, uint64_t*) override { KEL_FAKE_REFUSE(); }
    void NetIfGetProperty(uint32_t, uint32_t, void*, uint64_t*) override { KEL_FAKE_REFUSE(); }
    void NetIfSetProperty(uint32_t, uint32_t, const char*, uint64_t*) override { KEL_FAKE_REFUSE(); }
    int64_t NetIfAddIPsecPolicy(uint32_t, const char*, uint32_t) override { KEL_FAKE_REFUSE(); }
    void NetIfStartIPsecPolicy(uint32_t, uint64_t*) override { KEL_FAKE_REFUSE(); }
    int64_t GetNumClientProcesses() override { KEL_FAKE_REFUSE(); }
    std::unique_ptr<tIpcClientPool>* GetConnectionPool() override { KEL_FAKE_REFUSE(); }

    tSocketRef socket(int domain, int type, int protocol, kelerr::Status& status) override {
        return Entry(OsStack::socket(domain, type, protocol, status));
    }
    tSocketRef accept(tSocketRef& listening, qvsockaddr* address, int* addrlen, kelerr::Status& status) override {
        // The count is held on the listening descriptor, not on the new one, so closing the
        // listener during a blocked accept is deferred until accept returns.
        return Entry(InCall(listening, [&] { return OsStack::accept(listening->stackSocket, address, addrlen, status); }));
    }
    int bind(tSocketRef& s, const qvsockaddr* a, int l, kelerr::Status& st) override {
        // Bypasses InCall, as listen and getsockname do: these calls are not counted and do not
        // defer a close.
        return OsStack::bind(s->stackSocket, a, l, st);
    }
    int connect(tSocketRef& s, const qvsockaddr* a, int l, kelerr::Status& st) override {
        return InCall(s, [&] { return OsStack::connect(s->stackSocket, a, l, st); });
    }
    int listen(tSocketRef& s, int b, kelerr::Status& st) override { return OsStack::listen(s->stackSocket, b, st); }
    int recvfrom(tSocketRef& s, void* b, int n, int f, qvsockaddr* a, int* l, kelerr::Status& st) override {
        return InCall(s, [&] { return OsStack::recvfrom(s->stackSocket, b, n, f, a, l, st); });
    }
    int sendto(tSocketRef& s, const void* d, int n, int f, const qvsockaddr* a, int l, kelerr::Status& st) override {
        return InCall(s, [&] { return OsStack::sendto(s->stackSocket, d, n, f, a, l, st); });
    }
    int setsockopt(tSocketRef&, int, int, const void*, int, kelerr::Status&) override { KEL_FAKE_REFUSE(); }
    int getsockopt(tSocketRef&, int, int, void*, int*, kelerr::Status&) override { KEL_FAKE_REFUSE(); }
    int getsockname(tSocketRef& s, qvsockaddr* a, int* l, kelerr::Status& st) override {
        return OsStack::getsockname(s->stackSocket, a, l, st);
    }
    int getpeername(tSocketRef&, qvsockaddr*, int*, kelerr::Status&) override { KEL_FAKE_REFUSE(); }
    int shutdown(tSocketRef&, int, kelerr::Status&) override { KEL_FAKE_REFUSE(); }
    // A descriptor another thread's call is still inside is closed when the
    // last such call returns: a stack process's numbers are never reused
    // under a call of this process.
    int close(tSocketRef& s, kelerr::Status& st) override {
        // Counts requests, including those whose real close is deferred.
        ++closes;
        // Held from the look-up to the end. Otherwise the last call could return between the
        // look-up and the insert, and nobody would close the descriptor.
        std::lock_guard<std::mutex> lock(m_callsMutex);
        ::shutdown(static_cast<int>(s->stackSocket), SHUT_RDWR);
        if (m_callsIn.count(s->stackSocket) != 0) {
            // Reports success at once and leaves `st` as it was; InCall does the real close. A
            // repeated close during the same calls adds nothing to the set, so the descriptor is
            // closed once.
            m_closeAfterCalls.insert(s->stackSocket);
            return 0;
        }
        return OsStack::close(s->stackSocket, st);
    }
    int select(qvfd_set*, qvfd_set*, qvfd_set*, const qvtimeval*, kelerr::Status&) override { KEL_FAKE_REFUSE(); }
    int select(tSocketRef&, SelectMode, const qvtimeval*, kelerr::Status&) override { KEL_FAKE_REFUSE(); }
    void recv_tcp_high_level(tSocketRef&, void*, int, int, int, int*, kelerr::Status&) override { KEL_FAKE_REFUSE(); }
    void sendto_high_level(tSocketRef&, const void*, int, const qvsockaddr*, int, int, int*,
                           kelerr::Status&) override {
        KEL_FAKE_REFUSE();
    }
    void recv_udp_high_level(tSocketRef&, void*, int, qvsockaddr*, int*, int, int*, kelerr::Status&) override {
        KEL_FAKE_REFUSE();
    }
    uint32_t inet_addr(const char*) override { KEL_FAKE_REFUSE(); }
    const char* inet_ntoa(uint32_t) override { KEL_FAKE_REFUSE(); }
    int inet_aton(const char*, uint32_t*) override { KEL_FAKE_REFUSE(); }
    const char* inet_ntop(int, const void*, char*, int, kelerr::Status&) override { KEL_FAKE_REFUSE(); }
    int inet_pton(int, const char*, void*, kelerr::Status&) override { KEL_FAKE_REFUSE(); }
    int getaddrinfo(const char*, const char*, const qvaddrinfo*, qvaddrinfo**, kelerr::Status&) override {
        KEL_FAKE_REFUSE();
    }
    int getnameinfo(const qvsockaddr*, int, char*, int, char*, int, int, kelerr::Status&) override {
        KEL_FAKE_REFUSE();
    }

    std::atomic<int> closes{0};

private:
    template <typename Call>
    int InCall(const tSocketRef& s, Call call) {
        // Read once, so that the count raised and the count lowered belong to the same descriptor
        // whatever happens to the entry during the call.
        const int64_t descriptor = s->stackSocket;
        {
            std::lock_guard<std::mutex> lock(m_callsMutex);
            ++m_callsIn[descriptor];
        }
        // Runs without the mutex: a blocked receive holding it would keep close from reaching the
        // shutdown that wakes it.
        const int result = call();
        std::lock_guard<std::mutex> lock(m_callsMutex);
        // With two receives inside descriptor 7, close puts 7 in the set; the first return lowers
        // the count from 2 to 1, the second to 0 and closes 7.
        if (--m_callsIn[descriptor] == 0) {
            m_callsIn.erase(descriptor);
            if (m_closeAfterCalls.erase(descriptor) != 0) ::close(static_cast<int>(descriptor));
        }
        return result;
    }

    tSocketRef Entry(int descriptor) {
        auto entry = std::make_shared<tSocket>();
        entry->stackHandle = m_handle;
        entry->stackSocket = descriptor;
        // Takes an id from the process-wide table, so ids are not numbered per client. The entry
        // is made for a failed call too, with the descriptor that call returned.
        entry->socketId = tSocketList::getInstance().allocateSocketId(descriptor);
        return tSocketRef(std::move(entry), false);
    }

    qvIpStackRef_t m_handle;
    std::string m_name;
    std::atomic<int>* m_destroyed;
    tAccessLock m_lock;
    std::mutex m_callsMutex;
    // A descriptor is present only while its count is above zero, which is why close can test mere
    // presence.
    std::map<int64_t, int> m_callsIn;
    std::set<int64_t> m_closeAfterCalls;
};

#undef KEL_FAKE_REFUSE

// The status code of a kelerr::Exception thrown by `call`, 0 when none.
template <typename Call>
int32_t ThrownCode(Call call) {
    // Other exception types pass through to the test.
    try {
        call();
    } catch (const kelerr::Exception& e) {
        return e.GetCode();
    }
    return 0;
}

// 127.0.0.1 with a port, in the API's address layout.
inline qvsockaddr LoopbackAddress(uint16_t port) {
    qvsockaddr address{};
    // sa_data holds the port high byte first, then the four address bytes: port 8080 (0x1F90)
    // gives 0x1F, 0x90, 127, 0, 0, 1. The two zeros come from the empty initialiser.
    address.sa_family = 2;
    address.sa_data[0] = static_cast<char>(port >> 8);
    address.sa_data[1] = static_cast<char>(port & 0xFF);
    address.sa_data[2] = 127;
    address.sa_data[5] = 1;
    return address;
}

}  // namespace keltest
