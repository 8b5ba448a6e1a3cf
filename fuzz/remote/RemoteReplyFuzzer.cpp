// What a remote server or an endpoint service sends back, read by the
// remote client: the first byte chooses between an endpoint answer and the
// reply stream of one call (and which stub makes it); the rest is what the
// peer sends. Outputs must stay inside the caller's buffers.
#include <poll.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>

#include "remote/rpc/RpcBinding.h"
#include "remote/rpc/RpcCall.h"
#include "remote/rpc/RpcCodes.h"
#include "remote/rpc/RpcEndpointLookup.h"
#include "remote/stubs/RemoteStubs.h"

namespace {

// The functions in the peer's table ignore their socket argument, so this number only has to pass
// as a valid descriptor.
constexpr int kFakeSocket = 1000;

// A peer that accepts every byte sent and answers with `data`.
struct FakePeer {
    const uint8_t* data = nullptr;
    size_t size = 0;

    // The recv entry captures this, so the table works on this very object: the peer must stay
    // alive and in place for as long as the table is installed.
    tRpcSocketFunctions functions() {
        tRpcSocketFunctions table;
        table.socket = [](int, int, int) { return kFakeSocket; };
        table.connect = [](int, const sockaddr*, socklen_t) { return 0; };
        table.send = [](int, const void*, size_t length, int) { return static_cast<ssize_t>(length); };
        // Hands out at most what is left and moves on. With 10 bytes left and reads of 4, the
        // reader gets 4, 4, 2 and then 0, which a stream socket uses for an orderly close.
        table.recv = [this](int, void* out, size_t length, int) {
            const size_t n = length < size ? length : size;
            std::memcpy(out, data, n);
            data += n;
            size -= n;
            return static_cast<ssize_t>(n);
        };
        table.shutdown = [](int, int) { return 0; };
        table.close = [](int) { return 0; };
        // Reports the requested events as ready at once, so a reply that ends early shows up as a
        // recv of 0 and not as a wait for more.
        table.wait = [](int, short events, short* revents, int) {
            *revents = events;
            return 1;
        };
        table.setsockopt = [](int, int, int, const void*, socklen_t) { return 0; };
        table.getsockopt = [](int, int, int, void* value, socklen_t*) {
            std::memset(value, 0, sizeof(int));
            return 0;
        };
        table.getpeername = [](int, sockaddr*, socklen_t*) { return 0; };
        table.setNonBlocking = [](int, bool) { return 0; };
        table.lookupHost = [](const char*, in_addr* address) {
            address->s_addr = htonl(INADDR_LOOPBACK);
            return 0;
        };
        table.parseAddress = [](const char*, in_addr*) { return 0; };
        table.hostToNetwork16 = [](uint16_t value) { return htons(value); };
        return table;
    }
};

// The output buffers are a few bytes long and live on the stack, so a stub that trusts a length in
// the reply soon writes past one.
void runStub(uint8_t choice, tRpcBinding* binding) {
    namespace stubs = kelvornRemote;
    uint32_t a = 1, b = 2, c = 3;
    uint8_t byte = 0;
    char small[5] = {};
    char other[9] = {};
    uint8_t signature[8] = {};
    switch (choice % 8) {
        case 0: stubs::dbGetDatabaseList(binding, sizeof small, small, sizeof other, other, &a); break;
        case 1: stubs::GetProperty(binding, 1, 2, sizeof other, other); break;
        case 2: stubs::GetVersion(binding, &a, &b, &c); break;
        case 3: stubs::StopSelfTest(binding, 1, &byte); break;
        case 4: stubs::dbIsDatabaseOpen(binding, 3, "abc", &byte); break;
        case 5: stubs::GetFileSignature64(binding, 1, 0, 500000, "f.dbc", 6, signature, sizeof signature); break;
        case 6: stubs::dbGetDatabaseListSizes(binding, &a, &b); break;
        default: stubs::GetVornPath(binding, 4, 0, small); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FakePeer peer{data + 1, size - 1};
    kelrpc_default_socket_functions() = peer.functions();
    tRpcBinding* binding = nullptr;
    if (kelrpc_binding_from_text("ncacn_ip_tcp:fuzz[1]", &binding) != kRpcOk) return 0;
    // Bit 0 picks the path and the remaining bits pick the stub: 0x0B is odd, and 0x0B >> 1 is 5,
    // which runs GetFileSignature64.
    if ((data[0] & 1) == 0) {
        uint16_t port = 0;
        kelrpc_query_endpoint(*binding, "fuzz", "object", &port);
    } else {
        // A fixed counter keeps a run from depending on how many calls earlier inputs made.
        kelrpc_set_call_counter(0);
        // A tRpcFailure is an accepted answer to a bad reply; an exception of another type leaves
        // the target and ends the process.
        try {
            runStub(static_cast<uint8_t>(data[0] >> 1), binding);
        } catch (const tRpcFailure&) {
        }
    }
    kelrpc_free_binding(&binding);
    // The installed table points into peer, which dies on return, so the system functions go back
    // first.
    kelrpc_default_socket_functions() = kelrpc_system_socket_functions();
    return 0;
}
