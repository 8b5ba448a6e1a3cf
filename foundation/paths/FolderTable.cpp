// The product folder table: each kind's standard folder and fixed components.
#include "foundation/paths/PathErrors.h"
#include "foundation/paths/cPath.h"
#include "foundation/paths/cSysqWrapper.h"
#include "foundation/sysroot/kelSysroot.h"

namespace qvpath {

namespace {

constexpr unsigned kLineBadKind = 171;
constexpr const char kProductFolder[] = "kel-vorn";
constexpr const char kFixedHomeFolder[] = "/home/zorize";

enum class Base { SharedState, DataRoot, KelShared, Temp, UserConfig, FixedHome };

struct FolderKind {
    Base base;
    const char* components[2];  // unused slots are null
    bool create;
};

// The row number is the kind, so the rows must keep their order. There is no range test here:
// SetFolder rejects kinds above kMaxFolderKind first. Adding a kind means raising that constant
// too; a row then left out would be zero-filled and read as SharedState without components.
const FolderKind& KindEntry(unsigned kind) {
    static const FolderKind kTable[kMaxFolderKind + 1] = {
        /* 0 */ {Base::SharedState, {kProductFolder}, false},
        /* 1 */ {Base::SharedState, {kProductFolder, "dbCache"}, false},
        /* 2 */ {Base::UserConfig, {kProductFolder}, true},
        /* 3 */ {Base::SharedState, {kProductFolder, "log"}, false},
        /* 4 */ {Base::DataRoot, {kProductFolder, "firmware"}, false},
        /* 5 */ {Base::DataRoot, {kProductFolder}, false},
        /* 6 */ {Base::SharedState, {kProductFolder}, false},
        /* 7 */ {Base::KelShared, {"errors", "English"}, false},
        /* 8 */ {Base::KelShared, {"errors", "German"}, false},
        /* 9 */ {Base::KelShared, {"errors", "French"}, false},
        /* 10 */ {Base::KelShared, {"errors", "Japanese"}, false},
        /* 11 */ {Base::SharedState, {kProductFolder, "log"}, false},
        /* 12 */ {Base::SharedState, {kProductFolder, "log"}, false},
        /* 13 */ {Base::Temp, {kProductFolder}, false},
        /* 14 */ {Base::SharedState, {kProductFolder}, false},
        /* 15 */ {Base::UserConfig, {kProductFolder}, true},
        /* 16 */ {Base::DataRoot, {kProductFolder}, false},
        /* 17 */ {Base::FixedHome, {}, false},
        /* 18 */ {Base::SharedState, {kProductFolder}, false},
        /* 19 */ {Base::DataRoot, {kProductFolder, "assistant"}, false},
        /* 20 */ {Base::DataRoot, {kProductFolder, "assistant"}, false},
        /* 21 */ {Base::UserConfig, {kProductFolder}, false},
        /* 22 */ {Base::DataRoot, {kProductFolder}, false},
        /* 23 */ {Base::DataRoot, {kProductFolder, "examples"}, false},
    };
    return kTable[kind];
}

std::string BaseFolder(Base base, cSysqWrapper& wrapper) {
    switch (base) {
    case Base::SharedState: return wrapper.GetSharedStateDir();
    case Base::DataRoot: return wrapper.GetDataRootDir();
    case Base::KelShared: return wrapper.GetKelSharedDir2();
    case Base::Temp: return wrapper.GetTempDir();
    // Asked for without creation: kind 21 must not create anything, and for kinds 2 and 15
    // SetFolder creates the whole path afterwards, parents included.
    case Base::UserConfig: return wrapper.GetUserConfigDir(false);
    case Base::FixedHome: return kelsysroot::Resolve(kFixedHomeFolder);
    }
    // Reached only for a value outside the enumeration; it keeps the function from ending without
    // a result.
    return {};
}

}  // namespace

// Builds the path through Append, so it extends whatever the object already holds; the constructor
// starts from an empty path. With "/var/lib" as the shared state folder, kind 1 gives
// "/var/lib/kel-vorn/dbCache".
void cPath::SetFolder(unsigned kind, cSysqWrapper& wrapper) {
    if (kind > kMaxFolderKind) throw nZOVURA000::cExceptionBase(kPathComponent, kPathFileId, kLineBadKind);
    detail::Translated([&] {
        const FolderKind& entry = KindEntry(kind);
        Append(BaseFolder(entry.base, wrapper));
        for (const char* component : entry.components)
            if (component) Append(component);
        // Runs last, since it needs the finished path; if it throws, m_path already holds that
        // path.
        if (entry.create) wrapper.CreateDirectories(m_path.c_str(), nullptr);
    });
}

}  // namespace qvpath
