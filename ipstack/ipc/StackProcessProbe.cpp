/*
 * Asks a stack process whether it answers, over a connection made for that one probe. Both probes
 * give ProbeServer a callable that connects and returns a second callable, the question. The
 * question shares ownership of the connection, which closes when the last copy goes. The attach
 * probe also reports through a captured flag whether the process is ending.
 */
#include "ipstack/ipc/StackProcessProbe.h"

#include <unistd.h>

#include <functional>
#include <memory>
#include <utility>

#include <boost/interprocess/exceptions.hpp>

#include "ipstack/idl/IpcControl.h"
#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/idl/IpcTransport.h"
#include "ipstack/ipc/IpcCall.h"
#include "ipstack/ipc/utilities.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

namespace {

// A connection of a probe to the stack process, closed when it goes.
struct tProbeConnection {
    explicit tProbeConnection(const std::string& name)
        : transport(MakeIpcClientTransport(name)),
          control(MakeServiceProtocol(transport.protocol, kIpcControlServiceName)) {
        transport.transport->open();
    }
    ~tProbeConnection() { CloseAfterFailure(*transport.transport); }
    tProbeConnection(const tProbeConnection&) = delete;
    tProbeConnection& operator=(const tProbeConnection&) = delete;

    // Declared before the client, whose protocol is made from it during construction.
    tIpcClientTransport transport;
    thrift::IpcControlClient control;
};

}  // namespace

tServerProbe StackProcessProbe(std::string ipcName) {
    return [ipcName = std::move(ipcName)]() -> std::function<void()> {
        // Shared because std::function needs a copyable callable and the connection cannot be
        // copied.
        auto probe = std::make_shared<tProbeConnection>(ipcName);
        return [probe] { probe->control.GetNumClientProcesses(); };
    };
}

tStackProcessPresence ProbeStackProcessAttach(const std::string& ipcName) {
    bool ending = false;
    const tProbeOutcome outcome = ProbeServer([&]() -> std::function<void()> {
        auto probe = std::make_shared<tProbeConnection>(ipcName);
        // The flag is captured by reference, so the question must not run after this function has
        // returned.
        return [probe, &ending] {
            thrift::AttachClientOutput attached;
            try {
                probe->control.AttachClient(attached, static_cast<int64_t>(::getpid()), false);
            } catch (const thrift::IpcException& failure) {
                ending = failure.code == kelvrnipstackErrShuttingDown;
                // Thrown on so that ProbeServer still sees the failed attach.
                throw;
            }
            // A process that ends has removed its block already.
            try {
                // Opened only to learn whether the block can be opened, and let go at once. A
                // failure here sets the flag but does not fail the question.
                const tIpcSharedMemory block(attached.sharedMemName, attached.sharedMemSize);
            } catch (const boost::interprocess::interprocess_exception&) {
                ending = true;
                RemoveSharedMemoryName(attached.sharedMemName);
            }
            try {
                probe->control.DetachClient();
            } catch (const apache::thrift::TException&) {
                // The connection's end detaches it as well.
            }
        };
    });
    return {outcome, ending};
}

}  // namespace nKELVRNIPSTACK_LIB_23_8
