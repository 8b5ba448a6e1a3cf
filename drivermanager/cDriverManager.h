#pragma once
// The driver manager's process-wide state and its API object (version 5).
//
// Lock order: API mutex, then driver-manager mutex, then registry mutex; a
// configuration's mutex is taken under the API mutex only.
#include <cstdint>
#include <map>
#include <memory>

#include "drivermanager/cDmConfig.h"
#include "drivermanager/cHwSystemIF.h"
#include "drivermanager/cHwmRegistry.h"
#include "drivermanager/cSessionHandleTable.h"
#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/kelapal/protons/tMutex.h"
#include "kelvrndm.h"

namespace nVORNDM120 {

class cDriverManager;

class cDm2Api final : public iDm2ApiIF {
public:
    explicit cDm2Api(cDriverManager& manager);
    ~cDm2Api() override;
    cDm2Api(const cDm2Api&) = delete;
    cDm2Api& operator=(const cDm2Api&) = delete;

    uint32_t GetVersion() const override { return kDmApiVersion; }
    uint32_t GetConstant() const override { return kDmConstant; }

    void RegisterConfig(const iDmConfig* descriptor, int32_t* configIndex, cEnsStatus* status) override;
    // Runs whatever the caller's status holds (a clean-up path).
    void RemoveConfig(int32_t configIndex, cEnsStatus* status) override;
    void GetPlugInInterface(int32_t configIndex, iEnsIF** plugIn, cEnsStatus* status) override;
    // Runs whatever the caller's status holds (a clean-up path).
    void ReleasePlugInInterface(iEnsIF* plugIn, cEnsStatus* status) override;
    void OpenHwSystem(uint32_t unused, iHwSystemEnsIF3** system, cEnsStatus* status) override;
    void CloseHwSystem(iHwSystemEnsIF3* system, cEnsStatus* status) override;

private:
    // Merges the API and driver-manager statuses; false when that is an error.
    bool CheckStatuses(cEnsStatus* status) const;
    cDmConfig* FindConfig(int32_t configIndex) const;
    // Drops one load of the configuration's plug-in (configuration mutex held).
    static void UnloadPlugIn(cDmConfig& config, cEnsStatus* status);

    cDriverManager& m_manager;
    cEnsStatus m_apiStatus;
    nKELAPAL000::tStatus m_mutexStatus;
    nKELAPAL000::tMutex m_apiMutex;
};

class cDriverManager {
public:
    static constexpr int32_t kConfigSlotCount = 3;

    cDriverManager();
    ~cDriverManager();
    cDriverManager(const cDriverManager&) = delete;
    cDriverManager& operator=(const cDriverManager&) = delete;

    cDm2Api& GetApi() { return m_api; }
    cSessionHandleTable& GetTable() { return *m_table; }
    cHwmRegistry& GetRegistry() { return m_registry; }

private:
    friend class cDm2Api;

    cEnsStatus m_status;
    nKELAPAL000::tStatus m_mutexStatus;
    nKELAPAL000::tMutex m_mutex;
    cHwmRegistry m_registry;
    std::unique_ptr<cSessionHandleTable> m_table;
    std::unique_ptr<cDmConfig> m_configs[kConfigSlotCount];
    // Open hardware-system objects by address (under the API mutex).
    std::map<const iHwSystemEnsIF3*, std::shared_ptr<cHwSystemIF>> m_hwSystems;
    cDm2Api m_api;
};

// The one driver manager of the process, made on first use.
cDriverManager& TheDriverManager();

}  // namespace nVORNDM120
