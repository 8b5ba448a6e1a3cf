#pragma once
// The plug-in services object (version 6): one per registered plug-in
// configuration, handed to the plug-in when it is acquired. Its slots reach
// the session-handle table and the hardware-manager registry; they take no
// driver-manager lock.
#include <cstdint>

#include "kelvrndm.h"

namespace nVORNDM120 {

class cDmConfig;
class cHwmRegistry;
class cSessionHandleTable;

class cDm2PlugIn final : public iDm2PlugInIF {
public:
    cDm2PlugIn(cDmConfig* config, cSessionHandleTable& table, cHwmRegistry& registry);
    ~cDm2PlugIn() override = default;
    cDm2PlugIn(const cDm2PlugIn&) = delete;
    cDm2PlugIn& operator=(const cDm2PlugIn&) = delete;

    uint32_t GetVersion() const override { return kDmPlugInServicesVersion; }
    uint32_t GetConstant() const override { return kDmConstant; }

    bool LookupSession(uint32_t handle, iDmSessionIF** session, cEnsStatus* status, bool lockFlag,
                       uint32_t lockArgument) override;
    bool ReleaseSession(uint32_t handle, cEnsStatus* status, bool lockFlag) override;
    bool RegisterSession(iDevPortEnsIF* lockObject, iDmSessionIF* session, uint32_t* handle,
                         cEnsStatus* status) override;
    bool UnregisterSession(uint32_t handle, iDmSessionIF** session, cEnsStatus* status) override;
    int32_t GetSessionUseCount(uint32_t handle, cEnsStatus* status) override;
    void GetDevicePortInterfaceForConfig(uint32_t protocol, uint32_t portNumber, iDevPortEnsIF** port,
                                         cEnsStatus* status) override;
    void GetDevicePortInterface(uint32_t protocol, uint32_t portNumber, uint32_t configurationFlag,
                                iDevPortEnsIF** port, cEnsStatus* status) override;
    void ReleaseDevicePortInterface(iDevPortEnsIF* port, cEnsStatus* status) override;

private:
    cDmConfig* m_config;
    cSessionHandleTable& m_table;
    cHwmRegistry& m_registry;
};

}  // namespace nVORNDM120
