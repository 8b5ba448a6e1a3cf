/*
 * Owns the plug-in's library handle and interface pointers, and turns each life-cycle step into a
 * report line. A null expert_ means there is nothing to drive, so the later steps refuse to run
 * and Close does nothing. initialized_ records whether Finalize is owed.
 */
#include "simulation/sysconfighost/PluginHost.h"

#include <dlfcn.h>

#include "simulation/sysconfighost/HostText.h"

namespace kelsimsysconfig {

cPluginHost::~cPluginHost() { Close(); }

// `extra` goes in unescaped, so it must be empty or start with a comma and be valid JSON. The
// flush gets the line out before the next plug-in call, which might crash.
void cPluginHost::ReportCall(const char* name, HRESULT result, const std::string& extra) {
    out_ << "{\"call\":" << Quote(name) << ",\"hr\":" << Quote(Hex(uint32_t(result))) << extra << "}\n";
    out_.flush();
}

HRESULT cPluginHost::Create(const std::string& pluginPath) {
    // The framework keeps the plug-in loaded until the process ends.
    library_ = dlopen(pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
        const char* why = dlerror();
        ReportCall("dlopen", E_FAIL, ",\"error\":" + Quote(why ? why : pluginPath));
        return E_FAIL;
    }
    auto create = reinterpret_cast<tCreateVornSysApiExpert>(dlsym(library_, kCreateVornSysApiExpertName));
    if (!create) {
        ReportCall("dlsym", E_FAIL, ",\"error\":" + Quote(kCreateVornSysApiExpertName));
        return E_FAIL;
    }
    void* object = nullptr;
    const HRESULT result = create(&object);
    expert_ = static_cast<IwzSysExpert2*>(object);
    ReportCall(kCreateVornSysApiExpertName, result, object ? "" : ",\"object\":null");
    if (result < 0 && expert_) {
        // A failing entry must not hand out an object.
        expert_->Release();
        expert_ = nullptr;
    }
    // Success without an object becomes E_POINTER, and other success codes such as S_FALSE are
    // reduced to S_OK.
    return result < 0 ? result : (expert_ ? S_OK : E_POINTER);
}

template <class Itf>
HRESULT cPluginHost::Ask(const IID& iid, const char* name, Itf*& out) {
    // Starts as null, so `out` is null if the plug-in fails without writing to it.
    void* pointer = nullptr;
    const HRESULT result = expert_->QueryInterface(iid, &pointer);
    out = static_cast<Itf*>(pointer);
    ReportCall("QueryInterface", result, ",\"interface\":" + Quote(name));
    return result;
}

HRESULT cPluginHost::QueryInterfaces() {
    if (!expert_) return E_POINTER;
    HRESULT first = S_OK;
    // A braced list is evaluated from left to right, so all three interfaces are requested and
    // reported in this order even when the first one fails.
    const HRESULT results[] = {
        Ask(IID_IwzSysExpertPlugPlay, "IwzSysExpertPlugPlay", plugPlay_),
        Ask(IID_IwzSysExpertDiagnostic, "IwzSysExpertDiagnostic", diagnostic_),
        Ask(IID_IwzSysExpertFirmware, "IwzSysExpertFirmware", firmware_),
    };
    for (HRESULT result : results)
        if (result < 0 && first == S_OK) first = result;
    return first;
}

HRESULT cPluginHost::Initialize() {
    if (!expert_) return E_POINTER;
    const HRESULT result = expert_->Initialize();
    ReportCall("Initialize", result);
    initialized_ = result >= 0;
    return result;
}

bool cPluginHost::Close() {
    if (!expert_) return true;
    // Finalize runs while every interface is still held, and is skipped when Initialize failed or
    // never ran.
    if (initialized_) {
        ReportCall("Finalize", expert_->Finalize());
        initialized_ = false;
    }
    if (plugPlay_) plugPlay_->Release();
    if (diagnostic_) diagnostic_->Release();
    if (firmware_) firmware_->Release();
    plugPlay_ = nullptr;
    diagnostic_ = nullptr;
    firmware_ = nullptr;
    // The primary interface goes last because its returned count is the leak check: anything above
    // 0 means a reference is still held.
    const uint32_t count = expert_->Release();
    expert_ = nullptr;
    out_ << "{\"call\":\"Release\",\"count\":" << count << "}\n";
    out_.flush();
    return count == 0;
}

}  // namespace kelsimsysconfig
