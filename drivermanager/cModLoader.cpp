/*
 * Opens a module from the module table or from a given path, looks up its acquire and release
 * entry points and passes object requests through to them. The id-based Init turns the id into a
 * path with BuildModulePath and hands it to the path-based Init, which opens the library or counts
 * one more load. Load count, handle and entry points are set and cleared together, so a positive
 * count means that both entry points are usable. An error recorded by Init governs Unload,
 * AcquireInterface and ReleaseInterface until a later Init clears it.
 */
#include "drivermanager/cModLoader.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "drivermanager/DmStatus.h"
#include "drivermanager/ModuleTable.h"
#include "foundation/keldynlib/keldynlib.h"
#include "foundation/traceclient/EnsTrace.h"
#include "kelvornStatus.h"

namespace nVORNDM120 {

namespace {

// Longest module path the loader builds.
constexpr size_t kModulePathSize = 4096;

}  // namespace

cModLoaderBase::~cModLoaderBase() = default;

void cModLoaderBase::BuildModulePath(int32_t moduleId, const char* folder, char* buffer, size_t bufferSize,
                                     cEnsStatus* status) {
    if (status->IsFatal()) return;
    if (!IsValidModuleId(moduleId) || buffer == nullptr || bufferSize == 0) {
        DmInternalError(status, kFileModLoader, __LINE__);
        return;
    }
    // No separator is added between the two parts, so a non-empty folder has to end with its own
    // slash.
    const char* name = g_ModuleTable[moduleId];
    const size_t folderLength = folder != nullptr ? std::strlen(folder) : 0;
    const size_t nameLength = std::strlen(name);
    // The 1 is for the NUL: a 5-byte folder and a 10-byte name need 16 bytes, so a 16-byte buffer
    // passes and a 15-byte one is refused before anything is written.
    if (folderLength + nameLength + 1 > bufferSize) {
        DmInternalError(status, kFileModLoader, __LINE__);
        return;
    }
    // The test keeps a null folder away from memcpy, which requires valid pointers even for 0
    // bytes.
    if (folderLength != 0) std::memcpy(buffer, folder, folderLength);
    std::memcpy(buffer + folderLength, name, nameLength + 1);
}

void cModLoaderBase::Init(const char* path, const char* acquireName, const char* releaseName, cEnsStatus* status) {
    if (status->IsFatal()) return;
    tEnsTraceClientRecord trace;
    EnsTraceBegin(trace, kDmComponent, kFileModLoader, __LINE__, "Init");
    cEnsTraceEndGuard traceEnd(trace);
    EnsTraceAddParamText(trace, path, "path %s ");
    EnsTraceAddParamText(trace, acquireName, "acquire %s ");
    EnsTraceAddParamText(trace, releaseName, "release %s ");

    // Each attempt starts without the previous one's error. A call whose status was already fatal
    // has returned above and leaves the recorded outcome alone.
    m_loaderStatus.Clear();
    if (path == nullptr || path[0] == '\0') {
        DmError(status, kFileModLoader, __LINE__, kelvornErrModuleNotLoadable);
    } else if (m_loadCount != 0) {
        // Path and entry names are not compared with those of the open library; a loader stays
        // with its first module until it is closed.
        ++m_loadCount;
    } else if (acquireName == nullptr || releaseName == nullptr) {
        DmInternalError(status, kFileModLoader, __LINE__);
    } else {
        const std::string acquireSymbol = std::string(kEntryPrefix) + acquireName;
        const std::string releaseSymbol = std::string(kEntryPrefix) + releaseName;
        // RTLD_NOW makes unresolved symbols fail here and not at a later call into the module.
        void* handle = keldynlib_open(path, RTLD_NOW | RTLD_GLOBAL);
        if (handle == nullptr) {
            DmError(status, kFileModLoader, __LINE__, kelvornErrModuleNotLoadable);
        } else {
            auto release = reinterpret_cast<tEnsReleaseInterfaceFn>(dlsym(handle, releaseSymbol.c_str()));
            auto acquire = release != nullptr
                               ? reinterpret_cast<tEnsAcquireInterfaceFn>(dlsym(handle, acquireSymbol.c_str()))
                               : nullptr;
            if (release == nullptr || acquire == nullptr) {
                DmInternalError(status, kFileModLoader, __LINE__);
                dlclose(handle);
            } else {
                // Members are set only after both symbols were found, so a failure above leaves
                // the loader closed with count 0.
                m_handle = handle;
                m_opened = true;
                m_release = release;
                m_acquire = acquire;
                m_loadCount = 1;
            }
        }
    }
    // Keeps a copy of the error, because later calls come with a status of their own.
    if (status->IsFatal()) m_loaderStatus.Merge(*status);
    EnsTraceAddParamUnsigned(trace, status->GetInfo(), "status %x ");
    EnsTraceSetStatus(trace, status->GetInfo());
}

// The entry points point into the library's code, so they are cleared along with the handle. With
// nothing open this only resets the fields, which lets Unload call it at count 0.
void cModLoaderBase::CloseLibrary() {
    if (m_opened && m_handle != nullptr) dlclose(m_handle);
    m_handle = nullptr;
    m_opened = false;
    m_acquire = nullptr;
    m_release = nullptr;
}

bool cModLoaderBase::Unload(cEnsStatus* status, bool force) {
    // After a failed first Init nothing is open and the count is 0, so the answer is true.
    if (m_loaderStatus.IsFatal()) {
        if (status != nullptr) status->Merge(m_loaderStatus);
        return m_loadCount == 0;
    }
    if (m_loadCount > 0) {
        --m_loadCount;
        // With two loads, a plain call leaves 1 and returns here; a forced call goes on, drops the
        // remaining load and closes.
        if (m_loadCount > 0 && !force) return false;
    }
    m_loadCount = 0;
    CloseLibrary();
    return true;
}

void cModLoaderBase::AcquireInterface(uint32_t versionOrType, uint32_t descriptorSize, const void* descriptor,
                                      void** out, cEnsStatus* status) {
    // Cleared ahead of the status check, so the caller finds null even when the call is skipped
    // for an earlier error.
    if (out != nullptr) *out = nullptr;
    if (status->IsFatal()) return;
    if (out == nullptr) {
        DmInternalError(status, kFileModLoader, __LINE__);
        return;
    }
    status->Merge(m_loaderStatus);
    if (status->IsFatal()) return;
    if (m_loadCount == 0 || m_acquire == nullptr) {
        DmError(status, kFileModLoader, __LINE__, kelvornErrModuleNotLoadable);
        return;
    }
    m_acquire(versionOrType, descriptorSize, descriptor, out, status);
}

void cModLoaderBase::ReleaseInterface(void* object, cEnsStatus* status) {
    if (!m_loaderStatus.IsFatal() && m_loadCount > 0 && m_release != nullptr) {
        // A fresh status lets the object be released even when the caller's status already holds
        // an error or is null.
        cEnsStatus releaseStatus;
        m_release(object, &releaseStatus);
        if (status != nullptr) status->Merge(releaseStatus);
    } else if (status != nullptr) {
        status->Merge(m_loaderStatus);
    }
}

void cModLoader::Init(int32_t moduleId, const char* folder, const char* acquireName, const char* releaseName,
                      cEnsStatus* status) {
    if (status->IsFatal()) return;
    tEnsTraceClientRecord trace;
    EnsTraceBegin(trace, kDmComponent, kFileModLoader, __LINE__, "Init");
    cEnsTraceEndGuard traceEnd(trace);
    EnsTraceAddParamSigned(trace, moduleId, "moduleId %d ");

    char path[kModulePathSize];
    BuildModulePath(moduleId, folder, path, sizeof path, status);
    if (status->IsNonFatal()) {
        EnsTraceAddParamText(trace, path, "path %s ");
        m_moduleId = moduleId;
        cModLoaderBase::Init(path, acquireName, releaseName, status);
        status->Merge(GetLoaderStatus());
        // The id was stored before the open; it is taken back when no load is held, so a failed
        // first Init leaves -1.
        if (GetLoadCount() == 0) m_moduleId = -1;
    }
    EnsTraceAddParamUnsigned(trace, status->GetInfo(), "status %x ");
    EnsTraceSetStatus(trace, status->GetInfo());
}

bool cModLoader::Unload(cEnsStatus* status, bool force) {
    const bool closed = cModLoaderBase::Unload(status, force);
    if (closed) m_moduleId = -1;
    return closed;
}

}  // namespace nVORNDM120
