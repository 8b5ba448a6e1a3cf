#pragma once
// Frames a scripted peer sends, and the bus identifiers of the transport
// frames between the stack under test (0x21) and its peer (0x42).
#include <array>
#include <cstdint>
#include <vector>

#include "support/TestBus.h"

namespace j1939test {

inline constexpr uint8_t kUs = 0x21;
inline constexpr uint8_t kPeer = 0x42;
inline constexpr uint32_t kPgn = 0xEF00;
// Identifier of the message our output sends to the peer (priority 6).
inline constexpr uint32_t kToPeerId = 0x18EF0000u | kPeer << 8 | kUs;
inline constexpr uint32_t kCmToPeer = 0x1CEC0000u | kPeer << 8 | kUs;
inline constexpr uint32_t kCmFromPeer = 0x1CEC0000u | kUs << 8 | kPeer;
inline constexpr uint32_t kDtToPeer = 0x1CEB0000u | kPeer << 8 | kUs;
inline constexpr uint32_t kDtFromPeer = 0x1CEB0000u | kUs << 8 | kPeer;

inline std::array<uint8_t, 8> Cm(uint8_t control, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint32_t pgn = kPgn) {
    return {control, b1, b2, b3, b4, static_cast<uint8_t>(pgn), static_cast<uint8_t>(pgn >> 8),
            static_cast<uint8_t>(pgn >> 16)};
}
inline tBusFrame PeerRts(uint16_t size, uint8_t packets, uint32_t pgn = kPgn) {
    return Frame29(kCmFromPeer, Cm(16, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), packets, 0xFF, pgn));
}
inline tBusFrame PeerCts(uint8_t allowed, uint8_t next, uint32_t pgn = kPgn) {
    return Frame29(kCmFromPeer, Cm(17, allowed, next, 0xFF, 0xFF, pgn));
}
inline tBusFrame PeerEoma(uint16_t size, uint8_t packets) {
    return Frame29(kCmFromPeer, Cm(19, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), packets, 0xFF));
}
inline tBusFrame PeerAbort(uint8_t reason, uint32_t pgn = kPgn) {
    return Frame29(kCmFromPeer, Cm(255, reason, 0xFF, 0xFF, 0xFF, pgn));
}
// Packet `sequence` of `message` from the peer (the tail padded with 0xFF).
inline tBusFrame PeerPacket(const std::vector<uint8_t>& message, uint8_t sequence, uint32_t id29 = kDtFromPeer) {
    std::array<uint8_t, 8> data;
    data.fill(0xFF);
    data[0] = sequence;
    for (size_t i = 0; i < 7; ++i) {
        const size_t at = (sequence - 1u) * 7u + i;
        if (at < message.size()) data[i + 1] = message[at];
    }
    return Frame29(id29, data);
}

}  // namespace j1939test
