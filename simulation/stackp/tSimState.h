#pragma once
// What the simulated stack process keeps across its connections: the
// attached client processes with their sockets, the stack's script once
// initialised, the self-test buffer, the blocks it made, the call log and
// the end of the process.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "simulation/stackp/tSimSettings.h"
#include "simulation/stackp/tSimSocketCalls.h"

namespace kelsim::stackp {

// Throws thrift::IpcException with `code` raised by the stack process.
[[noreturn]] void ThrowIpcCode(int32_t code, const char* file, int line, const char* constant);
#define KELSIM_THROW(code) ::kelsim::stackp::ThrowIpcCode((code), __FILE__, __LINE__, #code)

class tSimState {
public:
    tSimState(tSimSettings settings, std::string ipcName);

    const tSimSettings& Settings() const { return m_settings; }
    const std::string& IpcName() const { return m_ipcName; }

    // Appends one line to the call log (when there is one).
    void Log(const std::string& line);

    // Attachments; -13005 once the process is ending.
    void Attach(int64_t pid);
    // Ends one attachment; the process's sockets are closed when it was its
    // last or a root attachment. The last client of an initialised stack
    // ends the process (after the reply has gone out).
    void Detach(int64_t pid, bool root);
    int64_t ClientCount();
    void CloseClientResources(int64_t pid);
    void AddSocket(int64_t pid, int socket);
    void RemoveSocket(int socket);

    // The stack.
    void Initialize(const nlohmann::json& configuration);
    bool IsInitialized();
    // -13009 unless initialised.
    void RequireInitialized();
    // The "kelsim" member of the configuration ({} when absent).
    nlohmann::json Script();
    // Milliseconds since InitializeIpStack.
    int64_t MillisecondsSinceInitialize();
    int64_t NextPolicyContext();

    // The self-test buffer.
    // Replaces the contents, keeping the buffer's room.
    void SetTestBuffer(const char* data, size_t size);
    std::string GetTestBuffer();

    // The calls running on host sockets, which a close waits for.
    tSimSocketCalls& SocketCalls() { return m_socketCalls; }

    // Shared-memory blocks made; removed at exit when still there.
    void AddBlock(const std::string& systemName);
    void RemoveBlocks();

    // The end of the process: requested by the last client or a signal,
    // announced once its reply is out.
    bool TakeEndRequest();
    void AnnounceEnd();
    void WaitForEnd();
    bool IsEnding();
    // The end of a failing process: announced at once, it serves no request
    // after it and ends with exit status 1.
    void AnnounceFailure();
    // True once, after the attachment that is to end the process.
    bool TakeExitAfterAttach();
    bool Failed();

private:
    void CloseSocketsLocked(int64_t pid);

    const tSimSettings m_settings;
    const std::string m_ipcName;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    std::map<int64_t, int> m_attachments;               // pid -> count
    std::map<int64_t, std::set<int>> m_sockets;        // pid -> sockets
    bool m_initialized = false;
    nlohmann::json m_script = nlohmann::json::object();
    std::chrono::steady_clock::time_point m_initializedAt;
    int64_t m_nextPolicy = 1;
    std::string m_testBuffer;
    std::vector<std::string> m_blocks;
    bool m_endRequested = false;
    bool m_endAnnounced = false;
    bool m_failed = false;
    bool m_refusingAttachments = false;
    bool m_exitAfterAttachPending = false;
    std::mutex m_logMutex;
    tSimSocketCalls m_socketCalls;
};

}  // namespace kelsim::stackp
