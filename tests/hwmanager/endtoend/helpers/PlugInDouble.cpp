// A session plug-in for the hardware-manager tests: it only keeps the
// driver manager's services object, which the test reads back to look up
// device ports. Laid out as the driver manager expects (version word at
// byte 8, configuration-index word at byte 24).
#include "kelvrndm.h"

namespace {

class cPlugInDouble final : public nVORNDM120::iEnsIF {
 public:
  uint32_t GetVersion() const override { return 1; }
  uint32_t GetConstant() const override { return 4; }

  uint32_t version = 1;
  void* sessionInterface = nullptr;
  uint32_t configIndex = 0;
};

cPlugInDouble g_plugIn;
void* g_services = nullptr;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* kelhwmtest_PlugInServices() { return g_services; }

__attribute__((visibility("default"))) void KELVORN_EnsAcquirePlugInInterface(uint32_t, uint32_t,
                                                                              const void* descriptor, void** out,
                                                                              cEnsStatus*) {
  g_services = descriptor != nullptr ? *static_cast<void* const*>(descriptor) : nullptr;
  *out = static_cast<nVORNDM120::iEnsIF*>(&g_plugIn);
}

__attribute__((visibility("default"))) void KELVORN_EnsReleasePlugInInterface(void*, cEnsStatus*) {}

}  // extern "C"
