#pragma once
// The expert object the framework talks to: the primary interface and the
// plug-and-play, diagnostic and firmware interfaces over one system model.
#include <memory>

#include "sysconfig/com/KelComObject.h"
#include "sysconfig/model/cVornSystem.h"

namespace kelvornsae {

// {0D8C6419-CD77-43AA-BA73-A738A40D58D0}
inline constexpr GUID kExpertClassId = {
    0x0D8C6419, 0xCD77, 0x43AA, {0xBA, 0x73, 0xA7, 0x38, 0xA4, 0x0D, 0x58, 0xD0}};
inline constexpr wchar_t kExpertName[] = L"KEL-VORN";
inline constexpr char kExpertVersion[] = "23.8";
inline constexpr wchar_t kExpertShortName[] = L"vorn";

class CwzSysVorn : public IwzSysExpert2,
                   public IwzSysExpertPlugPlay,
                   public IwzSysExpertDiagnostic,
                   public IwzSysExpertFirmware,
                   public CKELComObjectRootEx<CKELComMultiThreadModelNoCS> {
public:
    using Object = CKELComObject<CwzSysVorn>;

    // Creates an expert object with one reference and stores its primary
    // interface in *out (null on failure).
    static HRESULT Create(void** out) noexcept;

    // IwzSysExpertInfo
    HRESULT GetExpertClassId(GUID* out) override;
    HRESULT GetExpertName(wchar_t** out) override;
    HRESULT GetExpertVersion(wchar_t** out) override;
    HRESULT GetExpertShortName(wchar_t** out) override;
    // IwzSysExpert
    HRESULT Initialize() override;
    HRESULT Finalize() override;
    HRESULT SearchForItemsAndProperties(IwzSysSearchSink* sink) override;
    HRESULT SearchForItemNames(IwzSysEnumStringList** out) override;
    HRESULT GetPropertiesOfItem(const wchar_t* item, IwzSysPropertyBag4** out) override;
    HRESULT PopulateOrRefreshProperties(const wchar_t* item, uint32_t count, const uint32_t* tags,
                                        void* ignored, IwzSysPropertyBag4** out) override;
    HRESULT Reserved13() override;
    // IwzSysExpert2
    HRESULT RenameAlias(const wchar_t* item, const wchar_t* newName, uint32_t flags, int32_t* conflict,
                        wchar_t** conflictingItem) override;
    HRESULT ValidatePropertyChanges(const wchar_t* item, IwzSysPropertyBag4* bag,
                                    IwzSysEnumPropertyTag** accepted) override;
    HRESULT PersistPropertyChanges(const wchar_t* item, IwzSysPropertyBag4* bag, void* context) override;
    // IwzSysExpertPlugPlay
    HRESULT RegisterNotificationCallback(IwzSysPlugPlayCallback* callback) override;
    // IwzSysExpertDiagnostic
    HRESULT PerformDeviceReset(const wchar_t* item, uint32_t options) override;
    HRESULT DiagnosticSelfTest(const wchar_t* item, uint32_t options, wchar_t** message) override;
    HRESULT Reserved5() override;
    // IwzSysExpertFirmware
    HRESULT BeginFirmwareChange(const wchar_t* item, void* ignored1, void* ignored2, wchar_t** out) override;
    HRESULT UpdateFirmwareImageAsync(const wchar_t* item, const wchar_t* name) override;
    HRESULT UpdateFirmwareVersionAsync(const wchar_t* item, const wchar_t* name) override;
    HRESULT Reserved6() override;
    HRESULT CheckFirmwareStatus(const wchar_t* item, int32_t* state, int32_t* second) override;

    HRESULT LookUpInterface(void* base, const IID& iid, void** out);

    cVornSystem& System() { return *system_; }

protected:
    // Opens the configuration session (binding the bus API) and builds the model.
    CwzSysVorn();
    // Shuts the model down; from inside a notification callback its thread
    // outlives this object and the model goes when that thread has ended.
    ~CwzSysVorn();

private:
    HRESULT StartFirmwareUpdate(const char* slot, uint32_t line, const wchar_t* item, const wchar_t* name,
                                bool image);

    std::shared_ptr<cVornSystem> system_;
};

}  // namespace kelvornsae
