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

// These constants exist for their constructors, which run during static initialization. Nothing
// here refers to them afterwards, so the object file must be linked into the plugin for the modes
// to be registered.
const tSessionClassRegistration kSignalInSinglePoint(kModeSignalInSinglePoint,
                                                     &MakeSessionOf<cSigRxSinglePointSession>);
const tSessionClassRegistration kSignalInWaveform(kModeSignalInWaveform, &MakeSessionOf<cSigRxWaveformSession>);
// Only the address of the MakeSessionOf instance is passed, so no session is built here.
// Instantiating it needs the complete class, hence the session headers.
const tSessionClassRegistration kSignalInXY(kModeSignalInXY, &MakeSessionOf<cSigRxXYSession>);
const tSessionClassRegistration kSignalOutSinglePoint(kModeSignalOutSinglePoint,
                                                      &MakeSessionOf<cSigTxSinglePointSession>);
const tSessionClassRegistration kSignalOutWaveform(kModeSignalOutWaveform, &MakeSessionOf<cSigTxWaveformSession>);
const tSessionClassRegistration kSignalOutXY(kModeSignalOutXY, &MakeSessionOf<cSigTxXYSession>);

}  // namespace
}  // namespace kelvrnpi
