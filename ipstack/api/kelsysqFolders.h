#pragma once
// The maker's folders as the client library finds them. Each does nothing
// when the status already holds an error.
#include <cstdint>
#include <string>

namespace kelerr {
class Status;
}

namespace kelsysq {

// The trimmed content of "/etc/kelware/share/share.dir", or
// "/usr/local/kelware/share" when that file cannot be read.
void GetSharedDir(std::string& out, kelerr::Status& status);
// The same folder; returns the status's code, untouched, when it already
// holds an error, the code of a failure of its own, else 0.
int32_t GetShared32Dir(std::string& out, kelerr::Status& status);
// "multiarchlibdir" of the standard-path table; failures of building the
// table are merged into the status.
void GetMultiarchLibDir(std::string& out, kelerr::Status& status);

}  // namespace kelsysq
