/*
 * Answers interface requests by walking a table of entries. An offset entry yields an address
 * computed from the object's base and gets its reference here; a function entry is left to fill
 * out itself.
 */
#include "foundation/comruntime/kelComObjectRoot.h"

#include <cstdlib>

namespace {

// The 0xC0 may be the first or the second byte of Data4; both layouts count as IUnknown.
bool IsIUnknown(const IID& iid) {
    if (iid.Data1 != 0 || iid.Data2 != 0 || iid.Data3 != 0) return false;
    const uint8_t* d = iid.Data4;
    const bool head = (d[0] == 0xC0 && d[1] == 0 && d[2] == 0 && d[3] == 0) ||
                      (d[0] == 0 && d[1] == 0xC0 && d[2] == 0 && d[3] == 0);
    return head && d[4] == 0 && d[5] == 0 && d[6] == 0 && d[7] == 0x46;
}

bool IsOffsetMark(KelComEntryFunc func) { return func == KelComEntryOffset(); }

// With base 0x1000 and parameter 8 the interface lies at 0x1008; its first word points to the
// function table, whose slot 1 adds the reference.
HRESULT TakeEntry(void* base, const KelComIntMapEntry& entry, void** out) {
    void* itf = static_cast<char*>(base) + entry.parameter;
    KelComAddRefFunc addRef = (*static_cast<KelComAddRefFunc**>(itf))[1];
    if (addRef != &KelComAddRefStub) addRef(itf);
    *out = itf;
    return S_OK;
}

}  // namespace

extern "C" uint32_t KelComAddRefStub(void* /*self*/) { return 1; }

HRESULT CKELComObjectRootBase::InternalQueryInterface(void* base, const KelComIntMapEntry* table,
                                                      const IID& iid, void** out) {
    if (!base || !out || !table || !IsOffsetMark(table[0].func)) std::abort();
    *out = nullptr;
    if (IsIUnknown(iid)) return TakeEntry(base, table[0], out);
    for (const KelComIntMapEntry* entry = table; entry->func; ++entry) {
        if (entry->iid && !(*entry->iid == iid)) continue;
        if (IsOffsetMark(entry->func)) {
            if (!entry->iid) std::abort();
            return TakeEntry(base, *entry, out);
        }
        const HRESULT result = entry->func(base, iid, out, entry->parameter);
        if (result == S_OK) return S_OK;
        // A failure from an entry with an iid is final, even if a later entry carries the same
        // iid.
        if (entry->iid) return result;
    }
    return E_NOINTERFACE;
}
