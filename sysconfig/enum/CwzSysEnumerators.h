#pragma once
// The two enumerators the expert hands to the framework: item names and
// property tags.
#include <cstdint>
#include <set>
#include <vector>

#include "foundation/comruntime/kelBStr.h"
#include "foundation/vbx/core/vbxString.h"
#include "foundation/vbx/core/vbxWideBuffer.h"
#include "sysconfig/enum/CKELComEnumOnSTL.h"

namespace kelvornsae {

using tItemNameList = std::vector<kel::vbx::WideString>;
using tTagSet = std::set<uint32_t>;

// Item names are delivered as new wide strings.
struct CwzCopyItemName {
    using Element = wchar_t*;
    static void To(wchar_t*& out, const kel::vbx::WideString& name) {
        out = CkelBStr(name).Detach();
    }
    static void Destroy(wchar_t*& out) {
        kel::vbx::WideBufferFree(out);
        out = nullptr;
    }
};

struct CwzCopyTag {
    using Element = uint32_t;
    static void To(uint32_t& out, uint32_t tag) { out = tag; }
    static void Destroy(uint32_t&) {}
};

using CwzSysEnumItemNamesSTL =
    CKELComEnumOnSTL<IwzSysEnumStringList, &IID_IwzSysEnumStringList, tItemNameList, CwzCopyItemName>;
using CwzSysEnumPropertyTagsSTL =
    CKELComEnumOnSTL<IwzSysEnumPropertyTag, &IID_IwzSysEnumPropertyTag, tTagSet, CwzCopyTag>;

// New enumerators owning their collection, with one reference for the caller.
inline IwzSysEnumStringList* NewItemNameEnumerator(tItemNameList names) {
    return CwzSysEnumItemNamesSTL::Create(std::move(names));
}
inline IwzSysEnumPropertyTag* NewTagEnumerator(tTagSet tags) {
    return CwzSysEnumPropertyTagsSTL::Create(std::move(tags));
}

}  // namespace kelvornsae
