// The same socket calls through the host back end (Linux) and the kit stack
// (lwIP) on loopback: results and status codes agree; "api" differs
// ("errno" against "ipstack").
//
// Differences lwIP cannot avoid, each left out of the comparison:
// - select over several sockets: the host back end maps socket ids through
//   the client's socket table, so only the single-socket wait is compared;
// - getaddrinfo of a name without a DNS server: the host back end returns
//   the host resolver's own code, the kit stack the public resolver code;
//   both fail and return no list;
// - the pending error (option 262) after a refused non-blocking connect:
//   lwIP keeps "connection reset" (13855) where Linux keeps "refused"
//   (13861); a blocking connect gives -13861 on both.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "ipstack/stack/OsStack.h"
#include "support/NetNamespace.h"
#include "tests/ipstack/ip/KitStack.h"

// Runs each scenario against two socket back ends and requires the same list of numbers from both.
// Scenarios are written against Backend; Host passes the calls to the OsStack functions and Kit to
// a tIpStackFusion. What a scenario observes goes into a Trace in call order, and Compare runs the
// host first, then the kit, and compares the two traces. Values that may rightly differ, such as
// descriptors and ports, must be reduced to a condition or left out before they are pushed.
extern "C" const char kelsdbg_componentName[] = "kelvrnipstackp";

using namespace nKELVRNIPSTACK_23_8;
using kitstack::Ipv4;
using kitstack::PortOf;
namespace Os = nKELVRNIPSTACK_LIB_23_8::OsStack;
using nKELVRNIPSTACK_LIB_23_8::kSelectReadable;
using nKELVRNIPSTACK_LIB_23_8::kSelectWritable;

namespace {

// Entered while globals are initialised, before main and so before the kit's clock thread starts.
// A Linux thread inherits the network namespace of the thread that creates it, so a later switch
// would not reach threads already running.
const keltest::NetNamespace& kNamespace = keltest::EnterNetworkNamespace();

// The calls both stacks offer, in the public numbering.
class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* Name() const = 0;
    // Here and in the calls below, both back ends return their stack's result unchanged and let it
    // fill the status, so traces compare raw results and codes.
    virtual int Socket(int domain, int type, int protocol, kelerr::Status& s) = 0;
    virtual int Close(int fd, kelerr::Status& s) = 0;
    virtual int Bind(int fd, const qvsockaddr* a, int l, kelerr::Status& s) = 0;
    virtual int Listen(int fd, int backlog, kelerr::Status& s) = 0;
    virtual int Connect(int fd, const qvsockaddr* a, int l, kelerr::Status& s) = 0;
    virtual int Accept(int fd, qvsockaddr* a, int* l, kelerr::Status& s) = 0;
    virtual int SendTo(int fd, const void* d, int n, int flags, const qvsockaddr* a, int l, kelerr::Status& s) = 0;
    virtual int RecvFrom(int fd, void* b, int n, int flags, qvsockaddr* a, int* l, kelerr::Status& s) = 0;
    virtual int SetOpt(int fd, int level, int option, const void* v, int l, kelerr::Status& s) = 0;
    virtual int GetOpt(int fd, int level, int option, void* v, int* l, kelerr::Status& s) = 0;
    virtual int GetSockName(int fd, qvsockaddr* a, int* l, kelerr::Status& s) = 0;
    // Waits on a single socket, the one form of select that is compared. A null time means no
    // limit, so the awaited event must already be certain.
    virtual int Wait(int fd, SelectMode mode, const qvtimeval* t, kelerr::Status& s) = 0;
    // Resolver code and the first entry's family and address length.
    virtual int Resolve(const char* node, const qvaddrinfo* hints, int* family, int* addrlen) = 0;
};

// Keeps no state of its own; the descriptors belong to the process, so a scenario has to close
// what it opens.
class Host : public Backend {
public:
    const char* Name() const override { return "host"; }
    int Socket(int d, int t, int p, kelerr::Status& s) override { return Os::socket(d, t, p, s); }
    int Close(int fd, kelerr::Status& s) override { return Os::close(fd, s); }
    int Bind(int fd, const qvsockaddr* a, int l, kelerr::Status& s) override { return Os::bind(fd, a, l, s); }
    int Listen(int fd, int b, kelerr::Status& s) override { return Os::listen(fd, b, s); }
    int Connect(int fd, const qvsockaddr* a, int l, kelerr::Status& s) override { return Os::connect(fd, a, l, s); }
    int Accept(int fd, qvsockaddr* a, int* l, kelerr::Status& s) override { return Os::accept(fd, a, l, s); }
    int SendTo(int fd, const void* d, int n, int f, const qvsockaddr* a, int l, kelerr::Status& s) override {
        return Os::sendto(fd, d, n, f, a, l, s);
    }
    int RecvFrom(int fd, void* b, int n, int f, qvsockaddr* a, int* l, kelerr::Status& s) override {
        return Os::recvfrom(fd, b, n, f, a, l, s);
    }
    int SetOpt(int fd, int lv, int o, const void* v, int l, kelerr::Status& s) override {
        return Os::setsockopt(fd, lv, o, v, l, s);
    }
    int GetOpt(int fd, int lv, int o, void* v, int* l, kelerr::Status& s) override {
        return Os::getsockopt(fd, lv, o, v, l, s);
    }
    int GetSockName(int fd, qvsockaddr* a, int* l, kelerr::Status& s) override { return Os::getsockname(fd, a, l, s); }
    int Wait(int fd, SelectMode m, const qvtimeval* t, kelerr::Status& s) override { return Os::select(fd, m, t, s); }
    int Resolve(const char* node, const qvaddrinfo* hints, int* family, int* addrlen) override {
        qvaddrinfo* list = nullptr;
        kelerr::Status status;
        const int code = Os::getaddrinfo(node, nullptr, hints, &list, status);
        // The list pointer is taken back as the adapter it belongs to, and the owner frees it when
        // the function returns. The fields of the list are therefore read before that, and a null
        // list leaves nothing to free.
        std::unique_ptr<nKELVRNIPSTACK_LIB_23_8::tAddrinfoCAdapter> owner(
            reinterpret_cast<nKELVRNIPSTACK_LIB_23_8::tAddrinfoCAdapter*>(list));
        *family = list != nullptr ? list->ai_family : -1;
        *addrlen = list != nullptr ? static_cast<int>(list->ai_addrlen) : -1;
        return code;
    }
};

class Kit : public Backend {
public:
    const char* Name() const override { return "kit"; }
    int Socket(int d, int t, int p, kelerr::Status& s) override { return stack.socket(d, t, p, s); }
    int Close(int fd, kelerr::Status& s) override { return stack.close(fd, s); }
    int Bind(int fd, const qvsockaddr* a, int l, kelerr::Status& s) override { return stack.bind(fd, a, l, s); }
    int Listen(int fd, int b, kelerr::Status& s) override { return stack.listen(fd, b, s); }
    int Connect(int fd, const qvsockaddr* a, int l, kelerr::Status& s) override { return stack.connect(fd, a, l, s); }
    int Accept(int fd, qvsockaddr* a, int* l, kelerr::Status& s) override { return stack.accept(fd, a, l, s); }
    int SendTo(int fd, const void* d, int n, int f, const qvsockaddr* a, int l, kelerr::Status& s) override {
        return stack.sendto(fd, d, n, f, a, l, s);
    }
    int RecvFrom(int fd, void* b, int n, int f, qvsockaddr* a, int* l, kelerr::Status& s) override {
        return stack.recvfrom(fd, b, n, f, a, l, s);
    }
    int SetOpt(int fd, int lv, int o, const void* v, int l, kelerr::Status& s) override {
        return stack.setsockopt(fd, lv, o, v, l, s);
    }
    int GetOpt(int fd, int lv, int o, void* v, int* l, kelerr::Status& s) override {
        return stack.getsockopt(fd, lv, o, v, l, s);
    }
    int GetSockName(int fd, qvsockaddr* a, int* l, kelerr::Status& s) override {
        return stack.getsockname(fd, a, l, s);
    }
    // Goes to select_socket, the kit stack's wait on one socket, to match the host's single-socket
    // select.
    int Wait(int fd, SelectMode m, const qvtimeval* t, kelerr::Status& s) override {
        return stack.select_socket(fd, m, t, s);
    }
    int Resolve(const char* node, const qvaddrinfo* hints, int* family, int* addrlen) override {
        std::unique_ptr<tAddrinfoCAdapter> list;
        const int code = stack.getaddrinfo(node, nullptr, hints, list);
        // Without a list, or with an empty one, family and length become -1, the same values Host
        // gives, so that failures leave equal traces.
        const qvaddrinfo* first = list != nullptr ? list->Get() : nullptr;
        *family = first != nullptr ? first->ai_family : -1;
        *addrlen = first != nullptr ? static_cast<int>(first->ai_addrlen) : -1;
        return code;
    }
    // Compare makes a new Kit for every scenario, so no stack object is carried from one test to
    // the next.
    tIpStackFusion stack;
};

// What one scenario observed: results, codes and values in order.
using Trace = std::vector<long>;
using Scenario = std::function<void(Backend&, Trace&)>;

// Tells which port the stack chose after a bind to port 0. PortOf gives it in host byte order, the
// form Ipv4 expects, so the result can be used directly for a connect or send.
int BoundPort(Backend& b, int fd) {
    qvsockaddr bound{};
    int length = 16;
    kelerr::Status status;
    b.GetSockName(fd, &bound, &length, status);
    return PortOf(bound);
}

// Binds to port 0 so that the stack picks a free port and the runs need no fixed number. Errors
// are not reported here; they show in the results of the calls that follow. The caller closes the
// socket.
int Listening(Backend& b) {
    kelerr::Status status;
    const int fd = b.Socket(2, 1, 6, status);
    qvsockaddr any = Ipv4(0);
    b.Bind(fd, &any, 16, status);
    b.Listen(fd, 4, status);
    return fd;
}

// A port on which nothing listens.
int ClosedPort(Backend& b) {
    kelerr::Status status;
    // Opening a listener first yields a port that this stack itself found free; once the socket is
    // closed, a connect to that port is refused.
    const int fd = Listening(b);
    const int port = BoundPort(b, fd);
    b.Close(fd, status);
    return port;
}

// Adds two entries, the result and then the code. The status comes in by reference, so in a call
// such as Record(t, b.Connect(..., s), s) its code is read after the connect has returned,
// whatever order the arguments are evaluated in.
void Record(Trace& trace, int result, const kelerr::Status& status) {
    trace.push_back(result);
    trace.push_back(status.GetCode());
}

class Differential : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kNamespace.entered) {
            // Both macros return from SetUp, and the test body is then not run. A missing
            // namespace is a failure where network tests are required and a skip elsewhere.
            if (keltest::NetworkTestsRequired()) FAIL() << kNamespace.reason;
            GTEST_SKIP() << "needs a network namespace: " << kNamespace.reason;
        }
        // Comes after the namespace check, so a skipped test does not start the kit.
        kitstack::StartKitAndClock();
    }
    // The two runs follow one another and share nothing but the scenario. Vectors are equal only
    // if length and order match too, so a scenario has to push the same number of entries on both
    // sides. Agreement is what is checked: an expected value has to be asserted separately if it
    // matters.
    void Compare(const Scenario& scenario) {
        Host host;
        Kit kit;
        Trace onHost, onKit;
        scenario(host, onHost);
        scenario(kit, onKit);
        EXPECT_EQ(onHost, onKit);
    }
};

TEST_F(Differential, TcpExchange) {
    Compare([](Backend& b, Trace& t) {
        kelerr::Status status;
        const int listener = Listening(b);
        const int client = b.Socket(2, 1, 6, status);
        qvsockaddr to = Ipv4(static_cast<uint16_t>(BoundPort(b, listener)));
        // The handshake completes in the listener's queue, so connect can return before accept is
        // called and one thread can play both ends.
        t.push_back(b.Connect(client, &to, 16, status));
        qvsockaddr peer{};
        int length = 16;
        const int server = b.Accept(listener, &peer, &length, status);
        // Descriptor numbers differ between the stacks, so just their validity is traced.
        t.push_back(server > 0);
        t.push_back(peer.sa_family);
        t.push_back(b.SendTo(client, "hello", 5, 0, nullptr, 0, status));
        // Five bytes go into 16 zeroed ones, which leaves a terminator for the string comparison
        // below.
        char buffer[16] = {};
        t.push_back(b.RecvFrom(server, buffer, 5, 2, nullptr, nullptr, status));
        t.push_back(std::string(buffer) == "hello");
        t.push_back(status.GetCode());
        for (int fd : {client, server, listener}) b.Close(fd, status);
    });
}

TEST_F(Differential, UdpExchange) {
    Compare([](Backend& b, Trace& t) {
        kelerr::Status status;
        const int receiver = b.Socket(2, 2, 8, status);
        // Leaves the protocol at 0 for the stack to choose, where the receiver names 8; the
        // datagram must arrive all the same.
        const int sender = b.Socket(2, 2, 0, status);
        qvsockaddr any = Ipv4(0);
        b.Bind(receiver, &any, 16, status);
        qvsockaddr to = Ipv4(static_cast<uint16_t>(BoundPort(b, receiver)));
        t.push_back(b.SendTo(sender, "datagram", 8, 0, &to, 16, status));
        // The destination is the caller's own variable and must keep its public family after the
        // send.
        t.push_back(to.sa_family);
        const qvtimeval wait{2, 0};
        t.push_back(b.Wait(receiver, kSelectReadable, &wait, status));
        char buffer[16] = {};
        qvsockaddr from{};
        int length = 16;
        t.push_back(b.RecvFrom(receiver, buffer, sizeof buffer, 0, &from, &length, status));
        // The family and the length of the sender's address are traced, but not its port, which
        // each stack picks for itself.
        t.push_back(from.sa_family);
        t.push_back(length);
        t.push_back(status.GetCode());
        b.Close(receiver, status);
        b.Close(sender, status);
    });
}

TEST_F(Differential, RefusedConnectAndWouldBlock) {
    Compare([](Backend& b, Trace& t) {
        kelerr::Status refused;
        const int client = b.Socket(2, 1, 6, refused);
        qvsockaddr to = Ipv4(static_cast<uint16_t>(ClosedPort(b)));
        Record(t, b.Connect(client, &to, 16, refused), refused);
        // Both statuses must agree on whether they carry an internal error part; its contents are
        // not compared.
        t.push_back(std::string(refused.GetJson()).find("\"internal_error\"") != std::string::npos);

        // A status of its own keeps the code of the refused connect out of the second half.
        kelerr::Status empty;
        const int udp = b.Socket(2, 2, 8, empty);
        qvsockaddr any = Ipv4(0);
        b.Bind(udp, &any, 16, empty);
        const int32_t on = 1;  // the host back end keeps no don't-wait flag
        t.push_back(b.SetOpt(udp, 13, 260, &on, 4, empty));
        char buffer[4];
        // The socket is bound but nothing was sent to it, so with the option set the call must
        // come back at once with an error instead of waiting.
        Record(t, b.RecvFrom(udp, buffer, sizeof buffer, 0, nullptr, nullptr, empty), empty);
        kelerr::Status closing;
        b.Close(client, closing);
        b.Close(udp, closing);
    });
}

TEST_F(Differential, NonBlockingConnectThenPendingError) {
    Compare([](Backend& b, Trace& t) {
        kelerr::Status status;
        const int listener = Listening(b);
        // Two rounds: a port with a listener, then one without. Both ports are fixed before the
        // first round and while the listener is open, so the closed port cannot be the listener's.
        for (int port : {BoundPort(b, listener), ClosedPort(b)}) {
            kelerr::Status connecting;
            const int client = b.Socket(2, 1, 6, connecting);
            const int32_t on = 1;
            t.push_back(b.SetOpt(client, 13, 260, &on, 4, connecting));
            qvsockaddr to = Ipv4(static_cast<uint16_t>(port));
            const int result = b.Connect(client, &to, 16, connecting);
            // In progress, or done at once on a fast loopback.
            t.push_back(result == 0 || connecting.GetCode() == -13838);
            kelerr::Status waiting;
            const qvtimeval wait{2, 0};
            // The socket becomes writable when the connect has ended, well or badly, so the
            // pending error is meaningful only after this wait. The two seconds bound the wait if
            // neither happens.
            b.Wait(client, kSelectWritable, &wait, waiting);
            // Starts at -1, so that an option call which writes nothing is not taken for a
            // successful connect.
            int32_t pending = -1;
            int length = 4;
            t.push_back(b.GetOpt(client, 13, 262, &pending, &length, waiting));
            // For the open port the exact value is traced. For the closed port it is reduced to
            // whether an error is pending, because 13855 on the kit and 13861 on the host would
            // never match.
            t.push_back(port == BoundPort(b, listener) ? pending : pending != 0);
            // The kit aborts when a listener goes with a connection still
            // queued whose socket is closed: take it first.
            if (pending == 0) b.Close(b.Accept(listener, nullptr, nullptr, status), status);
            b.Close(client, status);
        }
        b.Close(listener, status);
    });
}

TEST_F(Differential, Linger) {
    Compare([](Backend& b, Trace& t) {
        kelerr::Status status;
        const int fd = b.Socket(2, 1, 6, status);
        // Two 32-bit values, 8 bytes together. They differ from each other and from the -1 that
        // the read buffer starts with, so swapped or unwritten fields on one side show in the
        // trace.
        const int32_t linger[2] = {1, 7};
        t.push_back(b.SetOpt(fd, 13, 263, linger, 8, status));
        int32_t read[2] = {-1, -1};
        int length = 8;
        t.push_back(b.GetOpt(fd, 13, 263, read, &length, status));
        t.push_back(read[0]);
        t.push_back(read[1]);
        t.push_back(status.GetCode());
        b.Close(fd, status);
    });
}

TEST_F(Differential, WaitingWithTimeOuts) {
    Compare([](Backend& b, Trace& t) {
        kelerr::Status status;
        const int receiver = b.Socket(2, 2, 8, status);
        const int sender = b.Socket(2, 2, 8, status);
        qvsockaddr any = Ipv4(0);
        b.Bind(receiver, &any, 16, status);
        // The first asks without waiting; the second allows 50000 microseconds, that is 50 ms, to
        // run out while nothing arrives.
        const qvtimeval zero{0, 0}, brief{0, 50000};
        // Each wait gets a new status, so a recorded code belongs to that wait and not to the one
        // before.
        kelerr::Status notReady;
        Record(t, b.Wait(receiver, kSelectReadable, &zero, notReady), notReady);
        kelerr::Status timedOut;
        Record(t, b.Wait(receiver, kSelectReadable, &brief, timedOut), timedOut);
        qvsockaddr to = Ipv4(static_cast<uint16_t>(BoundPort(b, receiver)));
        b.SendTo(sender, "x", 1, 0, &to, 16, status);
        kelerr::Status ready;
        // Has no time limit, so it must stay behind the send: the datagram to the receiver is what
        // ends it.
        Record(t, b.Wait(receiver, kSelectReadable, nullptr, ready), ready);
        kelerr::Status writable;
        // Nothing is queued for sending on this socket, so it is writable at once and the zero
        // time is enough.
        Record(t, b.Wait(sender, kSelectWritable, &zero, writable), writable);
        b.Close(receiver, status);
        b.Close(sender, status);
    });
}

TEST_F(Differential, NumericNamesResolve) {
    Compare([](Backend& b, Trace& t) {
        qvaddrinfo hints{};
        hints.ai_family = 2;
        hints.ai_socktype = 1;
        // Resolve overwrites both on every call, with -1 if there is no list, so nothing is left
        // over from the previous name.
        int family = 0, addrlen = 0;
        t.push_back(b.Resolve("127.0.0.1", &hints, &family, &addrlen));
        t.push_back(family);
        t.push_back(addrlen);
        hints.ai_family = 10;
        t.push_back(b.Resolve("::1", &hints, &family, &addrlen));
        t.push_back(family);
        t.push_back(addrlen);
        // No DNS server: both fail without a list (codes differ, see above).
        hints.ai_family = 0;
        // The top-level domain .invalid is reserved and has no hosts, so the lookup fails wherever
        // the test runs. The family traced next is -1 on both sides, which shows that no list came
        // back.
        t.push_back(b.Resolve("host.invalid", &hints, &family, &addrlen) != 0);
        t.push_back(family);
    });
}

}  // namespace
