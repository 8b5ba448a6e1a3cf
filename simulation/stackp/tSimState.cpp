/*
 * Keeps what the stack process's connections share, under one mutex, while the log file has its
 * own. Attach counts a client in and Detach counts it out, closing the sockets recorded by
 * AddSocket when the client goes. The process ends in two steps: m_endRequested makes Attach
 * refuse newcomers, and AnnounceEnd later releases WaitForEnd, which leaves room for a reply in
 * between. CloseSocketsLocked takes no lock and needs its caller to hold m_mutex.
 */
#include "simulation/stackp/tSimState.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <utility>

#include "ipstack/idl/IpcStatus.h"
#include "ipstack/shared/IpStackLocation.h"
#include "ipstack/shared/utilities.h"

namespace kelsim::stackp {

namespace ipstack = nKELVRNIPSTACK_LIB_23_8;

// KELSIM_THROW passes its own file, line and the spelling of the code, so the status names the
// place that refused the call rather than this helper.
void ThrowIpcCode(int32_t code, const char* file, int line, const char* constant) {
    kelerr::Status status;
    status.SetCodeWithLocation(code, kelerr::SourceLocation{file, line, ipstack::kStackProcessComponent, constant});
    throw ipstack::ToIpcException(status);
}

tSimState::tSimState(tSimSettings settings, std::string ipcName)
    : m_settings(std::move(settings)), m_ipcName(std::move(ipcName)) {}

void tSimState::Log(const std::string& line) {
    if (m_settings.logPath.empty()) return;
    std::lock_guard<std::mutex> lock(m_logMutex);
    // Opened anew for each line, so a log that was moved away is created again; a failed open
    // drops the line silently.
    const int file = ::open(m_settings.logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (file == -1) return;
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t written = ::write(file, text.data(), text.size());
    ::close(file);
}

void tSimState::Attach(int64_t pid) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_endRequested || m_refusingAttachments) KELSIM_THROW(kelvrnipstackErrShuttingDown);
    ++m_attachments[pid];
    if (m_settings.exitAfterFirstAttachCode) {
        // The status file is there, and later attachments refused, before
        // this attachment's reply goes out.
        kelerr::Status status;
        status.SetCode(*m_settings.exitAfterFirstAttachCode);
        status.SetJson(m_settings.exitAfterFirstAttachJson.c_str());
        ipstack::WriteStatusFile(m_ipcName, status);
        // Kept apart from m_endRequested: a lingering process turns clients away while IsEnding
        // can still answer false.
        m_refusingAttachments = true;
        m_exitAfterAttachPending = !m_settings.exitAfterFirstAttachLingers;
    }
}

void tSimState::Detach(int64_t pid, bool root) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_attachments.find(pid);
    if (found == m_attachments.end()) return;
    // With two attachments, a plain detach leaves one and the sockets stay open; a root detach
    // drops both at once.
    if (--found->second == 0 || root) {
        CloseSocketsLocked(pid);
        m_attachments.erase(found);
    }
    // Clients may come and go before Initialize without ending the process. An unknown pid has
    // already returned above, so it cannot end it either.
    if (m_attachments.empty() && m_initialized) m_endRequested = true;
}

int64_t tSimState::ClientCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int64_t>(m_attachments.size());
}

void tSimState::CloseClientResources(int64_t pid) {
    std::lock_guard<std::mutex> lock(m_mutex);
    CloseSocketsLocked(pid);
}

// Close may wait for running calls while m_mutex stays held, so a call must not need this mutex
// before its tCall is gone.
void tSimState::CloseSocketsLocked(int64_t pid) {
    auto found = m_sockets.find(pid);
    if (found == m_sockets.end()) return;
    for (int socket : found->second) {
        kelerr::Status ignored;
        m_socketCalls.Close(socket, ignored);
    }
    m_sockets.erase(found);
}

void tSimState::AddSocket(int64_t pid, int socket) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sockets[pid].insert(socket);
}

void tSimState::RemoveSocket(int socket) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the number is known here, so each client's set is searched. A number left behind would
    // be closed at Detach, when the host may have given it to another socket.
    for (auto& [pid, sockets] : m_sockets) sockets.erase(socket);
}

void tSimState::Initialize(const nlohmann::json& configuration) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_script = configuration.contains("kelsim") ? configuration.at("kelsim") : nlohmann::json::object();
    m_initializedAt = std::chrono::steady_clock::now();
    m_initialized = true;
}

bool tSimState::IsInitialized() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_initialized;
}

void tSimState::RequireInitialized() {
    if (!IsInitialized()) KELSIM_THROW(kelvrnipstackErrUnknownStack);
}

nlohmann::json tSimState::Script() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_script;
}

int64_t tSimState::MillisecondsSinceInitialize() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_initializedAt)
        .count();
}

int64_t tSimState::NextPolicyContext() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nextPolicy++;
}

void tSimState::SetTestBuffer(const char* data, size_t size) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_testBuffer.assign(data, size);
}

std::string tSimState::GetTestBuffer() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_testBuffer;
}

void tSimState::AddBlock(const std::string& systemName) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_blocks.push_back(systemName);
}

void tSimState::RemoveBlocks() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string& name : m_blocks) ::shm_unlink(name.c_str());
    m_blocks.clear();
}

bool tSimState::TakeEndRequest() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_endRequested;
}

// Notified under the mutex: the waiter may end the process, and the state
// with it, as soon as it sees the announcement.
void tSimState::AnnounceEnd() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_endRequested = true;
    m_endAnnounced = true;
    m_ended.notify_all();
}

void tSimState::WaitForEnd() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The flag lets an announcement made before the wait count, and sends a spurious wake-up back
    // to sleep.
    m_ended.wait(lock, [&] { return m_endAnnounced; });
}

bool tSimState::IsEnding() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_endRequested;
}

void tSimState::AnnounceFailure() {
    {
        // The flag is set first so that a waiter released by AnnounceEnd finds Failed() true, and
        // the lock is dropped because AnnounceEnd takes the same mutex.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failed = true;
    }
    AnnounceEnd();
}

bool tSimState::TakeExitAfterAttach() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_exitAfterAttachPending, false);
}

bool tSimState::Failed() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failed;
}

}  // namespace kelsim::stackp
