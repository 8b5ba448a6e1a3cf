#pragma once
// The plug-in's one interface object, handed to the driver manager by the
// acquire entry point. Its first members are read by other modules: the
// version word at byte 8, the session facade at byte 16 and the driver
// manager's configuration index at byte 24.
#include <cstdint>
#include <memory>

#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/kelapal/protons/tMutex.h"
#include "kelEnsIF.h"
#include "plugin/dbhelper/VornDbInterface.h"
#include "plugin/entry/cPlugInSessionIF.h"

namespace kelvrnpi {

class iPlugInIF : public iEnsIF {};

class cPlugInIF final : public iPlugInIF {
public:
    static constexpr uint32_t kVersion = 1;

    cPlugInIF();
    ~cPlugInIF() override;
    cPlugInIF(const cPlugInIF&) = delete;
    cPlugInIF& operator=(const cPlugInIF&) = delete;

    uint32_t GetVersion() const override { return m_version; }
    uint32_t GetConstant() const override;

    // Builds a new facade from the driver manager's services found in the
    // descriptor (its first word); replaces a present one.
    void Init(const void* descriptor, cEnsStatus* status);
    void Release(cEnsStatus* status);

    cPlugInSessionIF* GetSessionInterface() const { return m_sessionInterface; }

private:
    uint32_t m_version = kVersion;
    cPlugInSessionIF* m_sessionInterface = nullptr;
    uint32_t m_configIndex = 0;
    cEnsStatus m_constructionStatus;
    nKELAPAL000::tStatus m_mutexStatus;
    std::unique_ptr<nKELAPAL000::tMutex> m_mutex;
    bool m_mutexReady = false;
    std::shared_ptr<keldynlibgen::VornDbInterface> m_db;
};

// The process-wide plug-in object.
cPlugInIF& GetPlugIn();

}  // namespace kelvrnpi
