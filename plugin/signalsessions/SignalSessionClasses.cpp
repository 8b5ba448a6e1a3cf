// Registers the signal session classes of modes 0-5 with the factory.
#include <memory>

#include "plugin/session/SessionSeams.h"
#include "plugin/session/tSessionCreate.h"
#include "plugin/signalsessions/cSigRxWaveformSession.h"
#include "plugin/signalsessions/cSigSinglePointSessions.h"
#include "plugin/signalsessions/cSigTxWaveformSession.h"
#include "plugin/signalsessions/cSigXYSessions.h"

namespace kelvrnpi {
namespace {

template <class tSessionClass>
iSession* MakeSignalSession(uint32_t protocol, uint32_t interfaceNumber, std::shared_ptr<iDevPortEnsIF> devicePort,
                            std::shared_ptr<keldynlibgen::VornDbInterface> db, cEnsStatus* status) {
    return new tSessionClass(protocol, interfaceNumber, std::move(devicePort), std::move(db), status);
}

const tSessionClassRegistration kSignalInSinglePoint(kModeSignalInSinglePoint,
                                                     &MakeSignalSession<cSigRxSinglePointSession>);
const tSessionClassRegistration kSignalInWaveform(kModeSignalInWaveform, &MakeSignalSession<cSigRxWaveformSession>);
const tSessionClassRegistration kSignalInXY(kModeSignalInXY, &MakeSignalSession<cSigRxXYSession>);
const tSessionClassRegistration kSignalOutSinglePoint(kModeSignalOutSinglePoint,
                                                      &MakeSignalSession<cSigTxSinglePointSession>);
const tSessionClassRegistration kSignalOutWaveform(kModeSignalOutWaveform, &MakeSignalSession<cSigTxWaveformSession>);
const tSessionClassRegistration kSignalOutXY(kModeSignalOutXY, &MakeSignalSession<cSigTxXYSession>);

}  // namespace
}  // namespace kelvrnpi
