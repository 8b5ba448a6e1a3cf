/*
 * Forwards calls to the chassis routing service library, which is opened at run time, so its
 * absence shows up as a status code on the call and not as a failure to load this module. Each
 * binding method gets its address from Function, casts it to the matching csru type and calls it
 * with the caller's status record. Text goes out through cServiceText and comes back through a
 * fixed local buffer. The free functions at the end pass everything to one process-wide binding.
 */
#include "hwmanager/canlin/routing/RoutingService.h"

#include <dlfcn.h>

#include <cwchar>
#include <memory>
#include <new>

#include "foundation/keldynlib/keldynlib.h"
#include "hwmanager/core/apal/apalReport.h"

namespace kelvrnhm_14_0 {

namespace {

constexpr const char kUnit[] = "RoutingService";

// Indexed by tFunction, so the order here must match that enum; a swapped pair would call an
// address through the wrong signature.
const char* const kFunctionNames[] = {"createRoutingSession",  "addRoute",           "commit",
                                      "destroyRoutingSession", "doesDeviceNeedReset", "getDeviceNameByGUID"};

void SetCode(nKELAPAL000::tStatus& status, int64_t code, int line) {
  nKELAPAL000::HwmApalSetCode(status, code, kUnit, line);
}

// A 0-terminated copy of `text` as the library's string object.
class cServiceText {
 public:
  // Without memory the object keeps its null pointers and the status holds the error, so the
  // caller must test the status before it uses Get().
  cServiceText(const wchar_t* text, nKELAPAL000::tStatus& status) {
    if (status.IsFatal()) return;
    const size_t length = text != nullptr ? std::wcslen(text) : 0;
    m_chars.reset(new (std::nothrow) wchar_t[length + 1]);
    if (!m_chars) {
      SetCode(status, kelapalerr_memoryFull, __LINE__);
      return;
    }
    if (length > 0) std::wmemcpy(m_chars.get(), text, length);
    m_chars[length] = L'\0';
    m_object.begin = m_chars.get();
    // `end` points at the terminating 0 and capacityEnd equals it, leaving no spare room. For
    // L"ab" three characters are allocated and both pointers are begin + 2.
    m_object.end = m_chars.get() + length;
    m_object.capacityEnd = m_object.end;
  }
  const tServiceString* Get() const { return &m_object; }

 private:
  std::unique_ptr<wchar_t[]> m_chars;
  tServiceString m_object;
};

}  // namespace

cRoutingServiceBinding::cRoutingServiceBinding(const char* libraryName)
    : m_libraryName(libraryName != nullptr ? libraryName : "") {}

uint32_t cRoutingServiceBinding::LoadAttempts() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_loadAttempts;
}

// The lock covers loading and lookup only. It is released before the caller uses the address, so
// the binding does not serialize the library calls themselves.
void* cRoutingServiceBinding::Function(tFunction function, nKELAPAL000::tStatus& status) {
  if (status.IsFatal()) return nullptr;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_tried) {
    // Set before the open, so a failed attempt also counts and later calls go straight to the
    // missing-library code.
    m_tried = true;
    ++m_loadAttempts;
    m_handle = keldynlib_open(m_libraryName.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (m_handle == nullptr) SetCode(status, kelapalerr_invalidParameter, __LINE__);
    // The status held no error on entry, so an error here can only come from the failed open.
    m_loaded = !status.IsFatal();
  }
  if (!m_loaded) {
    // The record is cleared to drop the code set by the failed open, keeping only the caller's
    // structSize. The first call and all later ones therefore report the same -229860.
    const uint64_t form = status.structSize;
    status = nKELAPAL000::tStatus{};
    status.structSize = form;
    SetCode(status, kRoutingServiceMissing, __LINE__);
    return nullptr;
  }
  // Addresses are kept once found. A name that was not found stays null and is looked up again on
  // the next call.
  if (m_functions[function] == nullptr) {
    m_functions[function] = ::dlsym(m_handle, kFunctionNames[function]);
    if (m_functions[function] == nullptr) SetCode(status, kelapalerr_invalidParameter, __LINE__);
  }
  return m_functions[function];
}

uint32_t cRoutingServiceBinding::createRoutingSession(nKELAPAL000::tStatus& status) {
  auto call = reinterpret_cast<csru::tCreateRoutingSession>(Function(kCreate, status));
  // The 0 returned without a call is no marker of failure by itself; callers test the status.
  return call != nullptr ? call(&status) : 0;
}

void cRoutingServiceBinding::addRoute(uint32_t session, const wchar_t* source, const wchar_t* destination,
                                      int32_t mode, nKELAPAL000::tStatus& status) {
  auto call = reinterpret_cast<csru::tAddRoute>(Function(kAddRoute, status));
  if (call == nullptr) return;
  const cServiceText from(source, status);
  const cServiceText to(destination, status);
  // Covers both copies: if the first fails, the second does nothing and the error is still in the
  // status here.
  if (status.IsFatal()) return;
  int32_t output = 0;
  call(session, from.Get(), to.Get(), mode, &output, &status);
}

void cRoutingServiceBinding::commit(uint32_t session, nKELAPAL000::tStatus& status) {
  auto call = reinterpret_cast<csru::tCommit>(Function(kCommit, status));
  if (call != nullptr) call(session, &status);
}

void cRoutingServiceBinding::destroyRoutingSession(uint32_t session, nKELAPAL000::tStatus& status) {
  auto call = reinterpret_cast<csru::tDestroyRoutingSession>(Function(kDestroy, status));
  if (call != nullptr) call(session, &status);
}

void cRoutingServiceBinding::doesDeviceNeedReset(const tDeviceGuid& guid, int32_t* needsReset,
                                                 nKELAPAL000::tStatus& status) {
  auto call = reinterpret_cast<csru::tDoesDeviceNeedReset>(Function(kNeedsReset, status));
  if (call == nullptr) return;
  // A local flag lets callers pass null for `needsReset`. When the function cannot be resolved,
  // the caller's variable is left untouched, so it should be initialized beforehand.
  int32_t flag = 0;
  call(guid, &flag, &status);
  if (needsReset != nullptr) *needsReset = flag;
}

void cRoutingServiceBinding::getDeviceNameByGUID(const tDeviceGuid& guid, kel::vbx::WideString& name,
                                                 nKELAPAL000::tStatus& status) {
  auto call = reinterpret_cast<csru::tGetDeviceNameByGUID>(Function(kDeviceName, status));
  if (call == nullptr) return;
  // One character more than the room keeps the text terminated whatever the
  // library writes into the room.
  std::unique_ptr<wchar_t[]> buffer(new (std::nothrow) wchar_t[kDeviceNameRoom + 1]());
  if (!buffer) {
    SetCode(status, kelapalerr_memoryFull, __LINE__);
    return;
  }
  tServiceString text;
  text.begin = buffer.get();
  text.end = buffer.get();
  // The library is told of 256 characters while the buffer has 257, all zero at the start.
  text.capacityEnd = buffer.get() + kDeviceNameRoom;
  call(guid, &text, &status);
  if (status.IsFatal()) return;
  // The length comes from the first 0 in the buffer and not from text.end, so it does not depend
  // on the library updating that pointer.
  const uint32_t length = static_cast<uint32_t>(std::wcslen(buffer.get()));
  // Nothing thrown by the assignment leaves this method; it becomes the memory code, which the
  // route terminal query recognizes.
  try {
    name.Assign(buffer.get(), length);
  } catch (...) {
    SetCode(status, kelapalerr_memoryFull, __LINE__);
  }
}

cRoutingServiceBinding& RoutingService() {
  // Built on first use; the language makes this initialization happen once even when threads
  // arrive together.
  static cRoutingServiceBinding binding(kRoutingServiceLibrary);
  return binding;
}

uint32_t createRoutingSession(nKELAPAL000::tStatus& status) { return RoutingService().createRoutingSession(status); }
void addRoute(uint32_t session, const wchar_t* source, const wchar_t* destination, int32_t mode,
              nKELAPAL000::tStatus& status) {
  RoutingService().addRoute(session, source, destination, mode, status);
}
void commit(uint32_t session, nKELAPAL000::tStatus& status) { RoutingService().commit(session, status); }
void destroyRoutingSession(uint32_t session, nKELAPAL000::tStatus& status) {
  RoutingService().destroyRoutingSession(session, status);
}
void doesDeviceNeedReset(const tDeviceGuid& guid, int32_t* needsReset, nKELAPAL000::tStatus& status) {
  RoutingService().doesDeviceNeedReset(guid, needsReset, status);
}
void getDeviceNameByGUID(const tDeviceGuid& guid, kel::vbx::WideString& name, nKELAPAL000::tStatus& status) {
  RoutingService().getDeviceNameByGUID(guid, name, status);
}

}  // namespace kelvrnhm_14_0
