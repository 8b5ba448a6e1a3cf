#pragma once
// The API library's link to the driver manager: acquired on the first call
// that needs it, it loads the two session plug-ins, keeps their session
// facades by module id and the hardware-system object, and turns plug-in
// handles into public session references and back.
//
// After a successful start the maps and pointers never change again; the
// started flag is published last, so lookups read them without a lock.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "api/plugin/PlugInSessionIF.h"
#include "foundation/ensStatus/cEnsStatus.h"
#include "foundation/kelapal/protons/tMutex.h"
#include "kelvrndm.h"

namespace nVORNAPI120 {

// Module ids of the two session plug-ins.
inline constexpr int32_t kModuleSessionPlugIn = nVORNDM120::kModulePlugIn;    // 4
inline constexpr int32_t kModuleEthernetPlugIn = nVORNDM120::kModulePlugInAe; // 7
// Where the module id sits in a session reference.
inline constexpr unsigned kSessionRefModuleShift = 20;
inline constexpr uint32_t kSessionRefModuleMask = 0xF00000u;
// Folder kind of the product's firmware folder.
inline constexpr int kFirmwareFolderKind = 4;

class cDmInterface {
public:
    // One loaded plug-in. While armed, dropping the last reference gives
    // the plug-in back to the driver manager.
    class cDm2PluginIfLoader {
    public:
        cDm2PluginIfLoader(int32_t moduleId, nVORNDM120::iDm2ApiIF* api);
        ~cDm2PluginIfLoader();
        cDm2PluginIfLoader(const cDm2PluginIfLoader&) = delete;
        cDm2PluginIfLoader& operator=(const cDm2PluginIfLoader&) = delete;

        // RegisterConfig, GetPlugInInterface and the facade check.
        void Load(uint32_t configurationFlag, const char* folder, ::cEnsStatus& status);
        void Disarm() { m_armed = false; }

        int32_t GetModuleId() const { return m_moduleId; }
        iPlugInSessionIF* GetSessionInterface() const { return m_sessionInterface; }

    private:
        int32_t m_moduleId;
        int32_t m_configIndex = -1;
        nVORNDM120::iDm2ApiIF* m_api;
        iPlugInIF* m_plugIn = nullptr;
        iPlugInSessionIF* m_sessionInterface = nullptr;
        bool m_armed = true;
    };

    // The plug-ins by module id and the hardware-system object.
    struct tPlugInHolder {
        nVORNDM120::iHwSystemEnsIF3* hwSystem = nullptr;
        std::map<int32_t, std::shared_ptr<cDm2PluginIfLoader>> plugIns;
    };

    // The process's one instance.
    static cDmInterface& Instance();

    cDmInterface();
    ~cDmInterface();
    cDmInterface(const cDmInterface&) = delete;
    cDmInterface& operator=(const cDmInterface&) = delete;

    // Acquires the driver manager and loads the plug-ins on the first call;
    // a failure stays for the rest of the process.
    void EnsureDriverManager(::cEnsStatus& status);

    static uint32_t MakeSessionRef(uint32_t handle, uint32_t protocol, ::cEnsStatus& status);
    static uint32_t SplitSessionRef(uint32_t reference, int32_t* moduleId, ::cEnsStatus& status);

    // Finds the plug-in facade of a session reference; `expectedModule` 0
    // accepts either plug-in.
    bool LookupSessionOfKind(uint32_t reference, uint32_t* handle, int32_t expectedModule,
                             iPlugInSessionIF** sessionInterface, ::cEnsStatus& status);
    bool LookupSession(uint32_t reference, uint32_t* handle, iPlugInSessionIF** sessionInterface,
                       ::cEnsStatus& status) {
        return LookupSessionOfKind(reference, handle, 0, sessionInterface, status);
    }

    bool GetSystemInterface(nVORNDM120::iHwSystemEnsIF3** system, ::cEnsStatus& status);
    iPlugInSessionIF* FindPlugInSessionIF(int32_t moduleId, ::cEnsStatus& status);
    // Module of a protocol (0-3 the session plug-in, 6 the Ethernet plug-in);
    // false when the protocol has none.
    bool ModuleOfProtocol(uint32_t protocol, int32_t* moduleId) const;
    // The smallest protocol key of the protocol map.
    uint32_t SmallestProtocol() const { return m_protocolMap.begin()->first; }

    // The product's firmware folder, resolved once; "" after a failure (which
    // is then kept in the singleton's status).
    const std::string& GetFirmwareFolder();

    static void LoadPlugIns(tPlugInHolder& holder, nVORNDM120::iDm2ApiIF* api, const char* folder,
                            ::cEnsStatus& status);

    bool IsStarted() const { return m_started.load(std::memory_order_acquire); }

private:
    // The singleton's stored status, read under the mutex.
    ::cEnsStatus StoredStatus();

    std::atomic<bool> m_started{false};
    ::cEnsStatus m_status;
    nVORNDM120::iDm2ApiIF* m_api = nullptr;
    std::string m_firmwareFolder;
    nKELAPAL000::tStatus m_mutexStatus;
    nKELAPAL000::tMutex m_mutex;
    std::map<uint32_t, int32_t> m_protocolMap;
    tPlugInHolder m_holder;
    // Session facades by module id (0-15), filled with the plug-in map.
    std::array<iPlugInSessionIF*, 16> m_facades{};
};

}  // namespace nVORNAPI120
