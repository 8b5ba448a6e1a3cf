#pragma once
// The binding of the chassis routing service library: loaded on first use
// (never retried, never closed), each function resolved by name on its first
// call. The first use is guarded, so threads may race it.
#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/vbx/core/vbxString.h"
#include "hwmanager/canlin/routing/RoutingServiceAbi.h"

namespace kelvrnhm_14_0 {

// Platform code of every call once the library could not be loaded.
inline constexpr int32_t kRoutingServiceMissing = -229860;
// Platform code of the library: the device needs a reset.
inline constexpr int32_t kRoutingDeviceNeedsReset = -88705;
inline constexpr const char kRoutingServiceLibrary[] = "libkelcsru.so";

class cRoutingServiceBinding {
 public:
  explicit cRoutingServiceBinding(const char* libraryName);
  cRoutingServiceBinding(const cRoutingServiceBinding&) = delete;
  cRoutingServiceBinding& operator=(const cRoutingServiceBinding&) = delete;

  // Each does nothing when the status holds an error.
  uint32_t createRoutingSession(nKELAPAL000::tStatus& status);
  void addRoute(uint32_t session, const wchar_t* source, const wchar_t* destination, int32_t mode,
                nKELAPAL000::tStatus& status);
  void commit(uint32_t session, nKELAPAL000::tStatus& status);
  void destroyRoutingSession(uint32_t session, nKELAPAL000::tStatus& status);
  // `needsReset` is not 0 when the device needs a reset.
  void doesDeviceNeedReset(const tDeviceGuid& guid, int32_t* needsReset, nKELAPAL000::tStatus& status);
  // The name, cut at its 0 or at the 256 characters of the buffer.
  void getDeviceNameByGUID(const tDeviceGuid& guid, kel::vbx::WideString& name, nKELAPAL000::tStatus& status);

  // Times the library was opened (0 or 1).
  uint32_t LoadAttempts();

 private:
  enum tFunction : uint32_t { kCreate, kAddRoute, kCommit, kDestroy, kNeedsReset, kDeviceName, kFunctionCount };
  // The function's address, loading the library on the first call; null
  // with the reason in the status.
  void* Function(tFunction function, nKELAPAL000::tStatus& status);

  std::mutex m_mutex;
  std::string m_libraryName;
  bool m_tried = false;
  bool m_loaded = false;
  void* m_handle = nullptr;
  void* m_functions[kFunctionCount] = {};
  uint32_t m_loadAttempts = 0;
};

// The process-wide binding of "libkelcsru.so".
cRoutingServiceBinding& RoutingService();

// The binding calls on the process-wide binding.
uint32_t createRoutingSession(nKELAPAL000::tStatus& status);
void addRoute(uint32_t session, const wchar_t* source, const wchar_t* destination, int32_t mode,
              nKELAPAL000::tStatus& status);
void commit(uint32_t session, nKELAPAL000::tStatus& status);
void destroyRoutingSession(uint32_t session, nKELAPAL000::tStatus& status);
void doesDeviceNeedReset(const tDeviceGuid& guid, int32_t* needsReset, nKELAPAL000::tStatus& status);
void getDeviceNameByGUID(const tDeviceGuid& guid, kel::vbx::WideString& name, nKELAPAL000::tStatus& status);

}  // namespace kelvrnhm_14_0
