#pragma once
// Wire format of the J1939 transport frames and the fields of a frame record
// as the stack reads and writes them.
#include <array>
#include <cstdint>
#include <cstring>

#include "plugin/frames/tRawFrame.h"

namespace qvJ1939 {

using kelvrnpi::kExtendedIdFlag;
using kelvrnpi::kRawFrameHeaderSize;
using kelvrnpi::kRawFrameMinSize;

// Transport identifiers as the engine writes them: priority 7, bit 29 set.
inline constexpr uint32_t kTpCmBase = 0x3CEC0000u;
inline constexpr uint32_t kTpDtBase = 0x3CEB0000u;
// Identifier bits 16-25 of the parameter groups the dispatcher recognises.
inline constexpr uint32_t kPfTpCm = 0xEC;
inline constexpr uint32_t kPfTpDt = 0xEB;
inline constexpr uint32_t kPfAddressClaimed = 0xEE;
inline constexpr uint32_t kPfRequest = 0xEA;
// Control bytes of TP.CM.
enum tControl : uint8_t {
    kCtrlRts = 16,
    kCtrlCts = 17,
    kCtrlEoma = 19,
    kCtrlBam = 32,
    kCtrlAbort = 255,
};
// Abort reasons the engine sends.
enum tAbortReason : uint8_t {
    kAbortInSession = 1,
    kAbortNoResources = 2,
    kAbortTimeout = 3,
    kAbortRetransmits = 5,
};
// Positive dispatcher results that are not errors.
inline constexpr int32_t kStatusHoldReceived = 100;
inline constexpr int32_t kStatusCtsWithoutConnection = 101;

// The PDU format byte of a PGN.
inline constexpr uint32_t PgnFormat(uint32_t pgn) { return (pgn >> 8) & 0xFFu; }
// The PGN as carried in transport frames: low byte cleared for PDU1 PGNs.
inline constexpr uint32_t PgnField(uint32_t pgn) {
    return PgnFormat(pgn) < 240 ? (pgn & 0x3FF00u) : (pgn & 0x3FFFFu);
}
// Identifier fields.
inline constexpr uint8_t IdSource(uint32_t id) { return static_cast<uint8_t>(id & 0xFFu); }
inline constexpr uint8_t IdSpecific(uint32_t id) { return static_cast<uint8_t>((id >> 8) & 0xFFu); }
inline constexpr uint8_t IdFormat(uint32_t id) { return static_cast<uint8_t>((id >> 16) & 0xFFu); }

// A size fits a count of packets: 1-1785 bytes, 7(n-1)+1 ... 7n.
bool SizeFitsPackets(uint32_t size, uint32_t packets);

// Header access of a frame record (unaligned).
inline uint32_t RecordId(const uint8_t* record) {
    uint32_t id;
    std::memcpy(&id, record + kelvrnpi::kRawOffIdentifier, sizeof id);
    return id;
}
inline void SetRecordId(uint8_t* record, uint32_t id) {
    std::memcpy(record + kelvrnpi::kRawOffIdentifier, &id, sizeof id);
}
inline uint64_t RecordTimestamp(const uint8_t* record) {
    uint64_t stamp;
    std::memcpy(&stamp, record + kelvrnpi::kRawOffTimestamp, sizeof stamp);
    return stamp;
}
inline void SetRecordTimestamp(uint8_t* record, uint64_t stamp) {
    std::memcpy(record + kelvrnpi::kRawOffTimestamp, &stamp, sizeof stamp);
}
inline uint32_t RecordPayloadLength(const uint8_t* record) { return kelvrnpi::GetRawPayloadLength(record); }
inline uint32_t RecordSize(const uint8_t* record) { return kelvrnpi::RawFrameSize(RecordPayloadLength(record)); }
inline const uint8_t* RecordPayload(const uint8_t* record) { return record + kRawFrameHeaderSize; }
inline uint8_t* RecordPayload(uint8_t* record) { return record + kRawFrameHeaderSize; }

// One classic frame of 8 payload bytes as a 24-byte record: time stamp 0,
// type 0, flags 0.
using tClassicRecord = std::array<uint8_t, kRawFrameMinSize>;
tClassicRecord MakeClassicRecord(uint32_t id, const uint8_t (&payload)[8]);

// The fields of a received transport frame.
struct tTpFrame {
    uint8_t Sa;
    uint8_t Da;
    uint16_t Key;  // Da << 8 | Sa
    const uint8_t* Payload;
    uint32_t Pgn;     // bytes 5-7
    uint16_t Size;    // bytes 1-2
    bool FullLength;  // 8 payload bytes
};
tTpFrame ParseTpFrame(const uint8_t* record);

// Transport frames as 24-byte records, from `source` to `destination`.
tClassicRecord MakeRequestToSend(uint8_t source, uint8_t destination, uint16_t size, uint8_t packets,
                                 uint8_t perCts, uint32_t pgn);
tClassicRecord MakeClearToSend(uint8_t source, uint8_t destination, uint8_t allowed, uint8_t next, uint32_t pgn);
tClassicRecord MakeEndOfMessageAck(uint8_t source, uint8_t destination, uint16_t size, uint8_t packets,
                                   uint32_t pgn);
tClassicRecord MakeBroadcastAnnounce(uint8_t source, uint16_t size, uint8_t packets, uint32_t pgn);
tClassicRecord MakeAbort(uint8_t source, uint8_t destination, uint8_t reason, uint32_t pgn);
tClassicRecord MakeDataPacket(uint8_t source, uint8_t destination, uint8_t sequence, const uint8_t* bytes,
                              uint32_t count);

}  // namespace qvJ1939
