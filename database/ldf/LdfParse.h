#pragma once
// Parsing one LDF file into the LIN model.
#include <memory>
#include <string>

#include "database/ldf/LdfModel.h"
#include "database/ldf/ToParseResult.h"

namespace kelvornldf {

class ToReportX12;

// Parses the file under the import locale scope of its ".import.json" side
// file. On success the model (owning the string pool) goes to modelHolder;
// a failure is merged into `result`, its message logged and, when asked,
// returned in errorText. Does nothing when `result` holds an error already.
// The file buffer throws cExceptionBase (0xBFF63081) for a file that
// cannot be opened or mapped, an empty one included.
void parseLdfFile(const char* sourcePath, std::unique_ptr<ToLinDB>& modelHolder, ToReportX12* report,
                  ToParseResult& result, std::string* errorText = nullptr);

// For tests and tools: parses the file and, on success, writes the model's
// dump to dumpPath. Returns the result word; exceptions pass through.
ToParseResult parseLdfAndDump(const char* sourcePath, const char* dumpPath, std::string* errorText = nullptr);

}  // namespace kelvornldf
