#pragma once
// A registered plug-in configuration: the descriptor's fields, the loader of
// the plug-in module with its load count, and the plug-in's services object.
#include <cstdint>
#include <memory>

#include "drivermanager/cDm2PlugIn.h"
#include "drivermanager/cModLoader.h"
#include "foundation/kelapal/protons/tMutex.h"
#include "kelvrndm.h"

namespace nVORNDM120 {

class cDmConfig final : public iDmConfig {
public:
    // Copies module id, flag and folder (at most 255 characters and a NUL)
    // from the descriptor. A mutex that cannot be made leaves an error in
    // GetStatus.
    cDmConfig(const iDmConfig& descriptor, cSessionHandleTable& table, cHwmRegistry& registry);
    // Destroys the loader without closing the plug-in library.
    ~cDmConfig() override;
    cDmConfig(const cDmConfig&) = delete;
    cDmConfig& operator=(const cDmConfig&) = delete;

    // Overwrites module id, flag and folder with the descriptor's.
    void CopyFrom(const iDmConfig& descriptor);

    const cEnsStatus& GetStatus() const { return m_status; }
    nKELAPAL000::tMutex& GetMutex() { return m_mutex; }
    cModLoader& GetLoader() { return m_loader; }
    int32_t& PlugInLoadCount() { return m_plugInLoadCount; }
    cDm2PlugIn* GetPlugInServices() { return m_services.get(); }

private:
    cEnsStatus m_status;
    nKELAPAL000::tStatus m_mutexStatus;
    nKELAPAL000::tMutex m_mutex;
    cModLoader m_loader;
    int32_t m_plugInLoadCount = 0;
    std::unique_ptr<cDm2PlugIn> m_services;
};

}  // namespace nVORNDM120
