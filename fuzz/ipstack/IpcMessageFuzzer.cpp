// The IP-stack interface's readers: the first byte chooses what the rest
// is read as through the binary protocol over a memory buffer: one of the
// structures, a request message to the stack process's "ip" service (its
// processor reads the arguments and answers with a null handler), or a
// reply to one of the client's calls. The protocol carries the limits of a
// reader of untrusted bytes. Any Thrift exception is a fine answer; a
// crash, a leak or an allocation beyond the limits is not.
#include <cstdint>
#include <memory>
#include <string>

#include <thrift/TApplicationException.h>
#include <thrift/TOutput.h>
#include <thrift/processor/TMultiplexedProcessor.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include "ipstack/idl/IpStack.h"
#include "ipstack/idl/IpStackMgr.h"
#include "ipstack/idl/IpcControl.h"
#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/idl/SomeIP.h"
#include "ipstack/idl/kelvrnipstack_types.h"
#include "support/FuzzSandbox.h"

namespace {

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TProtocol;
using apache::thrift::transport::TMemoryBuffer;
using namespace nKELVRNIPSTACK_LIB_23_8;

std::shared_ptr<TProtocol> Reader(const std::shared_ptr<TMemoryBuffer>& input) {
    return std::make_shared<TBinaryProtocol>(input, kUntrustedStringLimit, kUntrustedContainerLimit, false, true);
}

template <class T>
void ReadStructure(TProtocol& protocol) {
    T value;
    value.read(&protocol);
    // What was read writes again.
    auto output = std::make_shared<TMemoryBuffer>();
    TBinaryProtocol writer(output);
    value.write(&writer);
}

using tReader = void (*)(TProtocol&);

const tReader kStructures[] = {
    ReadStructure<thrift::qvtimeval>,          ReadStructure<thrift::qvfd_set>,
    ReadStructure<thrift::kelerrStatus>,       ReadStructure<thrift::SocketErr>,
    ReadStructure<thrift::AcceptOutput>,       ReadStructure<thrift::GetSockNameOutput>,
    ReadStructure<thrift::GetPeerNameOutput>,  ReadStructure<thrift::RecvFromOutput>,
    ReadStructure<thrift::RecvFromSharedMemOutput>, ReadStructure<thrift::RecvTcpHighLevelOutput>,
    ReadStructure<thrift::SendToHighLevelOutput>,   ReadStructure<thrift::RecvUdpHighLevelOutput>,
    ReadStructure<thrift::GetSockOptOutput>,   ReadStructure<thrift::GetNameInfoOutput>,
    ReadStructure<thrift::SelectOutput>,       ReadStructure<thrift::NToPOutput>,
    ReadStructure<thrift::PToNOutput>,         ReadStructure<thrift::AToNOutput>,
    ReadStructure<thrift::AddrInfo>,           ReadStructure<thrift::GetAddrInfoOutput>,
    ReadStructure<thrift::IpAddress>,          ReadStructure<thrift::GatewayAddress>,
    ReadStructure<thrift::VlanInfo>,           ReadStructure<thrift::StackInfo>,
    ReadStructure<thrift::AttachClientOutput>, ReadStructure<thrift::IpcException>,
};
constexpr size_t kStructureCount = sizeof kStructures / sizeof kStructures[0];

// A stack process's connection as its server reads requests.
void ServeRequest(const std::shared_ptr<TMemoryBuffer>& input) {
    static const auto processor = [] {
        auto multiplexed = std::make_shared<apache::thrift::TMultiplexedProcessor>();
        multiplexed->registerProcessor(kIpStackServiceName,
                                       std::make_shared<thrift::IpStackProcessor>(std::make_shared<thrift::IpStackNull>()));
        multiplexed->registerProcessor(kSomeIpServiceName,
                                       std::make_shared<thrift::SomeIPProcessor>(std::make_shared<thrift::SomeIPNull>()));
        multiplexed->registerProcessor(kIpcControlServiceName, std::make_shared<thrift::IpcControlProcessor>(
                                                                   std::make_shared<thrift::IpcControlNull>()));
        return multiplexed;
    }();
    auto output = std::make_shared<TMemoryBuffer>();
    processor->process(Reader(input), std::make_shared<TBinaryProtocol>(output), nullptr);
}

// The client's receive half of a few calls of different result shapes.
void ReadReply(uint8_t which, const std::shared_ptr<TMemoryBuffer>& input) {
    auto output = std::make_shared<TMemoryBuffer>();
    const std::shared_ptr<TProtocol> in = Reader(input);
    const auto out = std::make_shared<TBinaryProtocol>(output);
    thrift::IpStackClient ip(in, out);
    switch (which % 6) {
        case 0: {
            thrift::SelectOutput result;
            ip.recv_select(result);
            break;
        }
        case 1: {
            thrift::StackInfo result;
            ip.recv_IpStackGetInfo(result);
            break;
        }
        case 2: {
            thrift::GetAddrInfoOutput result;
            ip.recv_getaddrinfo(result);
            break;
        }
        case 3: ip.recv_IsIpStackInitialized(); break;
        case 4: {
            thrift::IpStackMgrClient manager(in, out);
            std::vector<std::string> names;
            manager.recv_GetAllStacksNames(names);
            break;
        }
        default: {
            thrift::IpcControlClient control(in, out);
            thrift::AttachClientOutput result;
            control.recv_AttachClient(result);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kelfuzz::EnterSandbox(argc, argv);
    // The library's diagnostics of every refused input are noise here.
    apache::thrift::GlobalOutput.setOutputFunction([](const char*) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t mode = data[0];
    const uint8_t which = data[1];
    auto input = std::make_shared<TMemoryBuffer>(const_cast<uint8_t*>(data + 2), static_cast<uint32_t>(size - 2));
    try {
        if (mode < 0x80) {
            kStructures[which % kStructureCount](*Reader(input));
        } else if (mode < 0xC0) {
            ServeRequest(input);
        } else {
            ReadReply(which, input);
        }
    } catch (const apache::thrift::TException&) {
        // Bytes that do not decode, or a reply that reports a failure.
    }
    return 0;
}
