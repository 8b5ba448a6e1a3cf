#pragma once
// Where the AUTOSAR reader records a status: component 14 and one file id
// per source area.
#include <cstdint>

#include "database/core/DbStatus.h"

namespace kelvornar {

inline constexpr uint32_t kArxmlComponent = kelvorndb::kDbComponent;

enum ArxmlFileId : uint32_t {
    kFileDatabaseAccessor = 400,
    kFileArxmlEntry = 408,
    kFileArxmlParser = 409,
    kFileUniqueNames = 410,
    kFileShortNameResolver = 411,
    kFileConvertDriver = 412,
};

}  // namespace kelvornar
