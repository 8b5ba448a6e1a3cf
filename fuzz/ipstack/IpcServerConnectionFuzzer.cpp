// One connection of the stack process's IPC server as the server builds
// it (its block, "ipccontrol" and "someip" over the real handlers): the
// input is a sequence of request messages, processed until it runs out or
// a message is refused; then the connection ends, which detaches it. The
// peer may act for any process, so attachments with any process id are
// taken. Any Thrift exception is a fine answer; a crash, a leak or a block
// left behind is not.
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include <thrift/processor/TMultiplexedProcessor.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include "ipstack/idl/IpcControl.h"
#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/ipc/tIpcHandler.h"
#include "ipstack/ipc/tIpcServer.h"
#include "support/FuzzSandbox.h"

namespace {

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TMemoryBuffer;
using namespace nKELVRNIPSTACK_23_8;

constexpr int kMaxRequests = 64;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kelfuzz::EnterSandbox(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tIpcServer server("kelvrnipstack-fuzz:" + std::to_string(::getpid()), [] {},
                      [] { return std::shared_ptr<iIpStack>(); });
    tPeerCredentials peer;
    peer.known = true;
    peer.pid = ::getpid();
    peer.uid = ::geteuid();
    peer.gid = ::getegid();

    auto input = std::make_shared<TMemoryBuffer>(const_cast<uint8_t*>(data), static_cast<uint32_t>(size));
    auto in = std::make_shared<TBinaryProtocol>(input, nKELVRNIPSTACK_LIB_23_8::kUntrustedStringLimit,
                                                nKELVRNIPSTACK_LIB_23_8::kUntrustedContainerLimit, false, true);
    auto out = std::make_shared<TBinaryProtocol>(std::make_shared<TMemoryBuffer>());
    auto processor = std::make_shared<apache::thrift::TMultiplexedProcessor>();
    processor->registerProcessor(
        nKELVRNIPSTACK_LIB_23_8::kIpcControlServiceName,
        std::make_shared<thrift::IpcControlProcessor>(std::make_shared<tIpcHandler>(server, *processor, peer)));
    try {
        for (int request = 0; request < kMaxRequests && input->available_read() > 0; ++request) {
            if (!processor->process(in, out, nullptr)) break;
        }
    } catch (const apache::thrift::TException&) {
        // A refused message ends the connection, as the server's loop does.
    }
    processor.reset();
    return 0;
}
