#include "plugin/streamsessions/cFrmRxStreamSession.h"

#include "plugin/session/SessionSeams.h"

namespace kelvrnpi {
namespace {

iSession* MakeInputStreamSession(uint32_t protocol, uint32_t interfaceNumber, std::shared_ptr<iDevPortEnsIF> devicePort,
                                 std::shared_ptr<keldynlibgen::VornDbInterface> db, cEnsStatus* status) {
    return new cFrmRxStreamSession(protocol, interfaceNumber, std::move(devicePort), std::move(db), status);
}

const tSessionClassRegistration g_registration(kModeFrameInStream, &MakeInputStreamSession);

}  // namespace

cFrmRxStreamSession::~cFrmRxStreamSession() = default;

void cFrmRxStreamSession::ReadFrame(void* buffer, uint32_t size, uint32_t* bytes, cEnsStatus* status, double timeout) {
    StreamRead(buffer, size, 0xFFFFFFFFu, bytes, status, timeout);
}

void cFrmRxStreamSession::hdnReadFrame(void* buffer, uint32_t size, uint32_t frames, uint32_t* bytes,
                                       cEnsStatus* status, double timeout) {
    StreamRead(buffer, size, frames, bytes, status, timeout);
}

}  // namespace kelvrnpi
