#pragma once
// A shared library held open by the platform layer.
#include <string>

#include "foundation/kelapal/quarks/tStatus.h"

namespace nKELAPAL000 {

class tSharedLibrary {
 public:
  tSharedLibrary() = default;
  // Does not close the library.
  ~tSharedLibrary() = default;

  // dlopen with RTLD_NOW | RTLD_GLOBAL; failure sets -52005. Loaded exactly
  // when the status holds no error afterwards.
  void Open(const char* path, tStatus& status);
  // dlsym; not loaded or a missing name sets -52005 and gives null.
  void* GetSymbol(const char* name, tStatus& status);
  // dlclose when the status holds no error and the library is loaded.
  void Close(tStatus& status);

  bool IsLoaded() const { return m_loaded; }

 private:
  bool m_loaded = false;
  void* m_handle = nullptr;
};

// Writes "rbox:%02X:%02X:%02X" into `name`; null `name` is -52005 (unit
// "LinkName"). Nothing happens when the status holds an error.
void FormatRboxLinkName(unsigned char a, unsigned char b, unsigned char c, std::string* name, tStatus& status);
inline constexpr const char kDefaultRboxLinkName[] = "rbox:01:00:00";

}  // namespace nKELAPAL000
