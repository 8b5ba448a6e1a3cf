/*
 * Loads a shared library, looks up its symbols and formats link names, reporting failures through
 * the caller's status. A status that is already fatal makes each call do nothing, so calls can be
 * chained and checked once.
 */
#include "hwmanager/core/platform/tSharedLibrary.h"

#include <dlfcn.h>

#include <cstdio>

#include "foundation/keldynlib/keldynlib.h"
#include "hwmanager/core/apal/apalReport.h"

namespace nKELAPAL000 {

namespace {
constexpr const char kLibraryUnit[] = "library";
}

void tSharedLibrary::Open(const char* path, tStatus& status) {
  if (status.IsFatal()) return;
  // RTLD_NOW makes unresolved functions fail here instead of at their first call.
  m_handle = path != nullptr ? keldynlib_open(path, RTLD_NOW | RTLD_GLOBAL) : nullptr;
  if (m_handle == nullptr) HwmApalSetCode(status, kelapalerr_invalidParameter, kLibraryUnit, __LINE__);
  m_loaded = !status.IsFatal();
}

void* tSharedLibrary::GetSymbol(const char* name, tStatus& status) {
  if (status.IsFatal()) return nullptr;
  // A symbol whose address is null is reported like a missing one.
  void* address = m_loaded && name != nullptr ? ::dlsym(m_handle, name) : nullptr;
  if (address == nullptr) HwmApalSetCode(status, kelapalerr_invalidParameter, kLibraryUnit, __LINE__);
  return address;
}

void tSharedLibrary::Close(tStatus& status) {
  // With a fatal status the library stays loaded.
  if (status.IsFatal() || !m_loaded) return;
  ::dlclose(m_handle);
  m_handle = nullptr;
  m_loaded = false;
}

void FormatRboxLinkName(unsigned char a, unsigned char b, unsigned char c, std::string* name, tStatus& status) {
  if (status.IsFatal()) return;
  if (name == nullptr) {
    HwmApalSetCode(status, kelapalerr_invalidParameter, "LinkName", __LINE__);
    return;
  }
  char text[16];
  // Bytes 1, 0, 0 give "rbox:01:00:00": 13 characters and the terminator fit in 16.
  const int n = std::snprintf(text, sizeof text, "rbox:%02X:%02X:%02X", a, b, c);
  name->assign(text, static_cast<size_t>(n));
}

}  // namespace nKELAPAL000
