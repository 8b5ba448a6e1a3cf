#pragma once
// The last transfer failure of a driver object, kept until it is read.
#include <cstdint>
#include <mutex>

#include "plugin/j1939/J1939Mutex.h"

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
    c1939CommState();
    virtual ~c1939CommState() = default;

    // Stores the failure unless one is held already.
    void Record(int32_t status, uint32_t pgn, uint8_t source, uint8_t destination, uint8_t txSide, uint8_t rxSide);
    // Hands out the held failure and clears it.
    int32_t Take(tCommStateRecord* detail);
    int32_t GetStatus();

private:
    cRecursiveMutex m_mutex;
    int32_t m_status = 0;
    tCommStateRecord m_detail;
};

}  // namespace qvJ1939
