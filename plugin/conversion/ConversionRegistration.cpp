// Registers the conversion session class (mode 12) with the factory.
#include "plugin/conversion/cConversionSession.h"
#include "plugin/session/SessionSeams.h"
#include "plugin/session/tSessionCreate.h"

namespace kelvrnpi {
namespace {

const tSessionClassRegistration kConversion(kModeConversion, &MakeSessionOf<cConversionSession>);

}  // namespace
}  // namespace kelvrnpi
