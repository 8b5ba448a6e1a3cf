#pragma once
// Loads the expert plug-in by path and drives its life cycle as the
// framework does: create, ask for each interface, Initialize; at the end
// Finalize and release every interface. Every step is reported as one JSON
// line on the output stream.
#include <ostream>
#include <string>

#include "sysconfig/framework/wzSysInterfaces.h"

namespace kelsimsysconfig {

class cPluginHost {
public:
    explicit cPluginHost(std::ostream& out) : out_(out) {}
    ~cPluginHost();
    cPluginHost(const cPluginHost&) = delete;
    cPluginHost& operator=(const cPluginHost&) = delete;

    // Loads the plug-in and creates the expert: the entry's HRESULT, or
    // E_FAIL when the library or its entry cannot be found.
    HRESULT Create(const std::string& pluginPath);
    // Asks for the three secondary interfaces; the first failure, or S_OK.
    HRESULT QueryInterfaces();
    HRESULT Initialize();
    // Finalize (when initialised), then releases the secondary interfaces
    // and the primary one. Returns whether the last release gave 0.
    bool Close();

    IwzSysExpert2* Expert() const { return expert_; }
    IwzSysExpertPlugPlay* PlugPlay() const { return plugPlay_; }
    IwzSysExpertDiagnostic* Diagnostic() const { return diagnostic_; }
    IwzSysExpertFirmware* Firmware() const { return firmware_; }

    // One JSON line {"call":name,"hr":"0x........"<extra>}.
    void ReportCall(const char* name, HRESULT result, const std::string& extra = "");

private:
    template <class Itf>
    HRESULT Ask(const IID& iid, const char* name, Itf*& out);

    std::ostream& out_;
    void* library_ = nullptr;
    IwzSysExpert2* expert_ = nullptr;
    IwzSysExpertPlugPlay* plugPlay_ = nullptr;
    IwzSysExpertDiagnostic* diagnostic_ = nullptr;
    IwzSysExpertFirmware* firmware_ = nullptr;
    bool initialized_ = false;
};

}  // namespace kelsimsysconfig
