#pragma once
// Reading database source files. A source is opened without blocking (a
// pipe or device named like a database never stalls the open), refused
// unless it is a regular file, and read up to the size it had when opened,
// so a reader never takes more into memory than the file holds.
#include <sys/types.h>

#include <cstdint>
#include <memory_resource>
#include <string>

namespace kelvorndb {

// 0 when `utf8Path` names a regular file that can be opened for reading;
// else kelvornErrNotRegularFile, kelvornErrPermissionDenied or
// kelvornErrFileOpen.
int32_t checkSourceFile(const std::string& utf8Path);

// The checked file open for reading (the caller closes `fd`) and its size
// now, or a status as above.
int32_t openSourceFile(const std::string& utf8Path, int& fd, off_t& size);
// The status of a failed read with this errno.
int32_t sourceReadStatus(int error);

// The whole file, checked as above; also kelvornErrOutOfMemory.
int32_t readSourceFile(const std::string& utf8Path, std::string& content);
// The same into a string that takes its room from its own memory resource.
int32_t readSourceFile(const std::string& utf8Path, std::pmr::string& content);

}  // namespace kelvorndb
