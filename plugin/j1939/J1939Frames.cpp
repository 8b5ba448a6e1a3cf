/*
 * Builds and decodes the J1939 transport protocol frames as classic CAN records with 8-byte
 * payloads. Each connection management builder fills in its control byte and fixed fields, lets
 * PutSize and PutPgn write the multi-byte ones, and hands the payload to MakeClassicRecord. Unused
 * bytes are 0xFF. Multi-byte fields travel low byte first, and ParseTpFrame reads them back in the
 * same order.
 */
#include "plugin/j1939/J1939Frames.h"

#include "plugin/j1939/J1939Ids.h"

namespace qvJ1939 {

namespace {

// Destination goes in bits 8 to 15 and source in bits 0 to 7, so destination 0x21 and source 0x05
// add 0x2105 to the base.
uint32_t CmId(uint8_t source, uint8_t destination) {
    return kTpCmBase | static_cast<uint32_t>(destination) << 8 | source;
}

void PutPgn(uint8_t (&payload)[8], uint32_t pgn) {
    const uint32_t field = PgnField(pgn);
    payload[5] = static_cast<uint8_t>(field);
    payload[6] = static_cast<uint8_t>(field >> 8);
    payload[7] = static_cast<uint8_t>(field >> 16);
}

// Sizes carry 11 bits.
void PutSize(uint8_t (&payload)[8], uint16_t size) {
    // Size 1785 is 0x6F9 and is sent as 0xF9, 0x06.
    payload[1] = static_cast<uint8_t>(size);
    payload[2] = static_cast<uint8_t>((size >> 8) & 7u);
}

}  // namespace

tTpFrame ParseTpFrame(const uint8_t* record) {
    const uint32_t id = RecordId(record);
    const uint8_t* payload = RecordPayload(record);
    // The combined 16-bit value tells apart sessions by their address pair in one direction; the
    // reply direction swaps the bytes. The last value tells whether the frame had the full 8 bytes
    // that the fields decoded here assume.
    return {IdSource(id),
            IdSpecific(id),
            static_cast<uint16_t>(IdSpecific(id) << 8 | IdSource(id)),
            payload,
            static_cast<uint32_t>(payload[5] | payload[6] << 8 | payload[7] << 16),
            static_cast<uint16_t>(payload[1] | payload[2] << 8),
            RecordPayloadLength(record) == 8};
}

bool SizeFitsPackets(uint32_t size, uint32_t packets) {
    // Zero packets must be refused first, as packets - 1 would wrap around below.
    if (packets == 0 || size == 0 || size > kMaxMessageSize) return false;
    // The count must be the smallest that holds the size: at 7 bytes a packet, 15 bytes need 3
    // packets, and 2 or 4 are refused.
    return size > kBytesPerPacket * (packets - 1) && size <= kBytesPerPacket * packets;
}

tClassicRecord MakeClassicRecord(uint32_t id, const uint8_t (&payload)[8]) {
    tClassicRecord record{};
    SetRecordId(record.data(), id);
    record[kelvrnpi::kRawOffLength] = 8;
    std::memcpy(record.data() + kRawFrameHeaderSize, payload, 8);
    return record;
}

tClassicRecord MakeRequestToSend(uint8_t source, uint8_t destination, uint16_t size, uint8_t packets,
                                 uint8_t perCts, uint32_t pgn) {
    uint8_t payload[8] = {kCtrlRts, 0, 0, packets, perCts, 0, 0, 0};
    PutSize(payload, size);
    PutPgn(payload, pgn);
    return MakeClassicRecord(CmId(source, destination), payload);
}

tClassicRecord MakeClearToSend(uint8_t source, uint8_t destination, uint8_t allowed, uint8_t next, uint32_t pgn) {
    uint8_t payload[8] = {kCtrlCts, allowed, next, 0xFF, 0xFF, 0, 0, 0};
    PutPgn(payload, pgn);
    return MakeClassicRecord(CmId(source, destination), payload);
}

tClassicRecord MakeEndOfMessageAck(uint8_t source, uint8_t destination, uint16_t size, uint8_t packets,
                                   uint32_t pgn) {
    uint8_t payload[8] = {kCtrlEoma, 0, 0, packets, 0xFF, 0, 0, 0};
    PutSize(payload, size);
    PutPgn(payload, pgn);
    return MakeClassicRecord(CmId(source, destination), payload);
}

tClassicRecord MakeBroadcastAnnounce(uint8_t source, uint16_t size, uint8_t packets, uint32_t pgn) {
    // The fifth byte is filler because a broadcast has no receiver to grant packets.
    uint8_t payload[8] = {kCtrlBam, 0, 0, packets, 0xFF, 0, 0, 0};
    PutSize(payload, size);
    PutPgn(payload, pgn);
    return MakeClassicRecord(CmId(source, kGlobalAddress), payload);
}

tClassicRecord MakeAbort(uint8_t source, uint8_t destination, uint8_t reason, uint32_t pgn) {
    uint8_t payload[8] = {kCtrlAbort, reason, 0xFF, 0xFF, 0xFF, 0, 0, 0};
    PutPgn(payload, pgn);
    return MakeClassicRecord(CmId(source, destination), payload);
}

tClassicRecord MakeDataPacket(uint8_t source, uint8_t destination, uint8_t sequence, const uint8_t* bytes,
                              uint32_t count) {
    // A short last packet keeps its 0xFF padding: with count 3, bytes 4 to 7 stay 0xFF. Counts
    // above 7 are cut to what fits behind the sequence number.
    uint8_t payload[8] = {sequence, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::memcpy(payload + 1, bytes, count < 7 ? count : 7);
    return MakeClassicRecord(kTpDtBase | static_cast<uint32_t>(destination) << 8 | source, payload);
}

}  // namespace qvJ1939
