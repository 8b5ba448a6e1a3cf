#include "plugin/entry/cErrorSession.h"

#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvrnpi {
namespace {
constexpr uint32_t kComponentErrorSession = 9;
constexpr uint32_t kFileIdErrorSession = 4;
}  // namespace

void cErrorSession::Report(cEnsStatus* status) const {
    // Recorded with the error flag whatever the code's sign.
    status->SetError(kComponentErrorSession, kFileIdErrorSession, __LINE__, m_errorCode);
}

void cErrorSession::Internal(cEnsStatus* status, uint32_t line) { status->SetInternalError(kComponentErrorSession, kFileIdErrorSession, line); }

}  // namespace kelvrnpi
