#pragma once
// Table-driven interface lookup of component objects.
#include <cstdint>

#include "foundation/comruntime/kelComTypes.h"

// Function of an interface table entry: (object base, iid, out, parameter).
typedef HRESULT (*KelComEntryFunc)(void* base, const IID& iid, void** out, uintptr_t parameter);

// One entry of an interface table. `func` is a function, or the mark
// KelComEntryOffset() when the interface lies at the object's address plus
// `parameter` bytes. A null `func` ends the table; the first entry carries
// the mark and is the object's IUnknown. An entry without `iid` whose
// function fails does not stop the lookup.
struct KelComIntMapEntry {
    const IID* iid;
    uintptr_t parameter;
    KelComEntryFunc func;
};

// The mark of an entry whose interface lies at base + parameter.
inline KelComEntryFunc KelComEntryOffset() { return reinterpret_cast<KelComEntryFunc>(uintptr_t{1}); }

// Slot 1 of an interface's function table: adds a reference.
typedef uint32_t (*KelComAddRefFunc)(void* self);
// A reference-adding operation that does nothing; lookups skip calling it.
extern "C" uint32_t KelComAddRefStub(void* self);

class CKELComObjectRootBase {
public:
    // Finds iid in table for the object at base and stores the interface,
    // with a reference added, in *out: S_OK, or E_NOINTERFACE with *out null.
    // A null base or out, or a table whose first entry lacks the mark,
    // aborts the process.
    static HRESULT InternalQueryInterface(void* base, const KelComIntMapEntry* table,
                                          const IID& iid, void** out);
};
