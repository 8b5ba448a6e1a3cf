#pragma once
// A simulated root for a whole test program: every product folder the API
// library touches (error log, version file, error texts, trace settings)
// lies below it. Set before the first test runs.
#include <string>

namespace apitest {

// The simulated root of this process.
const std::string& SysrootPath();
// The product's log folder below it (created).
std::string LogFolder();
// The product folder below it ("kel-vorn" in the data root; created).
std::string ProductFolder();
// The English error-text folder below it (created).
std::string EnglishErrorFolder();
// The product folder of any kind below it (created).
std::string CreateProductFolder(int kind);

}  // namespace apitest
