#pragma once
// The LDF writer: one LIN cluster of an open database saved as an LDF file,
// read back only through the exported property functions.
#include <cstdint>

#include "database/core/DbTypes.h"

namespace kelvornldf {

// Language version code of a version text: "1.2" 0, "1.3" 1, "2.0" 2,
// "2.1" 3, anything else 4.
std::uint32_t parseLdfVersion(const char* text);

// Writes `cluster` to `outputPath`; the public status. The file is built
// beside the target and replaces it only when the save was not ended by an
// exception; a save refused before writing creates no file.
std::int32_t saveDatabaseAsLdf(kelvorndb::DbObjectRef cluster, const char* outputPath, const char* versionText);

// Installs the writer in the save path (done when the library loads).
void installLdfWriter();

}  // namespace kelvornldf
