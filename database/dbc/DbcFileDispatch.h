#pragma once
// Turns a ".dbc" or ".kcd" file into a filled in-memory model.
#include <memory>
#include <string>

#include "database/dbc/DbcModel.h"

namespace kelvorndc {

// The side file of a database file: its path followed by ".import.json".
std::string importSideFile(const std::string& path);

// Chooses the reader by the (case-insensitive) extension, reads the file and
// runs the passes. None for another extension, a file that cannot be opened
// or a failed parse; exceptions of a reader or a pass pass on. When the file
// itself cannot be read (not a regular file, no access, ...), *openFailure
// receives its status; a KCD file the reader cannot read, or one without
// messages under a root other than "kelcan_config", gives 0xBFF63081 there,
// with the reason in the library's debug log.
std::unique_ptr<CDbAccess> openDbcKcdFile(const std::string& path, bool keepComments,
                                          int32_t* openFailure = nullptr);

}  // namespace kelvorndc
