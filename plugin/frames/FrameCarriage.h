#pragma once
// Which raw frames the outputs of a port can put on its bus: frame types of
// the port's protocol, identifiers its bus carries, payloads it takes. Every
// frame output (stream, queued, single point) refuses a write holding any
// other frame before anything of it is written.
#include <cstdint>

namespace kelvrnpi {

// Buses, numbered as the session protocols.
inline constexpr uint32_t kCarriageCan = 1;
inline constexpr uint32_t kCarriageFlexRay = 2;
inline constexpr uint32_t kCarriageLin = 3;

struct tPortCarriage {
    uint32_t protocol = kCarriageCan;
    bool canFd = false;  // a CAN port configured for CAN FD
    bool j1939 = false;  // J1939 sessions: the J1939 transport judges lengths
};

// 0 when the port can carry the record, else the status refusing it:
// kelvornErrPayloadLength for a type of another bus (CAN: 0x00, 0x01, 0xC0,
// and 0x10, 0x18 on a CAN FD port; LIN: 0x40; FlexRay: 0x20) or a payload
// longer than the port carries (CAN 8 or a CAN FD length, LIN 8, FlexRay
// 254); kelvornErrBadArgument for an identifier the bus cannot carry (CAN:
// above 0x7FF without the extended bit, above 29 bits; LIN above 63;
// FlexRay slot 0 or above 2047).
int32_t CheckFrameCarried(const tPortCarriage& port, const uint8_t* record);

// The refusal of the first record of a buffer the port cannot carry, 0 when
// there is none. A damaged buffer ends the check: the write refuses it.
int32_t CheckFramesCarried(const tPortCarriage& port, const uint8_t* buffer, uint32_t size);

}  // namespace kelvrnpi
