#pragma once
// The CAN interface record the port's interface object keeps, and the rules
// by which sessions configure, check and update it.
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvrnpi {

inline constexpr uint32_t kInterfaceRecordPropertyId = 0x0AE50004;
inline constexpr int32_t kIsoModeUnset = -1;

struct tCanInterfaceRecord {
    uint64_t baudRate = 0;         // the first one configured
    uint32_t ioMode = 0;
    uint32_t reserved1 = 0;
    uint64_t fdBaudRate = 0;       // the first one configured
    int32_t isoMode = kIsoModeUnset;
    uint32_t reserved2 = 0;
    uint64_t lastSetBaudRate = 0;  // last set through a session property
    uint64_t lastSetFdBaudRate = 0;
};
static_assert(sizeof(tCanInterfaceRecord) == 48);

// The cluster's interface settings as a session brings them.
struct tCanClusterSettings {
    uint64_t baudRate = 0;
    uint32_t ioMode = 0;
    uint64_t fdBaudRate = 0;
    int32_t isoMode = kIsoModeUnset;
};

// True when another session configured the interface already: the record
// was returned whole and the interface is committed or has a baud rate.
bool IsInterfaceConfigured(const tCanInterfaceRecord& record, uint32_t returnedSize, uint32_t interfaceState);

// Checks a session's settings against a configured interface; the first
// conflict records kelvornErrInterfaceConfigConflict. `nameFlag` skips the
// ISO-mode check (in-memory and subordinate database names).
void CheckCanInterfaceSettings(const tCanInterfaceRecord& record, const tCanClusterSettings& settings, bool nameFlag,
                               cEnsStatus& status);

// The record a configuring session writes: the cluster values, with the
// last-set fields kept from what was read.
tCanInterfaceRecord ConfiguredRecord(const tCanInterfaceRecord& read, const tCanClusterSettings& settings);

// What a session property changes in the record.
enum class tCanRecordField { kBaudRate, kFdBaudRate, kIsoMode };
void UpdateCanInterfaceRecord(tCanInterfaceRecord& record, tCanRecordField field, uint64_t value);

// Reports each interface fault once: the fault counter and code live in the
// state record's status word.
class tFaultTranslator {
public:
    // Without a fault output nothing happens (the counter is kept).
    void Translate(uint32_t statusWord, int32_t* fault);
    int32_t LastCounter() const { return m_lastCounter; }

private:
    int32_t m_lastCounter = -1;
};

// Frame entry size and largest payload of a CAN interface by I/O mode.
uint32_t CanFrameEntrySize(uint32_t ioMode);
uint32_t CanMaxPayloadLength(uint32_t ioMode);

}  // namespace kelvrnpi
