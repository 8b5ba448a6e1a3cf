// One connection of the stack process's IPC server as the server builds
// it (its block, "ipccontrol", "ip" and "someip" over the real handlers):
// the input is a sequence of request messages, processed until it runs out
// or a message is refused; then the connection ends, which detaches it. The
// peer may act for any process, so attachments with any process id are
// taken. InitializeIpStack brings up a stack that fills every buffer it is
// given to the length it is given, so a buffer the handler sizes wrongly
// shows. Any Thrift exception is a fine answer; a crash, a leak or a block
// left behind is not.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <thrift/processor/TMultiplexedProcessor.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include "ipstack/idl/IpcControl.h"
#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/ipc/tIpcHandler.h"
#include "ipstack/ipc/tIpcServer.h"
#include "ipstack/ip/iIpStack.h"
#include "support/FuzzSandbox.h"

namespace {

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TMemoryBuffer;
using namespace nKELVRNIPSTACK_23_8;

// Runs one fuzz input as a single client connection against a server built anew for that input.
// Bytes go from a memory buffer through a binary protocol into a multiplexed processor, whose
// control service is backed by the real handler; replies collect in a second memory buffer that is
// not read back. The server's factory hands out a stack double that fills caller buffers to their
// stated length, so that a memory checker can see a wrong size. The processor has to go before the
// server, because its handler was built on both.
constexpr int kMaxRequests = 64;

// Null buffers and lengths of zero or less write nothing; without that test a length of -1 would
// turn into a huge size_t. The nonzero pattern leaves no accidental terminator behind.
void Fill(void* buffer, int length) {
    if (buffer != nullptr && length > 0) std::memset(buffer, 0xA5, static_cast<size_t>(length));
}

// Takes *length as the room the caller has and leaves it unchanged, so the reported address length
// equals the capacity offered.
void FillAddress(qvsockaddr* address, int* length) {
    if (length != nullptr) Fill(address, *length);
}

// IPsec support that takes every policy.
class tFillingIPsec : public iIPsec {
public:
    int64_t AddPolicy(const std::string& peerAddress, uint32_t mode) override {
        return static_cast<int64_t>(peerAddress.size()) + mode;
    }
    void StartPolicy(int64_t) override {}
};

// An interface that returns what was set last.
class tFillingNetIf : public iNetIf {
public:
    void BringUp() override {}
    void Start() override {}
    void Stop() override {}
    void BringDown() override {}
    // The property id is ignored here and in SetProperty: a value set under one id is read back
    // under any other, and before the first set the result is empty.
    std::string GetProperty(uint32_t) override { return m_value; }
    void SetProperty(uint32_t, const std::string& value) override { m_value = value; }
    // The caller owns this new object, whereas GetIPsec lends a member that lives only as long as
    // the interface.
    std::unique_ptr<iIPsec> CreateIPsec() override { return std::make_unique<tFillingIPsec>(); }
    iIPsec* GetIPsec() override { return &m_ipsec; }

private:
    std::string m_value;
    tFillingIPsec m_ipsec;
};

// Writes every byte it is offered, reports every length as given and
// answers the odd socket numbers as failures.
class tFillingIpStack : public iIpStack {
public:
    // The length follows the id and stays within 0 to 63, e.g. id 70 gives 6 zero bytes, so
    // embedded NULs and the empty string both occur.
    std::string GetProperty(uint32_t propertyId) override { return std::string(propertyId % 64, '\0'); }
    // Only index 0 exists, in step with GetNumNetIfs; any other index gives null, which the caller
    // has to handle.
    iNetIf* GetNetIf(uint32_t netifIndex) override { return netifIndex == 0 ? &m_netIf : nullptr; }
    std::vector<iNetIf*> GetNetIfs() override { return {&m_netIf}; }
    uint32_t GetNumNetIfs() override { return 1; }
    void Initialize(const tIpStackConfig&) override {}
    void GetInfo(tIpStackInfo& info) override {
        // Appends, so entries already in info stay and a second call on the same object adds a
        // second one.
        info.vlans.push_back({"ENET1", "vlan", "02:00:00:00:00:01", 1500, 1, 1, {{10, "fe80::1", "ffff::", 64}}, {}});
    }
    // Success is 0 and not a fresh descriptor: domain 2 gives 0, domain 3 gives -1 with the status
    // set.
    int socket(int domain, int, int, kelerr::Status& status) override { return Result(domain, status); }
    int close(int s, kelerr::Status& status) override { return Result(s, status); }
    int bind(int s, const qvsockaddr*, int, kelerr::Status& status) override { return Result(s, status); }
    int accept(int s, qvsockaddr* addr, int* addrlen, kelerr::Status& status) override {
        FillAddress(addr, addrlen);
        return Result(s, status);
    }
    int connect(int s, const qvsockaddr*, int, kelerr::Status& status) override { return Result(s, status); }
    int listen(int s, int, kelerr::Status& status) override { return Result(s, status); }
    int recvfrom(int s, void* buffer, int len, int, qvsockaddr* from, int* fromlen, kelerr::Status& status) override {
        Fill(buffer, len);
        FillAddress(from, fromlen);
        // The buffers are filled before the outcome is decided, so a failing call has written too:
        // socket 3 with len 100 fills 100 bytes and returns -1, socket 4 returns 100.
        return Result(s, status) == -1 ? -1 : len;
    }
    int sendto(int s, const void*, int len, int, const qvsockaddr*, int, kelerr::Status& status) override {
        return Result(s, status) == -1 ? -1 : len;
    }
    int setsockopt(int s, int, int, const void*, int, kelerr::Status& status) override { return Result(s, status); }
    int getsockopt(int s, int, int, void* optval, int* optlen, kelerr::Status& status) override {
        // *optlen is the room on entry and stays as it is, so the whole option buffer counts as
        // the answer.
        if (optlen != nullptr) Fill(optval, *optlen);
        return Result(s, status);
    }
    int getsockname(int s, qvsockaddr* name, int* namelen, kelerr::Status& status) override {
        FillAddress(name, namelen);
        return Result(s, status);
    }
    int getpeername(int s, qvsockaddr* name, int* namelen, kelerr::Status& status) override {
        FillAddress(name, namelen);
        return Result(s, status);
    }
    int shutdown(int s, int, kelerr::Status& status) override { return Result(s, status); }
    int select(tDescriptorSet* readfds, tDescriptorSet*, tDescriptorSet* exceptfds, const qvtimeval*,
               kelerr::Status&) override {
        // Reports all read descriptors as ready and none as exceptional; the write set is ignored.
        // Both sets used here must be non-null. The exception count is cleared first, so one set
        // passed for both roles yields 0.
        exceptfds->count = 0;
        return static_cast<int>(readfds->count);
    }
    int select_socket(int s, SelectMode, const qvtimeval*, kelerr::Status& status) override { return Result(s, status); }
    int recv_tcp_high_level(int, void* buffer, int len, int, int, int* received, kelerr::Status&) override {
        // Unlike recvfrom, the high-level calls succeed for odd sockets as well: they return 0,
        // leave the status alone and report the full len through the out parameter, which must not
        // be null.
        Fill(buffer, len);
        *received = len;
        return 0;
    }
    int sendto_high_level(int, const void*, int len, const qvsockaddr*, int, int, int* sent, kelerr::Status&) override {
        *sent = len;
        return 0;
    }
    int recv_udp_high_level(int, void* buffer, int len, qvsockaddr* from, int* fromlen, int, int* received,
                            kelerr::Status&) override {
        Fill(buffer, len);
        FillAddress(from, fromlen);
        *received = len;
        return 0;
    }
    int getaddrinfo(const char* node, const char*, const qvaddrinfo* hints,
                    std::unique_ptr<tAddrinfoCAdapter>& result) override {
        // A missing node is the one failure, and it leaves result untouched. With a node given,
        // hints is dereferenced and so must not be null.
        if (node == nullptr) return -2;
        result = std::make_unique<tAddrinfoCAdapter>(1);
        // The 16 bytes match the 16 passed to Append below, so reading that many stays inside the
        // string.
        const std::string address(16, '\1');
        result->Append(hints->ai_flags, 2, 1, 6, 16, address.data(), node);
        return 0;
    }
    int getnameinfo(const qvsockaddr*, int, char* host, int hostlen, char* serv, int servlen, int,
                    kelerr::Status&) override {
        // Both texts are filled to the last byte with no terminating zero, so a caller that treats
        // them as C strings has to bound or terminate them itself.
        Fill(host, hostlen);
        Fill(serv, servlen);
        return 0;
    }
    uint32_t inet_addr(const char* text) override { return static_cast<uint32_t>(std::strlen(text)); }
    std::string inet_ntoa(uint32_t address) override { return std::to_string(address); }
    int inet_aton(const char*, uint32_t* address) override {
        if (address != nullptr) *address = 0x0100007F;
        return 1;
    }
    // Copying the source makes a buffer shorter than the family's address show as an over-read.
    // The output gets no terminator, and an odd size returns null although the buffer was already
    // filled.
    const char* inet_ntop(int family, const void* source, char* buffer, int size, kelerr::Status& status) override {
        // Reads a whole address of the family, as the kit does.
        if (source != nullptr) std::memcpy(m_address, source, AddressSize(family));
        Fill(buffer, size);
        return Result(size, status) == -1 ? nullptr : buffer;
    }
    int inet_pton(int family, const char* text, void* destination, kelerr::Status& status) override {
        // Writes 4 bytes for family 2, 16 for family 10 and none for others; an unknown family
        // still counts as success if there is a text.
        if (destination != nullptr) Fill(destination, static_cast<int>(AddressSize(family)));
        return text == nullptr ? Result(1, status) : 1;
    }
    std::string GetType() override { return "filling"; }

private:
    static size_t AddressSize(int family) { return family == 10 ? 16 : family == 2 ? 4 : 0; }
    // Even numbers, 0 included, succeed and leave the status as it was. Odd ones, negative ones
    // such as -1 too, set the code and return -1, so the input can steer a call into either path
    // by its socket number.
    static int Result(int number, kelerr::Status& status) {
        if (number % 2 == 0) return 0;
        status.SetCodeWithLocation(-13822, kelerr::SourceLocation{__FILE__, __LINE__, "kelvrnipstackp", "odd"});
        return -1;
    }

    tFillingNetIf m_netIf;
    // Target of the copy in inet_ntop. It must hold the largest value AddressSize returns, now 16.
    char m_address[16] = {};
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // libFuzzer calls this once before the first input, so the sandbox is in place before any
    // server is built.
    kelfuzz::EnterSandbox(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The process id in the name keeps fuzzers running side by side apart. Each call of the
    // factory makes a new stack, so interface properties do not carry over from an earlier one.
    tIpcServer server("kelvrnipstack-fuzz:" + std::to_string(::getpid()), [] {},
                      [] { return std::make_shared<tFillingIpStack>(); });
    tPeerCredentials peer;
    peer.known = true;
    peer.pid = ::getpid();
    peer.uid = ::geteuid();
    peer.gid = ::getegid();

    // The buffer reads the fuzzer's bytes in place without copying them; the cast is acceptable
    // because this transport is only read from.
    auto input = std::make_shared<TMemoryBuffer>(const_cast<uint8_t*>(data), static_cast<uint32_t>(size));
    // The limits cap the string and container sizes a message may announce. The last two arguments
    // turn strict reading off, so messages without a version word are accepted too, and strict
    // writing on.
    auto in = std::make_shared<TBinaryProtocol>(input, nKELVRNIPSTACK_LIB_23_8::kUntrustedStringLimit,
                                                nKELVRNIPSTACK_LIB_23_8::kUntrustedContainerLimit, false, true);
    auto out = std::make_shared<TBinaryProtocol>(std::make_shared<TMemoryBuffer>());
    auto processor = std::make_shared<apache::thrift::TMultiplexedProcessor>();
    // The handler receives the same multiplexer it is registered in, so the multiplexer has to
    // exist first.
    processor->registerProcessor(
        nKELVRNIPSTACK_LIB_23_8::kIpcControlServiceName,
        std::make_shared<thrift::IpcControlProcessor>(std::make_shared<tIpcHandler>(server, *processor, peer)));
    try {
        // The cap bounds the time one input can take when it packs in many tiny messages.
        for (int request = 0; request < kMaxRequests && input->available_read() > 0; ++request) {
            if (!processor->process(in, out, nullptr)) break;
        }
    } catch (const apache::thrift::TException&) {
        // A refused message ends the connection, as the server's loop does.
    }
    // Drops the only reference held here, also after a refused message, so the connection's
    // teardown runs while the server is still alive.
    processor.reset();
    return 0;
}
