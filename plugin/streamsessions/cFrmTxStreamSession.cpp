#include "plugin/streamsessions/cFrmTxStreamSession.h"

#include "plugin/session/SessionSeams.h"

namespace kelvrnpi {
namespace {

iSession* MakeOutputStreamSession(uint32_t protocol, uint32_t interfaceNumber,
                                  std::shared_ptr<iDevPortEnsIF> devicePort,
                                  std::shared_ptr<keldynlibgen::VornDbInterface> db, cEnsStatus* status) {
    return new cFrmTxStreamSession(protocol, interfaceNumber, std::move(devicePort), std::move(db), status);
}

const tSessionClassRegistration g_registration(kModeFrameOutStream, &MakeOutputStreamSession);

}  // namespace

cFrmTxStreamSession::~cFrmTxStreamSession() = default;

void cFrmTxStreamSession::WriteFrame(const void* buffer, uint32_t size, cEnsStatus* status, double timeout) {
    StreamWrite(buffer, size, status, timeout);
}

}  // namespace kelvrnpi
