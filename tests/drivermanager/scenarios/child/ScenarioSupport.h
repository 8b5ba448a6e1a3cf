#pragma once
// Helpers of the scenario program: it runs one scenario per process, with the
// dynamic loader's search path pointing at one folder of test modules, and
// reaches the driver manager through the deliverable's entry points.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornStatus.h"
#include "kelvrndm.h"
#include "tests/drivermanager/modules/TestModuleControl.h"

namespace dmscenario {

using namespace nVORNDM120;

inline std::string VariantDir() {
    const char* dir = std::getenv("KEL_DM_VARIANT_DIR");
    return dir != nullptr ? dir : "";
}

// True when the module file of the current variant is mapped.
inline bool IsMapped(const std::string& fileName) {
    const std::string path = VariantDir() + "/" + fileName;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0) {
            return true;
        }
    }
    return false;
}

// The control block of a loaded test module (null when it is not loaded).
template <typename tControl>
tControl* Control(const char* fileName) {
    void* handle = dlopen(fileName, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return nullptr;
    auto get = reinterpret_cast<tControl* (*)()>(dlsym(handle, dmtest::kControlSymbol));
    dlclose(handle);
    return get != nullptr ? get() : nullptr;
}
inline dmtest::tHwmControl* Hwm(const char* fileName) { return Control<dmtest::tHwmControl>(fileName); }
inline dmtest::tPlugInControl* PlugIn(const char* fileName) { return Control<dmtest::tPlugInControl>(fileName); }

inline constexpr const char kCanLin[] = "libkelvrnhm.so.1";
inline constexpr const char kFlexRay[] = "libkelvrnhm_flexray.so.1";
inline constexpr const char kAe[] = "libkelvrnhm_ae.so.1";
inline constexpr const char kPlugInFile[] = "libkelvrnpi.so.1";

// The deliverable, opened once by path (a copy named by KEL_DM_LIBRARY).
struct tDmLibrary {
    tEnsAcquireInterfaceFn acquire = nullptr;
    tEnsReleaseInterfaceFn release = nullptr;
};

inline const tDmLibrary& DmLibrary() {
    static const tDmLibrary library = [] {
        tDmLibrary lib;
        const char* path = std::getenv("KEL_DM_LIBRARY");
        void* handle = dlopen(path != nullptr ? path : KELVRNDM_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
        if (handle != nullptr) {
            lib.acquire = reinterpret_cast<tEnsAcquireInterfaceFn>(dlsym(handle, "KELVORN_EnsAcquireDmInterface"));
            lib.release = reinterpret_cast<tEnsReleaseInterfaceFn>(dlsym(handle, "KELVORN_EnsReleaseDmInterface"));
        }
        return lib;
    }();
    return library;
}

inline iDm2ApiIF* AcquireDm() {
    const tDmLibrary& lib = DmLibrary();
    if (lib.acquire == nullptr) return nullptr;
    void* object = nullptr;
    cEnsStatus status;
    lib.acquire(kDmApiVersion, 0, nullptr, &object, &status);
    return status.IsEmpty() ? static_cast<iDm2ApiIF*>(object) : nullptr;
}

inline iDmConfig MakeConfig(uint32_t moduleId, uint32_t flag, const char* folder) {
    iDmConfig config;
    config.moduleId = moduleId;
    config.configurationFlag = flag;
    std::strncpy(config.folder, folder, sizeof config.folder - 1);
    return config;
}

inline int32_t Register(iDm2ApiIF* dm, uint32_t moduleId, uint32_t flag, const char* folder, cEnsStatus* status) {
    const iDmConfig config = MakeConfig(moduleId, flag, folder);
    int32_t index = -2;
    dm->RegisterConfig(&config, &index, status);
    return index;
}

// The plug-in services object a plug-in was handed when it was acquired.
inline iDm2PlugInIF* ServicesOf(const char* plugInFile) {
    dmtest::tPlugInControl* control = PlugIn(plugInFile);
    return control != nullptr ? static_cast<iDm2PlugInIF*>(control->services) : nullptr;
}

inline uint32_t ConfigIndexWord(const iEnsIF* plugIn) {
    uint32_t word = 0;
    std::memcpy(&word, reinterpret_cast<const char*>(plugIn) + kPlugInConfigIndexOffset, sizeof word);
    return word;
}

// A session without a port, as a conversion session registers itself.
class cPortlessSession final : public iDmSessionIF {
public:
    void Abort(cEnsStatus*) override {}
    uint32_t GetLockKind() override { return 2; }
};

// A session bound to a device port.
class cPortSession final : public iDmSessionIF {
public:
    void Abort(cEnsStatus*) override {}
    uint32_t GetLockKind() override { return 0; }
};

}  // namespace dmscenario
