#pragma once
// Remote sessions: each owns one RPC binding, shared between the table and
// every call in progress on it; the binding is freed when the last owner
// lets go.
#include <cstdint>
#include <memory>

struct tRpcBinding;

namespace nVORNRAPIC100 {

class tAutoRpcSession {
public:
    // Takes the binding over.
    explicit tAutoRpcSession(tRpcBinding* binding) : m_binding(binding) {}
    ~tAutoRpcSession();
    tAutoRpcSession(const tAutoRpcSession&) = delete;
    tAutoRpcSession& operator=(const tAutoRpcSession&) = delete;

    tRpcBinding* Binding() const { return m_binding; }

private:
    tRpcBinding* m_binding;
};

using tSessionOwner = std::shared_ptr<tAutoRpcSession>;

inline constexpr uint32_t kFirstRemoteHandle = 2;

// Inserts the session under the counter's value, advances the counter
// (after 0xFFFFFFFF comes 2; handles in use are skipped) and returns the
// handle.
uint32_t InsertSession(tSessionOwner session);
// The session of a handle, or null.
tSessionOwner FindSession(uint32_t handle);
// Drops the table's reference; unknown handles are ignored.
void RemoveSession(uint32_t handle);

// Test seam: the value the next InsertSession starts from.
void SetNextSessionHandle(uint32_t next);

}  // namespace nVORNRAPIC100
