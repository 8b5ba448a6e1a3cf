/*
 * Stores typed values by tag and tracks which tags have changed, with both collections guarded by
 * one critical section. The public setters pass through Set, which fixes a tag's kind on its first
 * write and marks the tag as changed; the getters pass through Get, which insists on the same
 * kind. Every changed tag is also a stored tag, and the methods that add, remove or mark tags keep
 * it so. Enumerators work on copies of the tags, and Clone builds an independent bag under the
 * source's lock.
 */
#include "sysconfig/bag/CwzDynamicPropertyBag.h"

#include <ctime>
#include <new>

#include "foundation/vbx/core/vbxAbsTime.h"
#include "sysconfig/enum/CwzSysEnumerators.h"

namespace kelvornsae {

namespace {

// Holds a critical section for one scope.
class cSection {
public:
    explicit cSection(Quillbox::CkelCS& cs) : cs_(cs) { cs_.Lock(); }
    ~cSection() { cs_.Unlock(); }
    cSection(const cSection&) = delete;
    cSection& operator=(const cSection&) = delete;

private:
    Quillbox::CkelCS& cs_;
};

// Both parts zero means no time was set; GetTimestampFields then leaves its fields at -1.
bool IsZero(const wzSysAttrTimestampUTC& t) { return t.fraction == 0 && t.seconds == 0; }

}  // namespace

IwzSysPropertyBag4* CwzDynamicPropertyBag::Create() {
    Object* bag = new Object();
    // Allocation failure leaves this method as std::bad_alloc, whereas Clone turns it into
    // E_OUTOFMEMORY.
    bag->AddRef();
    return bag;
}

// All four interface ids lead to the same pointer, so IwzSysPropertyBag4 has to begin with the
// slots of the older interfaces. The null entry ends the table.
HRESULT CwzDynamicPropertyBag::LookUpInterface(void* base, const IID& iid, void** out) {
    Object* self = static_cast<Object*>(this);
    const uintptr_t offset = KelComOffsetOf<IwzSysPropertyBag4>(self);
    const KelComIntMapEntry table[] = {
        {&IID_IwzSysPropertyBag4, offset, KelComEntryOffset()},
        {&IID_IwzSysPropertyBag3, offset, KelComEntryOffset()},
        {&IID_IwzSysPropertyBag2, offset, KelComEntryOffset()},
        {&IID_IwzSysPropertyBag, offset, KelComEntryOffset()},
        {nullptr, 0, nullptr},
    };
    return CKELComObjectRootBase::InternalQueryInterface(base, table, iid, out);
}

// A tag keeps the kind of its first write: SetInt on a tag that holds a bool gives
// WZSYS_E_PROPERTY_KIND and changes nothing until RemoveTag frees the tag. Writing an equal value
// still marks the tag as changed.
template <class T>
HRESULT CwzDynamicPropertyBag::Set(uint32_t tag, const T& value) {
    using Value = CwzTemplatePropertyValue<T>;
    cSection section(cs_);
    try {
        auto found = values_.find(tag);
        if (found != values_.end() && found->second->Kind() != Value::kKind)
            return WZSYS_E_PROPERTY_KIND;
        // Everything that can fail happens before the bag changes.
        std::unique_ptr<Value> fresh;
        if (found == values_.end()) fresh = std::make_unique<Value>(value);
        // Copying a string can run out of memory, so it is done before changed_ is touched.
        T copy(value);
        // Remembers whether this call added the mark, so that the rollback below takes back only
        // its own.
        const bool newlyChanged = changed_.insert(tag).second;
        if (fresh) {
            try {
                values_.emplace(tag, std::move(fresh));
            } catch (...) {
                if (newlyChanged) changed_.erase(tag);
                throw;
            }
        } else {
            // The kind check above makes this cast valid.
            static_cast<Value&>(*found->second).SetValue(copy);
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// No conversion between kinds takes place: a tag written by SetUInt cannot be read as an int.
// `value` is assigned only when tag and kind both match.
template <class T>
HRESULT CwzDynamicPropertyBag::Get(uint32_t tag, T& value) {
    using Value = CwzTemplatePropertyValue<T>;
    cSection section(cs_);
    auto found = values_.find(tag);
    if (found == values_.end()) return WZSYS_E_PROPERTY_ABSENT;
    if (found->second->Kind() != Value::kKind) return WZSYS_E_PROPERTY_KIND;
    try {
        value = static_cast<const Value&>(*found->second).Value();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CwzDynamicPropertyBag::GetAllTags(IwzSysEnumPropertyTag** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    cSection section(cs_);
    // An empty bag gives S_FALSE and a null enumerator, so callers must not rely on a success code
    // alone.
    if (values_.empty()) return S_FALSE;
    try {
        tTagSet tags;
        // The map is walked in ascending order, so the end() hint is right each time and no
        // insertion needs a search. The enumerator gets this copy and does not see later changes
        // to the bag.
        for (const auto& entry : values_) tags.insert(tags.end(), entry.first);
        *out = NewTagEnumerator(std::move(tags));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CwzDynamicPropertyBag::HasTag(uint32_t tag) {
    cSection section(cs_);
    // S_FALSE is a success code, so callers must compare with S_OK to learn whether the tag
    // exists.
    return values_.count(tag) ? S_OK : S_FALSE;
}

HRESULT CwzDynamicPropertyBag::GetTagType(uint32_t tag, int32_t* kind) {
    if (!kind) return E_POINTER;
    cSection section(cs_);
    auto found = values_.find(tag);
    if (found == values_.end()) return WZSYS_E_PROPERTY_ABSENT;
    *kind = found->second->Kind();
    return S_OK;
}

HRESULT CwzDynamicPropertyBag::RemoveTag(uint32_t tag) {
    cSection section(cs_);
    auto found = values_.find(tag);
    if (found == values_.end()) return WZSYS_E_PROPERTY_ABSENT;
    values_.erase(found);
    // The mark goes with the value, so GetChangedTags does not report a removal.
    changed_.erase(tag);
    return S_OK;
}

HRESULT CwzDynamicPropertyBag::RemoveAll() {
    cSection section(cs_);
    values_.clear();
    changed_.clear();
    return S_OK;
}

// Any nonzero value is stored as true: 5 reads back as 1.
HRESULT CwzDynamicPropertyBag::SetBool(uint32_t tag, int32_t value) { return Set<bool>(tag, value != 0); }
HRESULT CwzDynamicPropertyBag::SetInt(uint32_t tag, int32_t value) { return Set<int>(tag, value); }
HRESULT CwzDynamicPropertyBag::SetUInt(uint32_t tag, uint32_t value) { return Set<unsigned int>(tag, value); }
HRESULT CwzDynamicPropertyBag::SetDouble(uint32_t tag, double value) { return Set<double>(tag, value); }
HRESULT CwzDynamicPropertyBag::SetGuid(uint32_t tag, GUID value) { return Set<GUID>(tag, value); }

HRESULT CwzDynamicPropertyBag::SetString(uint32_t tag, const wchar_t* value) {
    try {
        // The temporary string is built before Set's own try block is entered, hence the handler
        // here.
        return Set<CkelBStr>(tag, CkelBStr(value));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CwzDynamicPropertyBag::SetTimestamp(uint32_t tag, const wzSysAttrTimestampUTC* value) {
    if (!value) return E_POINTER;
    return Set<wzSysAttrTimestampUTC>(tag, *value);
}

HRESULT CwzDynamicPropertyBag::Reserved14() { return E_NOTIMPL; }

// Unlike the other numeric getters, this one overwrites *value on failure too, with 0.
HRESULT CwzDynamicPropertyBag::GetBool(uint32_t tag, int32_t* value) {
    if (!value) return E_POINTER;
    bool flag = false;
    const HRESULT result = Get<bool>(tag, flag);
    *value = result == S_OK && flag ? 1 : 0;
    return result;
}

HRESULT CwzDynamicPropertyBag::GetInt(uint32_t tag, int32_t* value) {
    if (!value) return E_POINTER;
    int read = 0;
    const HRESULT result = Get<int>(tag, read);
    // On failure the caller's variable keeps its old content; the unsigned, double, GUID and
    // timestamp getters do the same.
    if (result == S_OK) *value = read;
    return result;
}

HRESULT CwzDynamicPropertyBag::GetUInt(uint32_t tag, uint32_t* value) {
    if (!value) return E_POINTER;
    unsigned int read = 0;
    const HRESULT result = Get<unsigned int>(tag, read);
    if (result == S_OK) *value = read;
    return result;
}

HRESULT CwzDynamicPropertyBag::GetDouble(uint32_t tag, double* value) {
    if (!value) return E_POINTER;
    double read = 0;
    const HRESULT result = Get<double>(tag, read);
    if (result == S_OK) *value = read;
    return result;
}

HRESULT CwzDynamicPropertyBag::GetGuid(uint32_t tag, GUID* value) {
    if (!value) return E_POINTER;
    GUID read{};
    const HRESULT result = Get<GUID>(tag, read);
    if (result == S_OK) *value = read;
    return result;
}

HRESULT CwzDynamicPropertyBag::GetString(uint32_t tag, wchar_t** value) {
    if (!value) return E_POINTER;
    *value = nullptr;
    CkelBStr read;
    const HRESULT result = Get<CkelBStr>(tag, read);
    // Detach hands the buffer over, so it survives the end of `read` and the caller has to free
    // it.
    if (result == S_OK) *value = read.Detach();
    return result;
}

HRESULT CwzDynamicPropertyBag::GetTimestamp(uint32_t tag, wzSysAttrTimestampUTC* value) {
    if (!value) return E_POINTER;
    wzSysAttrTimestampUTC read{};
    const HRESULT result = Get<wzSysAttrTimestampUTC>(tag, read);
    if (result == S_OK) *value = read;
    return result;
}

HRESULT CwzDynamicPropertyBag::GetTimestampFields(uint32_t tag, int32_t* year, int32_t* month,
                                                  int32_t* day, int32_t* hour, int32_t* minute,
                                                  int32_t* second) {
    int32_t* fields[] = {year, month, day, hour, minute, second};
    // All pointers are checked before the first write, so E_POINTER leaves every field as it was.
    for (int32_t* field : fields)
        if (!field) return E_POINTER;
    for (int32_t* field : fields) *field = -1;
    wzSysAttrTimestampUTC stamp{};
    const HRESULT result = GetTimestamp(tag, &stamp);
    // A missing tag returns its error here, while a zero timestamp returns S_OK; in both cases the
    // fields stay -1.
    if (result != S_OK || IsZero(stamp)) return result;
    std::tm tm{};
    try {
        kel::vbx::AbsTimeToTm(tm, kel::vbx::AbsTime{stamp.fraction, stamp.seconds}, true);
    } catch (...) {
        // A time that cannot be converted also gives S_OK with the fields at -1. On success tm
        // counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
        return result;
    }
    *year = tm.tm_year + 1900;
    *month = tm.tm_mon + 1;
    *day = tm.tm_mday;
    *hour = tm.tm_hour;
    *minute = tm.tm_min;
    *second = tm.tm_sec;
    return result;
}

// Takes only the target's lock, so the caller must already hold this bag's. A failure leaves the
// target partly filled, and the caller has to discard it.
HRESULT CwzDynamicPropertyBag::CopyInto(CwzDynamicPropertyBag& target) {
    HRESULT result = target.RemoveAll();
    for (const auto& [tag, value] : values_) {
        // The stored kind selects the cast, so a new kind needs its own case here or copying a bag
        // that holds it fails with E_FAIL.
        switch (value->Kind()) {
        case kPropertyBool:
            result = target.Set(tag, static_cast<const CwzTemplatePropertyValue<bool>&>(*value).Value());
            break;
        case kPropertyInt:
            result = target.Set(tag, static_cast<const CwzTemplatePropertyValue<int>&>(*value).Value());
            break;
        case kPropertyUInt:
            result = target.Set(tag, static_cast<const CwzTemplatePropertyValue<unsigned int>&>(*value).Value());
            break;
        case kPropertyDouble:
            result = target.Set(tag, static_cast<const CwzTemplatePropertyValue<double>&>(*value).Value());
            break;
        case kPropertyGuid:
            result = target.Set(tag, static_cast<const CwzTemplatePropertyValue<GUID>&>(*value).Value());
            break;
        case kPropertyString:
            result = target.Set(tag, static_cast<const CwzTemplatePropertyValue<CkelBStr>&>(*value).Value());
            break;
        case kPropertyTimestamp:
            result = target.Set(
                tag, static_cast<const CwzTemplatePropertyValue<wzSysAttrTimestampUTC>&>(*value).Value());
            break;
        default:
            return E_FAIL;
        }
        if (result != S_OK) return result;
    }
    try {
        // Set marked every copied tag as changed in the target, so the source's own marks replace
        // those.
        target.changed_ = changed_;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CwzDynamicPropertyBag::Clone(IwzSysPropertyBag4** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    cSection section(cs_);
    Object* copy = new (std::nothrow) Object();
    if (!copy) return E_OUTOFMEMORY;
    copy->AddRef();
    const HRESULT result = CopyInto(*copy);
    if (result != S_OK) {
        // Drops the only reference, which destroys the half-filled copy.
        copy->Release();
        return result;
    }
    // A clone starts with no changed tags, whatever the source had marked. The S_FALSE for an
    // already empty set does not matter here.
    copy->ClearChangedTags();
    *out = copy;
    return S_OK;
}

HRESULT CwzDynamicPropertyBag::ClearChangedTags() {
    cSection section(cs_);
    if (changed_.empty()) return S_FALSE;
    changed_.clear();
    return S_OK;
}

HRESULT CwzDynamicPropertyBag::GetChangedTags(IwzSysEnumPropertyTag** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    cSection section(cs_);
    if (changed_.empty()) return S_FALSE;
    try {
        *out = NewTagEnumerator(changed_);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Keeps the critical section after returning, so a caller can group several calls; other threads
// wait until the matching Unlock. The count is raised only once the section is held.
HRESULT CwzDynamicPropertyBag::Lock() {
    cs_.Lock();
    ++lockCount_;
    return S_OK;
}

HRESULT CwzDynamicPropertyBag::Unlock() {
    // Entering first makes the count safe to read, and a thread that does not own the lock waits
    // here. After one Lock the owner's depth goes from 1 to 2, the explicit cs_.Unlock() brings it
    // to 1, and the end of scope to 0.
    cSection section(cs_);
    if (lockCount_ == 0) return E_FAIL;
    --lockCount_;
    cs_.Unlock();
    return S_OK;
}

HRESULT CwzDynamicPropertyBag::ClearTagChanged(uint32_t tag, int32_t* othersChanged) {
    cSection section(cs_);
    HRESULT result;
    if (!values_.count(tag))
        result = WZSYS_E_PROPERTY_ABSENT;
    else
        result = changed_.erase(tag) ? S_OK : S_FALSE;
    // Filled in even when the tag is absent. With tags 5 and 9 changed, clearing 5 gives S_OK and
    // 1; clearing 9 next gives S_OK and 0.
    if (othersChanged) *othersChanged = changed_.empty() ? 0 : 1;
    return result;
}

HRESULT CwzDynamicPropertyBag::MarkTagChanged(uint32_t tag) {
    cSection section(cs_);
    // Refusing unknown tags keeps changed_ within the stored tags. Marking a tag twice is harmless
    // and gives S_OK again.
    if (!values_.count(tag)) return WZSYS_E_PROPERTY_ABSENT;
    try {
        changed_.insert(tag);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

}  // namespace kelvornsae
