// A plug-in for the driver-manager tests: one static interface object laid
// out as the driver manager expects (version word at byte 8, a pointer at
// byte 16, the configuration-index word at byte 24). TEST_ENTRY_POINTS is 2
// (acquire and release), 1 (acquire only) or 0 (none).
#include <cstddef>

#include "kelvrndm.h"
#include "tests/drivermanager/modules/TestModuleControl.h"

namespace {

dmtest::tPlugInControl g_control;

class cTestPlugInIF final : public nVORNDM120::iEnsIF {
public:
    uint32_t GetVersion() const override { return g_control.answerVersion; }
    uint32_t GetConstant() const override { return TEST_MODULE_ID; }

    uint32_t version = 1;
    void* sessionInterface = nullptr;
    uint32_t configIndex = 0;
};

cTestPlugInIF g_plugIn;

}  // namespace

extern "C" __attribute__((visibility("default"))) dmtest::tPlugInControl* kelTestModuleControl() {
    return &g_control;
}

#if TEST_ENTRY_POINTS >= 1
extern "C" __attribute__((visibility("default"))) void KELVORN_EnsAcquirePlugInInterface(
    uint32_t version, uint32_t descriptorSize, const void* descriptor, void** out, cEnsStatus* status) {
    if (status->IsFatal()) return;
    ++g_control.acquires;
    g_control.lastVersion = version;
    g_control.lastDescriptorSize = descriptorSize;
    g_control.services = descriptor != nullptr ? *static_cast<void* const*>(descriptor) : nullptr;
    *out = static_cast<nVORNDM120::iEnsIF*>(&g_plugIn);
}
#endif

#if TEST_ENTRY_POINTS >= 2
extern "C" __attribute__((visibility("default"))) void KELVORN_EnsReleasePlugInInterface(void*, cEnsStatus*) {
    ++g_control.releases;
}
#endif
