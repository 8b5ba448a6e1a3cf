#pragma once
// The error log of this test program, with every switch on so that each
// translated error and warning leaves a row.
#include <string>

namespace apitest {

// The log's path; the file is laid out (all switches on) on first use,
// before the API creates its logger.
const std::string& ErrorLogPath();
// Rows written so far.
size_t ErrorLogRows();
// The last row.
std::string LastErrorLogRow();

}  // namespace apitest
