#pragma once
// Reading a whole file into a byte buffer that ends in a NUL.
#include <vector>

namespace kelerr {
class Status;
}

namespace kelsysq {

// Reads every byte of the file at `path` into `buffer` and appends a NUL.
//   -52006 the file cannot be opened ("error opening file")
//   -52008 it is no regular file, cannot be sized, or reads short
//          ("didn't read full content of file", with "fileSize" and "fread_return")
//   -52000 no memory
void ReadWholeFile(const char* path, std::vector<char>& buffer, kelerr::Status& status);

}  // namespace kelsysq
