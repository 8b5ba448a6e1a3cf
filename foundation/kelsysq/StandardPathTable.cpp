/*
 * Builds one table of folder paths per process and answers lookups from it by linear search.
 * Construction fills in the defaults, then lets an optional shared library replace the values one
 * by one. Failures while building are kept beside the table and merged into the status of each
 * Instance caller, while GetStandardPathTable drops them. A namespace-scope initialiser triggers
 * the build at load time, and a function-local static keeps it to one build even if another
 * initialiser asks earlier.
 */
#include "foundation/kelsysq/StandardPathTable.h"

#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "foundation/keldynlib/keldynlib.h"
#include "foundation/sysroot/kelSysroot.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <new>

namespace kelsysq {

namespace {

void RecordMemoryFull(kelerr::Status& status) {
    status.SetCodeWithLocation(kelapalerr_memoryFull, KELERR_VORN_LOCATION(kelapalerr_memoryFull));
}

// The table and the status that keeps its construction failures; the
// status is made first and so outlives the table at exit.
struct ProcessTable {
    kelerr::Status constructionStatus;
    StandardPathTable table;
    ProcessTable() { Build(); }
    void Build();
};

}  // namespace

void StandardPathTable::Lookup(const char* key, std::string& out, kelerr::Status& status) const {
    if (status.IsFatal()) return;
    if (key) {
        for (const StandardPathEntry& entry : m_entries) {
            if (entry.key == key) {
                try {
                    out = entry.value;
                } catch (const std::bad_alloc&) {
                    RecordMemoryFull(status);
                }
                return;
            }
        }
    }
    // A null key ends here too, with the same code as an unknown one.
    status.SetCode(kelapalerr_osFault);
}

void StandardPathTable::Add(const char* key, const char* folder, kelerr::Status& status) {
    if (status.IsFatal()) return;
    try {
        // The requested capacities run 8, 12, 18, 27, so the nineteen defaults take four
        // reservations.
        if (m_entries.size() == m_entries.capacity())
            m_entries.reserve(std::max<size_t>(8, m_entries.capacity() * 3 / 2));
        m_entries.push_back(StandardPathEntry{key, folder, folder});
    } catch (const std::bad_alloc&) {
        RecordMemoryFull(status);
    }
}

void StandardPathTable::AddDefaults(kelerr::Status& status) {
    for (const StandardPathDefault& standard : kStandardPathDefaults) {
        if (status.IsFatal()) return;
        // Add handles its own allocation failures; this try is for Resolve. The resolved text
        // lives until the call ends, and Add copies it.
        try {
            Add(standard.key, kelsysroot::Resolve(standard.folder).c_str(), status);
        } catch (const std::bad_alloc&) {
            RecordMemoryFull(status);
        }
    }
}

void StandardPathTable::RelocateOne(StandardPathEntry& entry, kelerr::Status& status) {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kRelocationBufferSize]());
    if (!buffer) {
        RecordMemoryFull(status);
        return;
    }
    int answer = m_hook(entry.key.c_str(), buffer.get(), kRelocationBufferSize);
    if (answer == 0) return;
    // A failing hook, or an answer without its NUL inside the buffer.
    size_t length = strnlen(buffer.get(), kRelocationBufferSize);
    // The longest accepted folder has 254 characters; 255 without a NUL count as a failure.
    if (answer < 0 || length == kRelocationBufferSize) {
        status.SetCode(kelapalerr_resourceNotFound);
        return;
    }
    try {
        entry.value.assign(buffer.get(), length);
    } catch (const std::bad_alloc&) {
        RecordMemoryFull(status);
    }
}

void StandardPathTable::Relocate(RelocationHook hook, kelerr::Status& status) {
    if (!hook) return;
    m_hook = hook;
    for (StandardPathEntry& entry : m_entries) {
        if (status.IsFatal()) break;
        RelocateOne(entry, status);
    }
    // Build unloads the library after this, so the pointer into it must not stay.
    m_hook = nullptr;
}

void StandardPathTable::Build(kelerr::Status& constructionStatus) {
    AddDefaults(constructionStatus);

    // Kept apart from constructionStatus, so that a missing library is no construction failure.
    // keldynlib_symbol does nothing once this holds the load error, so the null handle is not
    // searched.
    kelerr::Status loadStatus;
    void* library = keldynlib_load(kRelocationLibraryName, RTLD_NOW | RTLD_GLOBAL, loadStatus);
    void* symbol = keldynlib_symbol(library, kRelocationHookName, loadStatus);
    if (!loadStatus.IsFatal())
        Relocate(reinterpret_cast<RelocationHook>(symbol), constructionStatus);
    if (library) keldynlib_unload(library);
    // A missing library or symbol leaves the defaults and is reported nowhere.
}

void ProcessTable::Build() { table.Build(constructionStatus); }

namespace {

ProcessTable& TheProcessTable() {
    static ProcessTable processTable;
    return processTable;
}

}  // namespace

StandardPathTable& StandardPathTable::Instance(kelerr::Status& status) {
    ProcessTable& processTable = TheProcessTable();
    status.Merge(processTable.constructionStatus);
    return processTable.table;
}

StandardPathTable& GetStandardPathTable() {
    kelerr::Status dropped;
    return StandardPathTable::Instance(dropped);
}

namespace {
// Builds the table while the library loads, before client code runs.
[[maybe_unused]] const bool kBuiltAtLoad = (GetStandardPathTable(), true);
}  // namespace

}  // namespace kelsysq
