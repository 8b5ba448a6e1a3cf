// The attachment service and the processor of one connection.
#include <unistd.h>

#include <thrift/TApplicationException.h>
#include <thrift/processor/TMultiplexedProcessor.h>

#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/idl/IpcStatus.h"
#include "ipstack/idl/SomeIP.h"
#include "ipstack/shared/IpStackLocation.h"
#include "ipstack/shared/utilities.h"
#include "simulation/stackp/tSimHandlers.h"

namespace kelsim::stackp {

namespace ipstack = nKELVRNIPSTACK_LIB_23_8;
using apache::thrift::TApplicationException;
using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TProtocol;

void tSimControlHandler::AttachClient(thrift::AttachClientOutput& _return, int64_t clientPid, bool isRootClient) {
    tSimState& state = m_connection.State();
    state.Log("AttachClient pid=" + std::to_string(clientPid) + " root=" + std::to_string(isRootClient) +
              " block=" + m_connection.BlockName());
    // Thrown before Attach, so a refused client leaves the connection as it was and receives an
    // IpcException.
    if (state.Settings().attachError) {
        kelerr::Status status;
        status.SetCodeWithLocation(*state.Settings().attachError,
                                   kelerr::SourceLocation{__FILE__, __LINE__, ipstack::kStackProcessComponent,
                                                          "attachError"});
        throw ipstack::ToIpcException(status);
    }
    m_connection.Attach(clientPid, isRootClient);
    _return.sharedMemName = m_connection.BlockName();
    _return.sharedMemSize = static_cast<int32_t>(kBlockSize);
    // A configured serverPid changes only the number told to the client; otherwise it is this
    // process's own pid.
    _return.serverPid = state.Settings().serverPid.value_or(::getpid());
}

void tSimControlHandler::DetachClient() {
    // Logged before Detach, so the line shows the pid the connection had until then.
    m_connection.State().Log("DetachClient pid=" + std::to_string(m_connection.ClientPid()) +
                             " block=" + m_connection.BlockName());
    m_connection.Detach();
}

int64_t tSimControlHandler::GetNumClientProcesses() {
    m_connection.State().Log("GetNumClientProcesses");
    return m_connection.State().ClientCount();
}

void tSimControlHandler::CloseAllClientResources(int64_t clientPid) {
    m_connection.State().Log("CloseAllClientResources pid=" + std::to_string(clientPid));
    // Acts on the pid in the request, which need not be that of this connection's own client.
    m_connection.State().CloseClientResources(clientPid);
}

namespace {

// For calls answered without their handler: the arguments must still be read to the end, or the
// next readMessageBegin would start in the middle of this message.
void SkipArguments(TProtocol& in) {
    in.skip(apache::thrift::protocol::T_STRUCT);
    in.readMessageEnd();
    in.getTransport()->readEnd();
}

// A reply whose result structure `fields` writes.
template <class Fields>
void WriteReply(TProtocol& out, const std::string& method, int32_t seqid, Fields&& fields) {
    // `fields` may write nothing: the structure then holds only its stop mark, which is still a
    // well-formed Thrift result, just without a value. The flush sends the buffered message.
    out.writeMessageBegin(method, apache::thrift::protocol::T_REPLY, seqid);
    out.writeStructBegin("result");
    fields();
    out.writeFieldStop();
    out.writeStructEnd();
    out.writeMessageEnd();
    out.getTransport()->writeEnd();
    out.getTransport()->flush();
}

// T_EXCEPTION is Thrift's own kind of failure, used here for a call that no service takes.
// Failures a service declares travel inside a T_REPLY, as in the SOME/IP branch of process.
void WriteException(TProtocol& out, const std::string& method, int32_t seqid, const TApplicationException& failure) {
    out.writeMessageBegin(method, apache::thrift::protocol::T_EXCEPTION, seqid);
    failure.write(&out);
    out.writeMessageEnd();
    out.getTransport()->writeEnd();
    out.getTransport()->flush();
}

// Routes each call by service name to its processor, and answers or cuts off some calls itself as
// the settings ask. The control and stack handlers are built on one tSimConnection, so the socket
// calls work with the client and block that AttachClient dealt with. The tSimState is only
// referenced and must outlive the processor.
class tSimConnectionProcessor : public apache::thrift::TProcessor {
public:
    explicit tSimConnectionProcessor(tSimState& state)
        : m_state(state), m_connection(std::make_unique<tSimConnection>(state)) {
        m_processors[ipstack::kIpcControlServiceName] = std::make_shared<thrift::IpcControlProcessor>(
            std::make_shared<tSimControlHandler>(*m_connection));
        m_processors[ipstack::kIpStackServiceName] =
            std::make_shared<thrift::IpStackProcessor>(std::make_shared<tSimIpStackHandler>(*m_connection));
        m_processors[ipstack::kSomeIpServiceName] =
            std::make_shared<thrift::SomeIPProcessor>(std::make_shared<thrift::SomeIPNull>());
    }

    ~tSimConnectionProcessor() override {
        // The handlers are built on *m_connection, so the processors go first. The end request is
        // asked for last, so that one raised while the connection is torn down is still picked up.
        m_processors.clear();
        m_connection.reset();
        AnnounceEndWhenRequested();
    }

    bool process(std::shared_ptr<TProtocol> in, std::shared_ptr<TProtocol> out, void* context) override {
        std::string name;
        TMessageType type;
        int32_t seqid = 0;
        // Read before Failed() is asked: this waits for the client, and another connection may
        // fail the shared state meanwhile.
        in->readMessageBegin(name, type, seqid);
        // A failed process answers nothing more: the connection ends.
        if (m_state.Failed()) return false;
        // Names have the form service:method and are split at the first colon. Without a colon the
        // service is empty and the whole name is the method.
        const size_t separator = name.find(':');
        const std::string service = separator == std::string::npos ? "" : name.substr(0, separator);
        const std::string method = separator == std::string::npos ? name : name.substr(separator + 1);
        const auto processor = m_processors.find(service);
        if (processor == m_processors.end()) {
            SkipArguments(*in);
            WriteException(*out, name, seqid,
                           TApplicationException("TMultiplexedProcessor: Unknown service: " + service));
            return true;
        }
        // Matched by the bare method name, whatever the service, and ahead of the branches below:
        // an AttachClient listed here attaches nobody and triggers no exit.
        if (m_state.Settings().emptyReplies.count(method) != 0) {
            m_state.Log(method + " answered empty");
            SkipArguments(*in);
            WriteReply(*out, method, seqid, [] {});
            return true;
        }
        if (service == ipstack::kSomeIpServiceName && method != "ConfigureSomeIP") {
            // No SOME/IP engine runs here: every call but the configuration fails.
            m_state.Log("someip " + method);
            SkipArguments(*in);
            kelerr::Status status;
            status.SetCodeWithLocation(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
            const thrift::IpcException failure = ipstack::ToIpcException(status);
            // Sent as a normal reply with the exception in field 1, since Thrift keeps field 0 of
            // a result for the return value.
            WriteReply(*out, method, seqid, [&] {
                out->writeFieldBegin("err", apache::thrift::protocol::T_STRUCT, 1);
                failure.write(out.get());
                out->writeFieldEnd();
            });
            return true;
        }
        if (method == "AttachClient" && ExitBeforeAnsweringWhenAsked()) return false;
        // The message header is already consumed, but the service's processor reads one itself.
        // StoredMessageProtocol replays it with the bare method name and takes the arguments from
        // `in`.
        const auto stored = std::make_shared<apache::thrift::protocol::StoredMessageProtocol>(in, method, type, seqid);
        const bool result = processor->second->process(stored, out, context);
        if (method == "AttachClient" && ExitAfterFirstAttachWhenAsked()) return false;
        AnnounceEndWhenRequested();
        return result;
    }

private:
    void AnnounceEndWhenRequested() {
        if (m_state.TakeEndRequest()) m_state.AnnounceEnd();
    }

    // Fails the process once the attachment's reply is out, as a stack
    // process that wrote its status file and ends; true when it did.
    bool ExitAfterFirstAttachWhenAsked() {
        if (!m_state.TakeExitAfterAttach()) return false;
        m_state.Log("exit after the first attach");
        m_state.AnnounceFailure();
        return true;
    }

    // Fails the process, its status file written, before the attachment is
    // answered; true when it did.
    bool ExitBeforeAnsweringWhenAsked() {
        const tSimSettings& settings = m_state.Settings();
        // Both settings are needed: a code without the unanswered flag lets the attachment go on
        // to its handler.
        if (!settings.exitAfterFirstAttachCode || !settings.exitAfterFirstAttachUnanswered) return false;
        kelerr::Status status;
        status.SetCode(*settings.exitAfterFirstAttachCode);
        status.SetJson(settings.exitAfterFirstAttachJson.c_str());
        ipstack::WriteStatusFile(m_state.IpcName(), status);
        m_state.Log("exit before answering the first attach");
        m_state.AnnounceFailure();
        return true;
    }

    tSimState& m_state;
    std::unique_ptr<tSimConnection> m_connection;
    std::map<std::string, std::shared_ptr<apache::thrift::TProcessor>> m_processors;
};

}  // namespace

// Meant for one connection each: a processor shared by two would mix up their clients and blocks.
std::shared_ptr<apache::thrift::TProcessor> MakeConnectionProcessor(tSimState& state) {
    return std::make_shared<tSimConnectionProcessor>(state);
}

}  // namespace kelsim::stackp
