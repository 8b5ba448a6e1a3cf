#pragma once
// One AUTOSAR import: configuration file, report, file set, parse,
// SHORT-NAME index and conversion.
#include <string>

#include "database/core/DbTypes.h"
#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvornar {

inline constexpr const char* kImportConfigFileName = "kelvornar-importConfig.xml";

// The database configuration folder joined with "kelvornar-importConfig.xml".
std::string getImportConfigPath();

// Builds the objects of one import in order, parses, indexes and converts;
// every failure passes out as an exception, conversion errors also go into
// `status`.
void runArxmlImport(const std::string& sourcePath, kelvorndb::DbIndex* database, cEnsStatus& status);

}  // namespace kelvornar
