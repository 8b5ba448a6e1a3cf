/*
 * Registers the input stream class for its mode during static initialization and forwards both
 * read calls to the base's StreamRead, which starts the session on demand.
 */
#include "plugin/streamsessions/cFrmRxStreamSession.h"

#include "plugin/session/SessionSeams.h"

namespace kelvrnpi {
namespace {

const tSessionClassRegistration g_rxStreamRegistration(kModeFrameInStream, &MakeSessionOf<cFrmRxStreamSession>);

}  // namespace

cFrmRxStreamSession::~cFrmRxStreamSession() = default;

void cFrmRxStreamSession::ReadFrame(void* buffer, uint32_t size, uint32_t* bytes, cEnsStatus* status, double timeout) {
    // This value means no frame limit, so buffer size and timeout bound the read.
    StreamRead(buffer, size, 0xFFFFFFFFu, bytes, status, timeout);
}

void cFrmRxStreamSession::hdnReadFrame(void* buffer, uint32_t size, uint32_t frames, uint32_t* bytes,
                                       cEnsStatus* status, double timeout) {
    StreamRead(buffer, size, frames, bytes, status, timeout);
}

}  // namespace kelvrnpi
