#pragma once
// The transfer failures of a driver object, kept until they are read.
#include <cstdint>

#include "kelvornStatus.h"
#include "plugin/j1939/HeldStatuses.h"

namespace qvJ1939 {

// The 16-byte detail of the communication-state property, little-endian.
struct tCommStateRecord {
    uint32_t Pgn = 0;
    uint8_t SourceAddress = 0;
    uint8_t DestinationAddress = 0;
    uint8_t TxSide = 0;
    uint8_t RxSide = 0;
    uint8_t Reserved[8] = {};
};
static_assert(sizeof(tCommStateRecord) == 16);

class c1939CommState {
public:
    c1939CommState() = default;
    virtual ~c1939CommState() = default;

    // Keeps the failure after those held before.
    void Record(int32_t status, uint32_t pgn, uint8_t source, uint8_t destination, uint8_t txSide, uint8_t rxSide);
    // Hands out the oldest failure held and drops it (0 and an empty
    // detail when none is held).
    int32_t Take(tCommStateRecord* detail);

private:
    struct tFailure {
        int32_t Status;
        tCommStateRecord Detail;
    };
    cHeldStatuses<tFailure> m_failures{tFailure{kelvornErrQueueOverflow, tCommStateRecord{}}};
};

}  // namespace qvJ1939
