#pragma once
// Shared steps of the queued and single-point frame sessions: the frame
// objects of the session and the session properties NumPend and NumUnused.
#include <cstdint>
#include <memory>

#include "plugin/session/cSession.h"

namespace kelvrnpi {

class cMessage;

// Reads on a session whose frames are not running.
inline constexpr int32_t kErrFramesNotRunning = kelvornErrNotRunning;

// The frame object behind a session item; null when the item is of another kind.
cMessage* AsMessage(const std::shared_ptr<iSessionMessage>& item);

// Size of NumPend and NumUnused; false for other ids.
bool GetFrameSessionPropertySize(uint32_t id, uint32_t* size);

// Answers NumPend and NumUnused with the given counts (size at least 4);
// false for other ids.
bool AnswerFrameSessionCounts(uint32_t id, uint32_t size, void* value, uint32_t pending, uint32_t unused,
                              cEnsStatus* status);

bool IsFrameSessionCountProperty(uint32_t id);

}  // namespace kelvrnpi
