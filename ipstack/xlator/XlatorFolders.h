#pragma once
// The folders the translator looks in. The client library's folder helpers
// are not built yet; these answer from the foundation's standard folders:
// the maker's shared folder (also its 32-bit twin), the multi-arch library
// folder of the standard-path table, the local state folder and the
// temporary folder.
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
