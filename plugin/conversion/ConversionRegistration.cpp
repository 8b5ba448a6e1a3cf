// Registers the conversion session class (mode 12) with the factory.
#include "plugin/conversion/cConversionSession.h"
#include "plugin/session/SessionSeams.h"
#include "plugin/session/tSessionCreate.h"

namespace kelvrnpi {
namespace {

iSession* MakeConversionSession(uint32_t protocol, uint32_t interfaceNumber, std::shared_ptr<iDevPortEnsIF> devicePort,
                                std::shared_ptr<keldynlibgen::VornDbInterface> db, cEnsStatus* status) {
    return new cConversionSession(protocol, interfaceNumber, std::move(devicePort), std::move(db), status);
}

const tSessionClassRegistration kConversion(kModeConversion, &MakeConversionSession);

}  // namespace
}  // namespace kelvrnpi
