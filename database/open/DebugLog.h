#pragma once
// The library's debug log: written only when the marker file
// "/qvDbLog/qvDbLog" can be read; the first write after load deletes an old
// "/qvDbLog/qvDbLog.txt".
#include <cstdint>

namespace kelvorndb {

// Appends printf-style text to the log when it is on.
void dbLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes " ~~Status = 0x%X, File='%s', Line=%d\n" and returns `code`.
int32_t logStatusLine(int32_t code, int line, const char* sourceFile);

// Forgets the on/off decision so the next write decides again (tests).
void resetDebugLogSwitch();

}  // namespace kelvorndb
