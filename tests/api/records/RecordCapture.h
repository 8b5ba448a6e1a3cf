#pragma once
// Captures what one export call hands to the trace library (answered by
// this program), to the call-logging tool's test double and to the error
// log, as one comparable text.
#include <cstddef>
#include <string>

namespace apirecords {

// The file the logging tool's test double appends to.
std::string ToolRecordPath();

// Forgets what earlier calls left.
void StartCase();

// "trace: ...\nlog: ...\nerrors: ..." of the calls since StartCase.
std::string FinishCase(size_t errorRowsBefore);

}  // namespace apirecords
