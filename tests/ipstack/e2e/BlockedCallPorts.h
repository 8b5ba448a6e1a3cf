#pragma once
// What the blocked-call program and its test agree on: the Linux peer and
// its ports, and the stack's own ports.
#include <cstdint>

namespace blockedcall {

inline constexpr char kPeer[] = "192.0.2.1";
// A listener whose accept queue is full: a connect to it waits.
inline constexpr uint16_t kFullQueuePort = 7101;
// A server that accepts and then neither sends nor reads.
inline constexpr uint16_t kQuietPort = 7102;
// The stack's listener and its UDP socket.
inline constexpr uint16_t kListenPort = 7103;
inline constexpr uint16_t kUdpPort = 7104;

}  // namespace blockedcall
