// The client's "ip" wrappers reading a stack process's replies: the first
// byte chooses the operation, the rest is what the peer answers (one or
// more reply messages of the binary protocol). Caller buffers are exact
// heap allocations and the region is one page, so a copy beyond what the
// caller offered or the block holds is an AddressSanitizer report. Any
// exception is a fine answer; a crash or a leak is not.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <thrift/TOutput.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TVirtualTransport.h>

#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/idl/IpcServerGuard.h"
#include "ipstack/ipc/tIpcClientIpStack.h"
#include "ipstack/ipc/utilities.h"
#include "ipstack/shared/tAddrinfoCAdapter.h"
#include "ipstack/shared/tIpStackInfo.h"
#include "support/FuzzSandbox.h"

namespace {

using namespace nKELVRNIPSTACK_LIB_23_8;
using apache::thrift::transport::TTransportException;

// Cases 6 and 7 of Run derive their lengths from this size so that their data cannot fit into the
// region at once.
constexpr size_t kRegion = 4096;

// Reads come from the input; writes (the requests) go nowhere.
class tReplyTransport : public apache::thrift::transport::TVirtualTransport<tReplyTransport> {
public:
    // Keeps a pointer into the fuzzer's input without copying it, so the transport must not
    // outlive the call that supplied the data.
    tReplyTransport(const uint8_t* data, size_t size) : m_data(data), m_left(size) {}
    bool isOpen() const override { return true; }
    // Hands out at most what is left: with 10 bytes remaining, a request for 16 gets 10 and the
    // next one throws. Throwing at the end, instead of returning 0, turns a truncated reply into
    // an exception that ends the operation.
    uint32_t read(uint8_t* buffer, uint32_t length) {
        if (m_left == 0) throw TTransportException(TTransportException::END_OF_FILE, "no more reply");
        const uint32_t count = static_cast<uint32_t>(std::min<size_t>(length, m_left));
        std::memcpy(buffer, m_data, count);
        m_data += count;
        m_left -= count;
        return count;
    }
    void write(const uint8_t*, uint32_t) {}

private:
    const uint8_t* m_data;
    size_t m_left;
};

// Builds the region on the first call and returns the same one afterwards. The object is never
// deleted; the static pointer keeps it reachable, so a leak checker does not count it.
tIpcSharedMemory& Region() {
    static tIpcSharedMemory* region = [] {
        const std::string name = "/kelfuzz-ipc-" + std::to_string(::getpid());
        // The process id keeps parallel fuzzer processes apart, and O_EXCL refuses a name that
        // already exists. A new shared memory object has length zero, hence the ftruncate before
        // anything maps it.
        const int descriptor = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (descriptor == -1 || ::ftruncate(descriptor, kRegion) != 0) kelfuzz::Fail("cannot make the region");
        ::close(descriptor);
        // Opens the region by name, so the name may be unlinked only after this line.
        auto* mapped = new tIpcSharedMemory(name, kRegion);
        ::shm_unlink(name.c_str());  // the mapping stays
        return mapped;
    }();
    return *region;
}

// Allocates exactly the count asked for, with no spare room, so that one element too many already
// touches memory outside the block. make_unique also zeroes the plain elements.
template <class T>
std::unique_ptr<T[]> Exact(size_t count) {
    return std::make_unique<T[]>(count);
}

// Maps the operation byte onto 19 cases by remainder, so 0, 19 and 38 all select recvfrom. Each
// length passed along equals the allocation beside it; raising one without the other would hide or
// invent an overflow. The buffers are owned by their case and are released when a call throws too.
void Run(uint8_t operation, tIpcClientIpStack& ip) {
    kelerr::Status status;
    const int s = 3;
    switch (operation % 19) {
        case 0: {
            auto buffer = Exact<char>(100);
            auto from = Exact<char>(6);
            int fromLength = 6;
            ip.recvfrom(s, buffer.get(), 100, 0, reinterpret_cast<qvsockaddr*>(from.get()), &fromLength, status);
            break;
        }
        case 1: {
            auto address = Exact<char>(6);
            int length = 6;
            ip.accept(s, reinterpret_cast<qvsockaddr*>(address.get()), &length, status);
            break;
        }
        case 2: {
            auto value = Exact<char>(3);
            int length = 3;
            ip.getsockopt(s, 1, 2, value.get(), &length, status);
            break;
        }
        case 3: {
            auto address = Exact<char>(5);
            int length = 5;
            ip.getpeername(s, reinterpret_cast<qvsockaddr*>(address.get()), &length, status);
            break;
        }
        case 4: {
            // The three sets differ on purpose: the first holds two sockets, the second claims the
            // full QV_FD_SETSIZE entries, and the third is left as allocated.
            auto sets = Exact<qvfd_set>(3);
            sets[0].fd_count = 2;
            sets[0].fd_array[0] = 10;
            sets[0].fd_array[1] = 11;
            sets[1].fd_count = QV_FD_SETSIZE;
            const qvtimeval timeout{1, 0};
            ip.select(&sets[0], &sets[1], &sets[2], &timeout, status,
                      [](int64_t id) { return static_cast<int32_t>(id); });
            break;
        }
        case 5: ip.select(s, kSelectWritable, nullptr, status); break;
        case 6: {
            // 3 * 4096 + 10 = 12298 bytes, more than three regions' worth, with a remainder that
            // does not fill a page.
            const int length = static_cast<int>(kRegion * 3 + 10);
            auto buffer = Exact<char>(static_cast<size_t>(length));
            int received = 0;
            ip.recv_tcp_high_level(s, buffer.get(), length, 1, -1, &received, status);
            break;
        }
        case 7: {
            // 2 * 4096 + 10 = 8202 bytes, again past the size of the region.
            const int length = static_cast<int>(kRegion * 2 + 10);
            auto data = Exact<char>(static_cast<size_t>(length));
            int sent = 0;
            ip.sendto_high_level(s, data.get(), length, nullptr, 0, 100, &sent, status);
            break;
        }
        case 8: {
            auto buffer = Exact<char>(50);
            auto from = Exact<char>(4);
            int fromLength = 4;
            int size = 0;
            ip.recv_udp_high_level(s, buffer.get(), 50, reinterpret_cast<qvsockaddr*>(from.get()), &fromLength, 0,
                                   &size, status);
            break;
        }
        case 9:
        case 10: {
            // Both cases share this body; the remainder minus 9 passes 0 or 1 as the first
            // argument.
            auto buffer = Exact<char>(20);
            uint64_t length = 0;
            ip.TestIpcRead(operation % 19 - 9, buffer.get(), 20, &length);
            break;
        }
        case 11: {
            auto buffer = Exact<char>(4);
            uint64_t size = 4;
            ip.IpStackGetProperty(0x6000, buffer.get(), &size);
            break;
        }
        case 12: {
            // The list belongs to the caller and is released through the adapter type it was made
            // as. It starts as null, and deleting null does nothing.
            qvaddrinfo* list = nullptr;
            ip.getaddrinfo("node", nullptr, nullptr, &list, status);
            delete reinterpret_cast<tAddrinfoCAdapter*>(list);
            break;
        }
        case 13: {
            auto host = Exact<char>(7);
            auto service = Exact<char>(3);
            ip.getnameinfo(nullptr, 0, host.get(), 7, service.get(), 3, 0, status);
            break;
        }
        case 14: {
            const uint8_t address[4] = {1, 2, 3, 4};
            auto text = Exact<char>(9);
            ip.inet_ntop(2, address, text.get(), 9, status);
            break;
        }
        case 15: {
            auto address = Exact<char>(4);
            ip.inet_pton(2, "1.2.3.4", address.get(), status);
            break;
        }
        case 16: {
            auto address = Exact<uint32_t>(1);
            ip.inet_aton("1.2.3.4", address.get());
            break;
        }
        case 17: ip.inet_ntoa(0x01020304); break;
        // Reached only by remainder 18.
        default: {
            tIpStackInfo info;
            ip.GetInfo(info);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kelfuzz::EnterSandbox(argc, argv);
    // Thrift would otherwise print diagnostics for refused replies, which are routine here.
    apache::thrift::GlobalOutput.setOutputFunction([](const char*) {});
    // Makes the region before the first input, so a failure to create it shows at startup.
    Region();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty input has no operation byte. A single byte is enough: the reply is then empty and
    // the first read throws.
    if (size < 1) return 0;
    auto transport = std::make_shared<tReplyTransport>(data + 1, size - 1);
    // The limits cap the string and container sizes a reply may announce. The false turns strict
    // reading off, so messages without a version header are accepted as well; the true keeps the
    // version header in what is written.
    auto protocol = std::make_shared<apache::thrift::protocol::TBinaryProtocol>(
        transport, kUntrustedStringLimit, kUntrustedContainerLimit, false, true);
    std::mutex mutex;
    // No socket to wait on: the reply is read from the input at once.
    tReplyWait replyWait(std::make_shared<apache::thrift::transport::TSocket>());
    // Client and protocol share one transport, so requests are discarded and replies come from the
    // input. The client is declared after everything it is given and is therefore destroyed first.
    // It is new for each input, whereas the region is the same mapping throughout.
    tIpcClientIpStack ip(mutex, *transport, replyWait, Region(), protocol);
    try {
        Run(data[0], ip);
    } catch (const std::exception&) {
        // A refused reply.
    }
    return 0;
}
