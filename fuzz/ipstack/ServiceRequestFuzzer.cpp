// One connection of the daemon's IpStackMgr service as its server builds it
// (the generated processor over an IpStackMgrHandler of a root peer): the
// input is a sequence of request messages, processed until it runs out or a
// message is refused. The identifier state lives on from input to input;
// stacks are never started (the stack list refuses to make them). Any
// Thrift exception is a fine answer; a crash or a leak is not.
#include <unistd.h>

#include <cstdint>
#include <memory>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/service/IpStackMgrHandler.h"
#include "ipstack/stack/tIpStackList.h"
#include "support/FuzzSandbox.h"

namespace {

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TMemoryBuffer;
using namespace nKELVRNIPSTACKS_23_8;

constexpr int kMaxRequests = 64;

tIpcServerIpStackMgr* g_service = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kelfuzz::EnterSandbox(argc, argv);
    g_service = new tIpcServerIpStackMgr;
    // After the service object, which registers the product stack client.
    nKELVRNIPSTACK_LIB_23_8::tIpStackList::getInstance().SetProductClientFactory(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tPeerCredentials peer;
    peer.known = true;
    peer.pid = ::getpid();
    peer.uid = 0;

    auto input = std::make_shared<TMemoryBuffer>(const_cast<uint8_t*>(data), static_cast<uint32_t>(size));
    auto in = std::make_shared<TBinaryProtocol>(input, nKELVRNIPSTACK_LIB_23_8::kUntrustedStringLimit,
                                                nKELVRNIPSTACK_LIB_23_8::kUntrustedContainerLimit, false, true);
    auto out = std::make_shared<TBinaryProtocol>(std::make_shared<TMemoryBuffer>());
    thrift::IpStackMgrProcessor processor(std::make_shared<IpStackMgrHandler>(g_service, peer));
    try {
        for (int request = 0; request < kMaxRequests && input->available_read() > 0; ++request) {
            if (!processor.process(in, out, nullptr)) break;
        }
    } catch (const apache::thrift::TException&) {
        // A refused message ends the connection, as the server's loop does.
    }
    return 0;
}
