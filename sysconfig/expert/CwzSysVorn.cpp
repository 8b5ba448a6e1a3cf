/*
 * Implements the expert object that the framework calls through several COM-style interfaces, and
 * passes the work on to one cVornSystem. Calls that do real work run as a lambda inside RunSlot,
 * where pointers are checked and outputs cleared before the system is asked; failures inside
 * travel as exceptions or result codes. Initialize starts the system, and both Finalize and the
 * destructor shut it down. Validating and persisting property changes share one walk over the
 * changed tags of a bag. The firmware calls look up a device and use it while holding the lock on
 * the loaded devices.
 */
#include "sysconfig/expert/CwzSysVorn.h"

#include <cstdlib>
#include <cwchar>
#include <new>

#include "foundation/comruntime/kelBStr.h"
#include "sysconfig/enum/CwzSysEnumerators.h"
#include "sysconfig/binding/BusApiBinding.h"
#include "sysconfig/device/cVornDevice.h"
#include "sysconfig/expert/HResultTranslation.h"
#include "sysconfig/model/PortSettingTags.h"

namespace kelvornsae {

namespace {

// A name getter: a new copy of the text in *out.
template <class Make>
HRESULT CopyName(wchar_t** out, Make&& make) noexcept {
    // This runs outside RunSlot and is noexcept, so it must turn exceptions into results itself. A
    // null string from Detach counts as out of memory.
    if (!out) return E_POINTER;
    *out = nullptr;
    try {
        *out = make().Detach();
        return *out ? S_OK : E_OUTOFMEMORY;
    } catch (...) {
        return HResultOfCurrentException();
    }
}

}  // namespace

CwzSysVorn::CwzSysVorn()
    : system_(std::make_shared<cVornSystem>(std::make_shared<cConfigurationSession>())) {}

// Shutdown may already have run through Finalize, so it has to bear a second call. Standard
// exceptions end here, because one leaving a destructor would terminate the process.
CwzSysVorn::~CwzSysVorn() {
    try {
        system_->Shutdown();
    } catch (const std::exception&) {
    }
}

// The pointer handed out is an IwzSysExpert2 pointer stored as void, so the caller must take it
// back as exactly that type. With several base interfaces, another cast would give a wrong
// address.
HRESULT CwzSysVorn::Create(void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    Object* expert = nullptr;
    try {
        expert = new Object();
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    // The count must start at 0 so that the AddRef below leaves exactly one reference, which
    // belongs to the caller.
    if (expert->m_refCount != 0) std::abort();
    expert->AddRef();
    *out = static_cast<IwzSysExpert2*>(expert);
    return S_OK;
}

HRESULT CwzSysVorn::LookUpInterface(void* base, const IID& iid, void** out) {
    Object* self = static_cast<Object*>(this);
    // The first three ids share this one offset and so lead to the same interface pointer. The
    // other interfaces are separate bases with offsets of their own. The null row ends the table.
    const uintptr_t primary = KelComOffsetOf<IwzSysExpert2>(self);
    const KelComIntMapEntry table[] = {
        {&IID_IwzSysExpert2, primary, KelComEntryOffset()},
        {&IID_IwzSysExpert, primary, KelComEntryOffset()},
        {&IID_IwzSysExpertInfo, primary, KelComEntryOffset()},
        {&IID_IwzSysExpertPlugPlay, KelComOffsetOf<IwzSysExpertPlugPlay>(self), KelComEntryOffset()},
        {&IID_IwzSysExpertDiagnostic, KelComOffsetOf<IwzSysExpertDiagnostic>(self), KelComEntryOffset()},
        {&IID_IwzSysExpertFirmware, KelComOffsetOf<IwzSysExpertFirmware>(self), KelComEntryOffset()},
        {nullptr, 0, nullptr},
    };
    return CKELComObjectRootBase::InternalQueryInterface(base, table, iid, out);
}

// ---- IwzSysExpertInfo ------------------------------------------------------

HRESULT CwzSysVorn::GetExpertClassId(GUID* out) {
    if (!out) return E_POINTER;
    *out = kExpertClassId;
    return S_OK;
}

HRESULT CwzSysVorn::GetExpertName(wchar_t** out) {
    return CopyName(out, [] { return CkelBStr(kExpertName); });
}

HRESULT CwzSysVorn::GetExpertVersion(wchar_t** out) {
    return CopyName(out, [] { return CkelBStr::FromUtf8(kExpertVersion); });
}

HRESULT CwzSysVorn::GetExpertShortName(wchar_t** out) {
    return CopyName(out, [] { return CkelBStr(kExpertShortName); });
}

// ---- IwzSysExpert ----------------------------------------------------------

HRESULT CwzSysVorn::Initialize() {
    return RunSlot("Initialize", __LINE__, [&](tEnsTraceClientRecord&) {
        system_->Start();
        return S_OK;
    });
}

// The result of the shutdown is dropped on purpose of the return below: the caller gets S_OK even
// when RunSlot reports a failure.
HRESULT CwzSysVorn::Finalize() {
    RunSlot("Finalize", __LINE__, [&](tEnsTraceClientRecord&) {
        system_->Shutdown();
        return S_OK;
    });
    return S_OK;
}

HRESULT CwzSysVorn::SearchForItemsAndProperties(IwzSysSearchSink* sink) {
    return RunSlot("SearchForItemsAndProperties", __LINE__, [&](tEnsTraceClientRecord&) {
        RequirePointer(sink, __LINE__);
        return system_->ReportAllItems(sink) ? S_OK : S_FALSE;
    });
}

HRESULT CwzSysVorn::SearchForItemNames(IwzSysEnumStringList** out) {
    return RunSlot("SearchForItemNames", __LINE__, [&](tEnsTraceClientRecord&) {
        RequirePointer(out, __LINE__);
        *out = nullptr;
        tItemNameList names = system_->GetItemNames();
        // Must be taken before the names are moved into the enumerator. An empty list still yields
        // an enumerator, which the caller has to release although the result is S_FALSE.
        const bool empty = names.empty();
        *out = NewItemNameEnumerator(std::move(names));
        return empty ? S_FALSE : S_OK;
    });
}

HRESULT CwzSysVorn::GetPropertiesOfItem(const wchar_t* item, IwzSysPropertyBag4** out) {
    return RunSlot("GetPropertiesOfItem", __LINE__, [&](tEnsTraceClientRecord&) {
        RequirePointer(out, __LINE__);
        *out = nullptr;
        RequirePointer(item, __LINE__);
        *out = system_->GetItemPropertyBag(item);
        return S_OK;
    });
}

HRESULT CwzSysVorn::PopulateOrRefreshProperties(const wchar_t* item, uint32_t count, const uint32_t* tags,
                                                void* /*ignored*/, IwzSysPropertyBag4** out) {
    return RunSlot("PopulateOrRefreshProperties", __LINE__, [&](tEnsTraceClientRecord&) {
        RequirePointer(out, __LINE__);
        *out = nullptr;
        RequirePointer(tags, __LINE__);
        RequirePointer(item, __LINE__);
        // The refresh comes before the bag is fetched, so that the bag is asked for after the
        // volatile values were renewed.
        const bool refreshed = system_->RefreshVolatileTags(item, count, tags);
        IwzSysPropertyBag4* bag = system_->GetItemPropertyBag(item);
        // These flags matter only when nothing was refreshed. If one of two requested tags is in
        // the bag, the caller gets the bag with S_FALSE; if neither is, it gets
        // WZSYS_E_PROPERTY_ABSENT and no bag. With a count of 0 both flags stay false, and the bag
        // is returned with S_FALSE.
        bool anyPresent = false;
        bool anyAbsent = false;
        for (uint32_t i = 0; i < count; ++i) {
            if (bag->HasTag(tags[i]) == S_OK) anyPresent = true;
            else anyAbsent = true;
        }
        if (refreshed) {
            *out = bag;
            return S_OK;
        }
        if (!anyPresent && anyAbsent) {
            // The bag is not handed out on this path, so its reference has to be given back here.
            bag->Release();
            return WZSYS_E_PROPERTY_ABSENT;
        }
        *out = bag;
        return S_FALSE;
    });
}

HRESULT CwzSysVorn::Reserved13() { return E_NOTIMPL; }

// ---- IwzSysExpert2 ---------------------------------------------------------

HRESULT CwzSysVorn::RenameAlias(const wchar_t* item, const wchar_t* newName, uint32_t flags,
                                int32_t* conflict, wchar_t** conflictingItem) {
    return RunSlot("RenameAlias", __LINE__, [&](tEnsTraceClientRecord&) {
        RequirePointer(conflict, __LINE__);
        RequirePointer(conflictingItem, __LINE__);
        *conflict = 0;
        *conflictingItem = nullptr;
        RequirePointer(item, __LINE__);
        RequirePointer(newName, __LINE__);
        // Bit 0 of the flags switches the conflict check off: flags 0 gives true, flags 1 gives
        // false.
        const bool check = (flags & 1u) == 0;
        std::wstring other;
        system_->RenameItem(item, newName, check, other);
        // RenameItem reports a conflicting item through `other`. The caller then learns its name
        // in both modes, but the result is an error only when the check was asked for.
        if (other.empty()) return S_OK;
        *conflict = 1;
        *conflictingItem = CkelBStr(other.c_str()).Detach();
        return check ? WZSYS_E_NAME_IN_USE : S_OK;
    });
}

// Walks the changed tags of a bag; `handle` is called for each handled tag
// with its value, or with the failure of reading it as unsigned.
template <class Handle>
static void WalkChangedTags(IwzSysPropertyBag4* bag, tEnsTraceClientRecord& trace, Handle&& handle) {
    IwzSysEnumPropertyTag* changed = nullptr;
    // A bag that gives no list of changed tags is treated as having none, not as a failure. An
    // enumerator that came with another result is still released.
    if (bag->GetChangedTags(&changed) != S_OK || !changed) {
        if (changed) changed->Release();
        return;
    }
    // Releases the enumerator on every way out, including an exception thrown by `handle`.
    struct tRelease {
        IwzSysEnumPropertyTag* tags;
        ~tRelease() { tags->Release(); }
    } release{changed};
    uint32_t tag = 0;
    // A null count pointer is allowed because a single element is asked for. At the end of the
    // tags Next returns S_FALSE, which ends the loop.
    while (changed->Next(1, &tag, nullptr) == S_OK) {
        // Tags that are not handled port settings are only traced. They are neither accepted nor
        // counted as failures.
        if (!IsHandledPortSetting(tag)) {
            EnsTraceAddParamUnsigned(trace, tag, "unhandled tag 0x%08X\n");
            continue;
        }
        EnsTraceAddParamSigned(trace, int32_t(tag), "tag %d\n");
        uint32_t value = 0;
        // Any non-negative result counts as read. After a failed read the value means nothing, so
        // `handle` must look at `read` first.
        const bool read = bag->GetUInt(tag, &value) >= 0;
        handle(tag, value, read);
    }
}

HRESULT CwzSysVorn::ValidatePropertyChanges(const wchar_t* item, IwzSysPropertyBag4* bag,
                                            IwzSysEnumPropertyTag** accepted) {
    return RunSlot("ValidatePropertyChanges", __LINE__, [&](tEnsTraceClientRecord& trace) {
        RequirePointer(bag, __LINE__);
        RequirePointer(accepted, __LINE__);
        *accepted = nullptr;
        RequirePointer(item, __LINE__);
        tTagSet tags;
        // Holds the first failure only; the walk goes on so that later good tags are still
        // accepted. If the second and third of three tags fail, the first is accepted and the
        // result is the failure of the second.
        HRESULT failure = S_OK;
        try {
            WalkChangedTags(bag, trace, [&](uint32_t tag, uint32_t value, bool read) {
                // The result for a tag whose value cannot be read as unsigned. It is replaced when
                // validation itself fails.
                HRESULT result = WZSYS_E_PROPERTY_KIND;
                if (read) {
                    // Catching here, inside the walk, keeps one rejected value from ending the
                    // check of the remaining tags.
                    try {
                        system_->ValidateU32(item, tag, value);
                        tags.insert(tag);
                        return;
                    } catch (...) {
                        result = HResultOfCurrentException();
                    }
                }
                if (failure == S_OK) failure = result;
            });
        } catch (...) {
            *accepted = NewTagEnumerator(std::move(tags));
            // The tags accepted so far have been handed out above, so the caller gets them even
            // though the walk broke off. The exception then goes on to RunSlot.
            throw;
        }
        // Taken before the set is moved away. With no failure, S_FALSE then tells the caller that
        // no handled tag had changed.
        const bool any = !tags.empty();
        *accepted = NewTagEnumerator(std::move(tags));
        if (failure != S_OK) return failure;
        return any ? S_OK : S_FALSE;
    });
}

HRESULT CwzSysVorn::PersistPropertyChanges(const wchar_t* item, IwzSysPropertyBag4* bag, void* context) {
    return RunSlot("PersistPropertyChanges", __LINE__, [&](tEnsTraceClientRecord& trace) {
        RequirePointer(bag, __LINE__);
        RequirePointer(context, __LINE__);
        RequirePointer(item, __LINE__);
        // Unlike validation, the first failure ends the walk. Tags persisted before it are not
        // rolled back here, so a failed call may have applied part of the changes.
        WalkChangedTags(bag, trace, [&](uint32_t tag, uint32_t value, bool read) {
            // The thrown object is the result code itself, so a handler for std::exception would
            // not catch it.
            if (!read) throw WZSYS_E_PROPERTY_KIND;
            system_->PersistU32(item, tag, value);
        });
        return S_OK;
    });
}

// ---- IwzSysExpertPlugPlay --------------------------------------------------

HRESULT CwzSysVorn::RegisterNotificationCallback(IwzSysPlugPlayCallback* callback) {
    return RunSlot("RegisterNotificationCallback", __LINE__, [&](tEnsTraceClientRecord&) {
        // A null callback is a valid argument: it ends the notifications.
        if (callback)
            system_->RegisterCallback(static_cast<IwzSysExpert2*>(this), callback);
        else
            system_->StopNotifications();
        return S_OK;
    });
}

// ---- IwzSysExpertDiagnostic ------------------------------------------------

HRESULT CwzSysVorn::PerformDeviceReset(const wchar_t* item, uint32_t options) {
    return RunSlot("PerformDeviceReset", __LINE__, [&](tEnsTraceClientRecord&) {
        RequirePointer(item, __LINE__);
        if (options != 0) return E_INVALIDARG;
        system_->ResetDevice(item);
        return S_OK;
    });
}

HRESULT CwzSysVorn::DiagnosticSelfTest(const wchar_t* item, uint32_t options, wchar_t** message) {
    return RunSlot("DiagnosticSelfTest", __LINE__, [&](tEnsTraceClientRecord&) {
        RequirePointer(message, __LINE__);
        *message = nullptr;
        RequirePointer(item, __LINE__);
        if (options != 0) return E_NOTIMPL;
        // The failure text is added on the way, and the exception is thrown again below, so the
        // caller gets both the failing result and a message. If the API cannot be loaded, the
        // message stays null.
        try {
            system_->SelfTest(item);
        } catch (const nZOVURA000::cExceptionBase& e) {
            // The API's text of the failure goes with it; the API has none
            // for the expert's own results.
            cEnsStatus bound;
            if (LoadBusApi(bound)) {
                char text[1024] = {};
                const int32_t code = e.GetStatus().GetCode();
                BusApi().qvStatusToString(code, sizeof text, text);
                // Ends the text even if the API filled the whole buffer.
                text[sizeof text - 1] = '\0';
                // An empty API text is replaced by the expert's own text for the code. If there is
                // none either, the message is an empty string.
                const char* own = text[0] == '\0' ? ExpertResultText(code) : nullptr;
                *message = CkelBStr::FromUtf8(own ? own : text).Detach();
            }
            throw;
        }
        return S_OK;
    });
}

HRESULT CwzSysVorn::Reserved5() { return E_NOTIMPL; }

// ---- IwzSysExpertFirmware --------------------------------------------------

HRESULT CwzSysVorn::BeginFirmwareChange(const wchar_t* item, void* /*ignored1*/, void* /*ignored2*/,
                                        wchar_t** out) {
    return RunSlot("BeginFirmwareChange", __LINE__, [&](tEnsTraceClientRecord&) {
        RequirePointer(out, __LINE__);
        *out = nullptr;
        RequirePointer(item, __LINE__);
        {
            // The inner block ends the lock before the item name is copied for the caller; only
            // the lookup and the use of the device need it.
            const auto lock = system_->LockLoadedDevices();
            system_->FindDeviceByItemName(item)->BeginFirmwareChange();
        }
        *out = CkelBStr(item).Detach();
        return S_OK;
    });
}

// The two update slots name the item twice; the names must be equal.
HRESULT CwzSysVorn::StartFirmwareUpdate(const char* slot, uint32_t line, const wchar_t* item,
                                        const wchar_t* name, bool image) {
    // The slot name and line come from the public method, so that RunSlot gets that method's
    // identity and not this helper's.
    return RunSlot(slot, line, [&](tEnsTraceClientRecord&) {
        RequirePointer(item, __LINE__);
        RequirePointer(name, __LINE__);
        // The comparison is exact, including upper and lower case, and comes before the lock is
        // taken.
        if (std::wcscmp(item, name) != 0) return E_INVALIDARG;
        // Held until the lambda returns, so it covers both finding the device and using the plain
        // pointer to it.
        const auto lock = system_->LockLoadedDevices();
        cVornDevice* device = system_->FindDeviceByItemName(item);
        if (image)
            device->UpdateFirmwareImage();
        else
            device->UpdateFirmwareVersion();
        return S_OK;
    });
}

HRESULT CwzSysVorn::UpdateFirmwareImageAsync(const wchar_t* item, const wchar_t* name) {
    return StartFirmwareUpdate("UpdateFirmwareImageAsync", __LINE__, item, name, true);
}

// Success means that the upgrade thread was started, not that the upgrade is finished.
// CheckFirmwareStatus gives the state afterwards.
HRESULT CwzSysVorn::UpdateFirmwareVersionAsync(const wchar_t* item, const wchar_t* name) {
    return StartFirmwareUpdate("UpdateFirmwareVersionAsync", __LINE__, item, name, false);
}

HRESULT CwzSysVorn::Reserved6() { return E_NOTIMPL; }

HRESULT CwzSysVorn::CheckFirmwareStatus(const wchar_t* item, int32_t* state, int32_t* second) {
    return RunSlot("CheckFirmwareStatus", __LINE__, [&](tEnsTraceClientRecord&) {
        RequirePointer(state, __LINE__);
        RequirePointer(second, __LINE__);
        *second = -1;
        RequirePointer(item, __LINE__);
        // The state is written only when the lookup and the query succeed, whereas the second
        // output is already -1 by then. GetFirmwareState raises an error held in the record
        // status, so such a device gives a failure and no state.
        const auto lock = system_->LockLoadedDevices();
        *state = system_->FindDeviceByItemName(item)->GetFirmwareState();
        return S_OK;
    });
}

}  // namespace kelvornsae
