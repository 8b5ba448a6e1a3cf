#pragma once
// Status file ids, codes and state ids of the signal sessions.
#include <cstdint>

#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace kelvrnpi {

inline constexpr uint32_t kSignalSessionComponent = 9;
inline constexpr uint32_t kSignalSessionFileId = 92;
inline constexpr uint32_t kSinglePointFileId = 93;
inline constexpr uint32_t kWaveformInFileId = 94;
inline constexpr uint32_t kWaveformOutFileId = 95;
inline constexpr uint32_t kXYFileId = 96;
inline constexpr uint32_t kWaveformQueueFileId = 97;

// Longest sleep of a polling wait, and the 100-ns ticks of a millisecond.
inline constexpr uint32_t kLongestSleepMs = 5;
inline constexpr uint64_t kTicksPerMillisecond = 10000;

// The queue counts a session answers itself.
inline constexpr bool IsQueueCountProperty(uint32_t id) { return id == qvPropSession_NumPend || id == qvPropSession_NumUnused; }

// A trigger in a mode without triggers, or a second trigger on an output frame.
inline constexpr int32_t kErrTriggerNotAllowed = kelvornErrTriggerNotAllowed;
// A byte-array signal in a signal session.
inline constexpr int32_t kErrByteArraySignal = kelvornErrByteArraySignal;
// The mode signal of a listed dynamic signal is missing from an output list.
inline constexpr int32_t kErrModeSignalNotListed = kelvornErrModeSignalNotListed;
// The signal record is incomplete.
inline constexpr int32_t kErrSignalIncomplete = kelvornErrSignalIncomplete;
// Time stamps cannot be written.
inline constexpr int32_t kErrTimestampsNotWritable = kelvornErrTimestampsNotWritable;
// Waveform output needs an interface that drives the bus (LIN master).
inline constexpr int32_t kErrWaveformOutputNotMaster = kelvornErrWaveformOutputNotMaster;
// The session does not run after its automatic start (the public header
// names this value for its J1939 use).
inline constexpr int32_t kErrSessionNotRunning = kelvornErrNotRunning;

// Interface states read as 8-byte 100-ns times.
inline constexpr uint32_t kStateCurrentTime = 0x07130001;
inline constexpr uint32_t kStateCommunicationStart = 0x07130003;
// LIN schedule states after which frame periods change.
inline constexpr uint32_t kStateLinScheduleChange = 0x00130081;
inline constexpr uint32_t kStateLinScheduleNull = 0x00130083;

// Database class codes of a lookup.
inline constexpr uint32_t kClassCodeFrame = 0x00020000;
inline constexpr uint32_t kClassCodeSignal = 0x00030000;
inline constexpr uint32_t kClassCodePdu = 0x00080000;

}  // namespace kelvrnpi
