/*
 * Registers the output stream class for its mode during static initialization and hands each write
 * to the base's StreamWrite, which checks, queues and starts.
 */
#include "plugin/streamsessions/cFrmTxStreamSession.h"

#include "plugin/session/SessionSeams.h"

namespace kelvrnpi {
namespace {

const tSessionClassRegistration g_txStreamRegistration(kModeFrameOutStream, &MakeSessionOf<cFrmTxStreamSession>);

}  // namespace

cFrmTxStreamSession::~cFrmTxStreamSession() = default;

void cFrmTxStreamSession::WriteFrame(const void* buffer, uint32_t size, cEnsStatus* status, double timeout) {
    StreamWrite(buffer, size, status, timeout);
}

}  // namespace kelvrnpi
