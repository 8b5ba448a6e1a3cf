#pragma once
// File ids of the open, cache and export sources (component 14).
#include <cstdint>

namespace kelvorndb {

enum OpenFileId : uint32_t {
    kFileExports = 1,
    kFileOpenByName = 2,
    kFileCacheNames = 3,
    kFileSignatureText = 4,
    kFileConvert = 6,
    kFileLocaleScope = 7,
    kFileImportDispatch = 8,
    kFileUniqueNames = 26,
};

}  // namespace kelvorndb
