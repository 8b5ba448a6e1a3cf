#pragma once
// File ids of the property sources (component 14).
#include <cstdint>

namespace kelvorndb {

enum PropsFileId : uint32_t {
    kFilePropertyForApi = 3,
    kFilePropertyFromSql = 22,
    kFileObjectName = 26,
    kFileFlexRayValues = 27,
    kFilePduTiming = 28,
    kFileBitPosition = 29,
    kFileAttribMan = 40,
    kFilePduAccessor = 43,
    kFileSqlQuery = 44,
    kFileSqlExec = 45,
    kFileSqlAccessor = 50,
    kFileClusterAccessor = 51,
};

}  // namespace kelvorndb
