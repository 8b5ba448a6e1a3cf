#pragma once
// Reference-counted holder of one opened module and its two entry points.
//
// Init opens the library on the first call and only counts on later ones;
// Unload counts down and closes it at 0 (or at once with force). The loader
// remembers the outcome of its last Init: after a failed Init, Unload and
// ReleaseInterface report that error and touch nothing. The loader has no
// lock; its owner serialises the calls.
#include <cstddef>
#include <cstdint>

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelEnsIF.h"

namespace nVORNDM120 {

class cModLoaderBase {
public:
    cModLoaderBase() = default;
    // Does not close the library: a loader destroyed while open leaves the
    // module mapped for the rest of the process.
    virtual ~cModLoaderBase();
    cModLoaderBase(const cModLoaderBase&) = delete;
    cModLoaderBase& operator=(const cModLoaderBase&) = delete;

    // Opens `path` (dlopen RTLD_NOW | RTLD_GLOBAL) and resolves
    // "KELVORN_" + releaseName, then "KELVORN_" + acquireName. An empty path
    // or a library that cannot be opened is 0xBFF63014; a missing entry
    // point an internal error (the library is closed again).
    virtual void Init(const char* path, const char* acquireName, const char* releaseName, cEnsStatus* status);
    // Drops one load; closes at count 0 or with force. Answers whether the
    // library is closed afterwards. Runs whatever the caller's status holds.
    virtual bool Unload(cEnsStatus* status, bool force);

    // The folder (when given and not empty) followed directly by the module's
    // file name. A module id outside 1-7, or a path that does not fit
    // `bufferSize` bytes with its NUL, is an internal error.
    static void BuildModulePath(int32_t moduleId, const char* folder, char* buffer, size_t bufferSize,
                                cEnsStatus* status);

    // Clears *out, merges the loader status and calls the acquire entry point
    // when loaded; 0xBFF63014 when not.
    void AcquireInterface(uint32_t versionOrType, uint32_t descriptorSize, const void* descriptor, void** out,
                          cEnsStatus* status);
    // Hands the object to the release entry point when loaded and the loader
    // holds no error; otherwise merges the loader status.
    void ReleaseInterface(void* object, cEnsStatus* status);

    uint32_t GetLoadCount() const { return m_loadCount; }
    bool IsOpen() const { return m_opened; }
    const cEnsStatus& GetLoaderStatus() const { return m_loaderStatus; }

private:
    void CloseLibrary();

    uint32_t m_loadCount = 0;
    bool m_opened = false;
    void* m_handle = nullptr;
    cEnsStatus m_loaderStatus;
    tEnsAcquireInterfaceFn m_acquire = nullptr;
    tEnsReleaseInterfaceFn m_release = nullptr;
};

// A loader that opens a module of the module table by its id.
class cModLoader : public cModLoaderBase {
public:
    using cModLoaderBase::Init;

    // Builds the module's path (no folder: the bare file name, found by the
    // dynamic loader's search path) and opens it.
    void Init(int32_t moduleId, const char* folder, const char* acquireName, const char* releaseName,
              cEnsStatus* status);
    // As the base; a closed library resets the module id to -1.
    bool Unload(cEnsStatus* status, bool force) override;

    int32_t GetModuleId() const { return m_moduleId; }

private:
    int32_t m_moduleId = -1;
};

}  // namespace nVORNDM120
