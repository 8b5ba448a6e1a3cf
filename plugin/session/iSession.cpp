/*
 * Provides the fallback answers for four session operations: each only reports
 * kelvornErrNotSupported and leaves its other arguments untouched. A session class that offers
 * such an operation has to define it itself.
 */
#include "plugin/session/iSession.h"

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornStatus.h"
#include "plugin/hwaccess/PlugInStatus.h"

namespace kelvrnpi {
namespace {
// Reported together with __LINE__, so the pair shows which fallback answered.
constexpr uint32_t kFileIdSession = 1;
}

void iSessionIF::ReadFrameSpare(void*, uint32_t, uint32_t, uint32_t*, cEnsStatus* status, double) {
    status->SetError(kEntryComponent, kFileIdSession, __LINE__, kelvornErrNotSupported);
}

void iSessionIF::WriteFrameSpare(const void*, uint32_t, cEnsStatus* status, double) {
    status->SetError(kEntryComponent, kFileIdSession, __LINE__, kelvornErrNotSupported);
}

void iSessionInternal::StartScope(uint32_t, cEnsStatus* status) {
    status->SetError(kEntryComponent, kFileIdSession, __LINE__, kelvornErrNotSupported);
}

void iSessionInternal::StopScope(uint32_t, cEnsStatus* status) {
    status->SetError(kEntryComponent, kFileIdSession, __LINE__, kelvornErrNotSupported);
}

}  // namespace kelvrnpi
