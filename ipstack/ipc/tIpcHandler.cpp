/*
 * Ties a connection to a client record in the server and gives that tie back when the client
 * detaches, hangs up or the connection ends. AttachClient checks the peer, stores the record
 * number in m_clientRecord, which the "ip" handler reads through a pointer, and counts the
 * attachment in a shared tAttachment. DetachClient, the hang-up callback and the destructor all
 * take from that one object under its mutex, so they may overlap without detaching anything twice.
 * Requests through the filled processor must end before this object does, because the handlers
 * point into it.
 */
#include "ipstack/ipc/tIpcHandler.h"

#include <exception>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "foundation/host/ProcessStart.h"
#include "ipstack/idl/IpStack.h"
#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/idl/SomeIP.h"
#include "ipstack/ipc/RethrowAsIpcException.h"
#include "ipstack/ipc/tIpcHandlerSomeIp.h"
#include "ipstack/ipc/tIpcServer.h"
#include "ipstack/shared/utilities.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

std::string MakeBlockName() {
    boost::uuids::random_generator generator;
    return boost::uuids::to_string(generator());
}

// Call it inside a try block whose catch translates the exception, as the methods below do.
[[noreturn]] void ThrowHandlerStatus(int32_t code, const kelerr::SourceLocation& location) {
    kelerr::Status status;
    status.SetCodeWithLocation(code, location);
    throw kelerr::Exception(std::move(status));
}

}  // namespace

// A new kind starts at count 0. Add(7, true) twice and then Add(7, false) leaves counts 2 and 1,
// with (7, false) as the latest.
void tIpcHandler::tAttachment::Add(int64_t record, bool nonRoot) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_latest = {record, nonRoot};
    ++m_held[m_latest];
}

void tIpcHandler::tAttachment::TakeBackLatest(tIpcServer& server) {
    tKind taken{};
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_held.find(m_latest);
        // Nothing is held here when the hang-up callback has already taken everything back;
        // m_latest then names a kind that is no longer in the map.
        if (found == m_held.end()) return;
        taken = found->first;
        if (--found->second == 0) {
            m_held.erase(found);
            // The highest remaining pair stands in: by record number, then true above false.
            if (!m_held.empty()) m_latest = m_held.rbegin()->first;
        }
    }
    // Called after the mutex is released, so the server never runs under it. The count is already
    // lowered, so a failed detach is not tried again.
    server.DetachClient(taken.first, taken.second);
}

void tIpcHandler::tAttachment::TakeBackAll(tIpcServer& server) {
    std::map<tKind, uint64_t> held;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The swap empties the map in one step: of two overlapping callers, the second finds
        // nothing to detach.
        held.swap(m_held);
    }
    // Each one is taken back even when an earlier one fails.
    std::exception_ptr failure;
    for (const auto& [kind, count] : held) {
        for (uint64_t i = 0; i < count; ++i) {
            try {
                server.DetachClient(kind.first, kind.second);
            } catch (...) {
                if (!failure) failure = std::current_exception();
            }
        }
    }
    if (failure) std::rethrow_exception(failure);
}

tIpcHandler::tIpcHandler(tIpcServer& server, apache::thrift::TMultiplexedProcessor& processor,
                         const tPeerCredentials& peer, int descriptor, std::function<void(bool)> markAttached)
    : m_server(&server),
      m_peer(peer),
      m_markAttached(std::move(markAttached)),
      m_block(MakeBlockName(), kSharedMemorySize, peer) {
    // The record number is still 0 here. Passing its address lets a later AttachClient take effect
    // in the handler without registering it again.
    m_ipStack = server.MakeIpStackHandler(tIpcConnection{&m_clientRecord, &m_block, m_peer});
    m_someIp = std::make_shared<tIpcHandlerSomeIp>(server, &m_clientRecord, m_peer);
    if (m_ipStack) {
        processor.registerProcessor(nKELVRNIPSTACK_LIB_23_8::kIpStackServiceName,
                                    std::make_shared<thrift::IpStackProcessor>(m_ipStack));
    }
    processor.registerProcessor(nKELVRNIPSTACK_LIB_23_8::kSomeIpServiceName,
                                std::make_shared<thrift::SomeIPProcessor>(m_someIp));
    // A request waiting in the stack does not read the connection: a client
    // gone meanwhile is noticed here. Its attachment goes, so that the
    // record of a client whose connections are all gone closes its
    // sockets, which ends the calls waiting on them.
    m_hangUpWatch = server.WatchHangUp(descriptor, [&server, attachment = m_attachment] {
        try {
            attachment->TakeBackAll(server);
        } catch (...) {
            // The connection's end tries no more.
        }
    });
}

tIpcHandler::~tIpcHandler() {
    // The watch goes first, then whatever attachments it has not already taken back.
    m_server->ForgetHangUp(m_hangUpWatch);
    try {
        m_attachment->TakeBackAll(*m_server);
    } catch (...) {
        // The connection ends either way.
    }
    m_someIp.reset();
    m_ipStack.reset();
}

void tIpcHandler::RequireMayActFor(int64_t clientPid) const {
    if (!m_peer.MayActFor(clientPid)) {
        ThrowHandlerStatus(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
    }
}

uint64_t tIpcHandler::StartOfClient(int64_t clientPid) const {
    if (clientPid == static_cast<int64_t>(m_peer.pid)) return m_peer.start;
    // Checked before the cast: 4294967301 would otherwise become process 5.
    if (clientPid < 1 || clientPid > INT32_MAX) return 0;
    return kelhost::HolderStart(static_cast<uint32_t>(clientPid));
}

void tIpcHandler::RequireOwnProcessRuns() const {
    if (m_peer.IsPrivileged()) return;
    // The process that connected has ended: another may have its id now.
    const bool runs = m_peer.start != 0 && m_peer.start != kelhost::kStartUnread &&
                      kelhost::ProcessStart(static_cast<uint32_t>(m_peer.pid)) == m_peer.start;
    if (!runs) ThrowHandlerStatus(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
}

void tIpcHandler::AttachClient(thrift::AttachClientOutput& result, int64_t clientPid, bool isRootClient) {
    try {
        RequireMayActFor(clientPid);
        RequireOwnProcessRuns();
    } catch (...) {
        KELVRNIPSTACKP_RETHROW_AS_IPC_EXCEPTION();
    }
    // Outside the translation: a failure here is answered as an
    // application exception.
    nKELVRNIPSTACK_LIB_23_8::SetRealtimePriority(false);
    nKELVRNIPSTACK_LIB_23_8::VerifyRealtimePriority(false);
    try {
        const int64_t record = m_server->AttachClient(clientPid, StartOfClient(clientPid), m_peer);
        m_clientRecord = record;
        m_attachment->Add(record, !isRootClient);
        // The reply carries the size as a signed 32-bit number, so a larger block cannot be
        // described to the client.
        if (m_block.GetSize() > static_cast<size_t>(INT32_MAX)) {
            ThrowHandlerStatus(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
        }
        result.__set_sharedMemName(m_block.GetName());
        result.__set_sharedMemSize(static_cast<int32_t>(m_block.GetSize()));
        result.__set_serverPid(nKELVRNIPSTACK_LIB_23_8::GetProcessId());
        // Comes last, so the connection is not marked attached when an earlier step throws.
        if (m_markAttached) m_markAttached(true);
    } catch (...) {
        KELVRNIPSTACKP_RETHROW_AS_IPC_EXCEPTION();
    }
}

void tIpcHandler::DetachClient() {
    try {
        // Cleared before the server is called, so the connection counts as unattached even when
        // the detach fails.
        m_clientRecord = 0;
        if (m_markAttached) m_markAttached(false);
        m_attachment->TakeBackLatest(*m_server);
    } catch (...) {
        KELVRNIPSTACKP_RETHROW_AS_IPC_EXCEPTION();
    }
}

int64_t tIpcHandler::GetNumClientProcesses() {
    try {
        // Who comes and goes is told to attached clients only. A privileged
        // peer may attach for any process: refusing it would keep nothing.
        if (m_clientRecord == 0 && !m_peer.IsPrivileged()) {
            ThrowHandlerStatus(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
        }
        return m_server->GetNumClientProcesses();
    } catch (...) {
        KELVRNIPSTACKP_RETHROW_AS_IPC_EXCEPTION();
    }
}

void tIpcHandler::CloseAllClientResources(int64_t clientPid) {
    try {
        RequireMayActFor(clientPid);
        const int64_t record = m_server->RecordOf(clientPid, StartOfClient(clientPid), m_peer);
        // A process without a usable record has nothing to close, and the request still succeeds.
        if (record != 0) m_server->CloseAllClientResources(record);
    } catch (...) {
        KELVRNIPSTACKP_RETHROW_AS_IPC_EXCEPTION();
    }
}

}  // namespace nKELVRNIPSTACK_23_8
