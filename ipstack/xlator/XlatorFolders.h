#pragma once
// The folders the translator looks in: the maker's shared folder (also its
// 32-bit twin) and the multi-arch library folder as the client library
// finds them, the local state folder and the temporary folder of the
// foundation.
#include <string>

namespace kelerr {
class Status;
}

namespace kelxlator::folders {

// Each does nothing when the status already holds an error.
void GetShared32Dir(std::string& out, kelerr::Status& status);
void GetSharedDir(std::string& out, kelerr::Status& status);
void GetMultiarchLibDir(std::string& out, kelerr::Status& status);
void GetKelLocalStateDir(std::string& out, kelerr::Status& status);
void GetTempDir(std::string& out, kelerr::Status& status);

// The shared 32-bit folder followed by "/errors".
void GetErrorsDir(std::string& out, kelerr::Status& status);

}  // namespace kelxlator::folders
