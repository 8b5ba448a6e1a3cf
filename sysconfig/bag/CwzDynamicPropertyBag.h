/*
 * Declares a reference-counted object that serves the whole bag interface from one map and one
 * set. Callers hold it through the interface pointer from Create or Clone, and each typed accessor
 * ends in the private Set or Get template. Those templates are defined in the source file, so they
 * can be used only there.
 */
#pragma once
// The expert's property bag: values of seven kinds keyed by 32-bit tags, the
// set of tags changed since it was last cleared, and a recursive critical
// section that every slot holds while it runs.
#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "foundation/comruntime/kelCS.h"
#include "sysconfig/bag/CwzPropertyValue.h"
#include "sysconfig/com/KelComObject.h"

namespace kelvornsae {

class CwzDynamicPropertyBag : public CKELComObjectRootEx<CKELComMultiThreadModelNoCS>,
                              public IwzSysPropertyBag4 {
public:
    using Object = CKELComObject<CwzDynamicPropertyBag>;

    // A new empty bag with one reference for the caller.
    static IwzSysPropertyBag4* Create();

    HRESULT GetAllTags(IwzSysEnumPropertyTag** out) override;
    HRESULT HasTag(uint32_t tag) override;
    HRESULT GetTagType(uint32_t tag, int32_t* kind) override;
    HRESULT RemoveTag(uint32_t tag) override;
    HRESULT RemoveAll() override;
    HRESULT SetBool(uint32_t tag, int32_t value) override;
    HRESULT SetInt(uint32_t tag, int32_t value) override;
    HRESULT SetUInt(uint32_t tag, uint32_t value) override;
    HRESULT SetDouble(uint32_t tag, double value) override;
    HRESULT SetGuid(uint32_t tag, GUID value) override;
    HRESULT SetString(uint32_t tag, const wchar_t* value) override;
    HRESULT Reserved14() override;
    HRESULT GetBool(uint32_t tag, int32_t* value) override;
    HRESULT GetInt(uint32_t tag, int32_t* value) override;
    HRESULT GetUInt(uint32_t tag, uint32_t* value) override;
    HRESULT GetDouble(uint32_t tag, double* value) override;
    HRESULT GetGuid(uint32_t tag, GUID* value) override;
    HRESULT GetString(uint32_t tag, wchar_t** value) override;
    HRESULT GetTimestampFields(uint32_t tag, int32_t* year, int32_t* month, int32_t* day,
                               int32_t* hour, int32_t* minute, int32_t* second) override;
    HRESULT Clone(IwzSysPropertyBag4** out) override;
    HRESULT ClearChangedTags() override;
    HRESULT GetChangedTags(IwzSysEnumPropertyTag** out) override;
    HRESULT GetTimestamp(uint32_t tag, wzSysAttrTimestampUTC* value) override;
    HRESULT SetTimestamp(uint32_t tag, const wzSysAttrTimestampUTC* value) override;
    HRESULT Lock() override;
    HRESULT Unlock() override;
    HRESULT ClearTagChanged(uint32_t tag, int32_t* othersChanged) override;
    HRESULT MarkTagChanged(uint32_t tag) override;

    HRESULT LookUpInterface(void* base, const IID& iid, void** out);

protected:
    // Protected, so a bag cannot be made or deleted directly: Create and Clone build the derived
    // Object, and its reference count decides when it dies.
    CwzDynamicPropertyBag() = default;
    ~CwzDynamicPropertyBag() = default;

private:
    template <class T>
    HRESULT Set(uint32_t tag, const T& value);
    template <class T>
    HRESULT Get(uint32_t tag, T& value);
    // The caller holds this bag's lock; the target takes its own.
    HRESULT CopyInto(CwzDynamicPropertyBag& target);

    Quillbox::CkelCS cs_;
    // The map owns its values, so erasing an entry frees the value. Its ordering makes GetAllTags
    // collect the tags in ascending order.
    std::map<uint32_t, std::unique_ptr<CwzPropertyValue>> values_;
    // Holds only tags that are also keys of values_; code that erases from the map must erase here
    // too.
    std::set<uint32_t> changed_;
    // Counts the public Lock calls not yet matched by Unlock, not the short internal ones, and is
    // touched only while cs_ is held. It lets Unlock refuse a call that has no Lock to undo.
    uint32_t lockCount_ = 0;
};

}  // namespace kelvornsae
