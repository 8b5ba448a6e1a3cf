/*
 * Binds the PXI chassis library at run time and forwards calls to it through a table of untyped
 * addresses. The constructor loads the file and fills the table, and each forwarding method casts
 * its entry to the matching signature and calls it. SimpleItem and SimpleSession sit on top, hold
 * one handle each and skip their status-taking calls once the status is negative. The forwarding
 * methods make no such check, so the table must be resolved before they are used.
 */
#include <dlfcn.h>

#include "foundation/keldynlib/keldynlib.h"
#include "foundation/status/kelerrStatus.h"
#include "hwmanager/core/pxi/kelqpxi.h"

namespace kelqpxi {

namespace {

// Each value indexes both kFunctionNames and m_functions, so the order here must match the name
// table: kClose is 14, and entry 14 there is "kelqpxi_close". A new function goes into both lists
// at the same position and raises kFunctionCount.
enum tFunction {
  kOpenPXISession,
  kOpenChassisByNumber,
  kOpenSlotByNumber,
  kOpenDeviceByAddr,
  kOpenContainingItem,
  kGetU32Attribute,
  kGetStringAttribute,
  kGetItemContainer,
  kDuplicateItemContainer,
  kItemIteratorBegin,
  kItemIteratorNextItem,
  kItemIteratorEnd,
  kDestroyItemContainer,
  kDuplicate,
  kClose,
  kWaitForSessionInvalidation,
  kCancelWaitForInvalidation,
};

// RTLD_NOW makes an unresolved function reference inside the library fail at load instead of at
// the first call; RTLD_GLOBAL offers its symbols to libraries loaded later.
constexpr int kLoadFlags = RTLD_NOW | RTLD_GLOBAL;

}  // namespace

// The bound is fixed at kFunctionCount, so a surplus name fails to compile, but a forgotten one
// silently leaves a null pointer at the end.
const char* const DynamicQPXILibrary::kFunctionNames[kFunctionCount] = {
    "kelqpxi_openPXISession",
    "kelqpxi_openChassisByNumber",
    "kelqpxi_openSlotByNumber",
    "kelqpxi_openDeviceByAddr",
    "kelqpxi_openContainingItem",
    "kelqpxi_getU32Attribute",
    "kelqpxi_getStringAttribute",
    "kelqpxi_getItemContainer",
    "kelqpxi_duplicateItemContainer",
    "kelqpxi_ItemIterator_begin",
    "kelqpxi_ItemIterator_nextItem",
    "kelqpxi_ItemIterator_end",
    "kelqpxi_destroyItemContainer",
    "kelqpxi_duplicate",
    "kelqpxi_close",
    "kelqpxi_waitForSessionInvalidation",
    "kelqpxi_cancelWaitForInvalidation",
};

// With a fatal status on entry nothing is loaded and the table stays null.
DynamicQPXILibrary::DynamicQPXILibrary(kelerr::Status& status, const char* path) {
  if (status.IsFatal()) return;
  m_handle = keldynlib_load(path, kLoadFlags, status);
  if (m_handle == nullptr) return;
  // Stops at the first lookup that makes the status fatal: if that is index 5, entries 6 to 16
  // stay null. IsLoaded is still true then, so only ResolvedCount() == kFunctionCount shows a
  // complete table.
  for (int i = 0; i < kFunctionCount && !status.IsFatal(); ++i)
    m_functions[i] = keldynlib_symbol(m_handle, kFunctionNames[i], status);
}

DynamicQPXILibrary::~DynamicQPXILibrary() {
  // The table's addresses may point to unmapped code from here on. Items and sessions must
  // therefore be destroyed first, as their destructors call close through it.
  if (m_handle != nullptr) keldynlib_unload(m_handle);
}

int DynamicQPXILibrary::ResolvedCount() const {
  int count = 0;
  for (void* function : m_functions) count += function != nullptr ? 1 : 0;
  return count;
}

// The compiler checks the arguments only against `type`, so a wrong pairing of index and type
// still compiles and calls the wrong function. The entry must not be null.
#define KELQPXI_CALL(index, type, ...) reinterpret_cast<type>(m_functions[index])(__VA_ARGS__)

tHandle DynamicQPXILibrary::openPXISession(uint32_t options, int32_t* status) {
  return KELQPXI_CALL(kOpenPXISession, tOpenPXISession, options, status);
}
tHandle DynamicQPXILibrary::openChassisByNumber(tHandle session, uint32_t number, int32_t* status) {
  return KELQPXI_CALL(kOpenChassisByNumber, tOpenChassisByNumber, session, number, status);
}
tHandle DynamicQPXILibrary::openSlotByNumber(tHandle item, uint32_t number, int32_t* status) {
  return KELQPXI_CALL(kOpenSlotByNumber, tOpenSlotByNumber, item, number, status);
}
tHandle DynamicQPXILibrary::openDeviceByAddr(tHandle session, const void* address, int32_t* status) {
  return KELQPXI_CALL(kOpenDeviceByAddr, tOpenDeviceByAddr, session, address, status);
}
tHandle DynamicQPXILibrary::openContainingItem(tHandle item, uint32_t value, int32_t* status) {
  return KELQPXI_CALL(kOpenContainingItem, tOpenContainingItem, item, value, status);
}
uint32_t DynamicQPXILibrary::getU32Attribute(tHandle item, uint32_t attribute, int32_t* status) {
  return KELQPXI_CALL(kGetU32Attribute, tGetU32Attribute, item, attribute, status);
}
const char* DynamicQPXILibrary::getStringAttribute(tHandle item, uint32_t attribute, int32_t* status) {
  return KELQPXI_CALL(kGetStringAttribute, tGetStringAttribute, item, attribute, status);
}
tHandle DynamicQPXILibrary::getItemContainer(tHandle item, uint32_t value, int32_t* status) {
  return KELQPXI_CALL(kGetItemContainer, tGetItemContainer, item, value, status);
}
tHandle DynamicQPXILibrary::duplicateItemContainer(tHandle container, int32_t* status) {
  return KELQPXI_CALL(kDuplicateItemContainer, tDuplicateItemContainer, container, status);
}
tHandle DynamicQPXILibrary::ItemIterator_begin(tHandle container, int32_t* status) {
  return KELQPXI_CALL(kItemIteratorBegin, tItemIteratorBegin, container, status);
}
tHandle DynamicQPXILibrary::ItemIterator_nextItem(tHandle iterator, int32_t* status) {
  return KELQPXI_CALL(kItemIteratorNextItem, tItemIteratorNextItem, iterator, status);
}
int32_t DynamicQPXILibrary::ItemIterator_end(tHandle iterator, int32_t* status) {
  return KELQPXI_CALL(kItemIteratorEnd, tItemIteratorEnd, iterator, status);
}
void DynamicQPXILibrary::destroyItemContainer(tHandle container) {
  KELQPXI_CALL(kDestroyItemContainer, tDestroyItemContainer, container);
}
tHandle DynamicQPXILibrary::duplicate(tHandle item, int32_t* status) {
  return KELQPXI_CALL(kDuplicate, tDuplicate, item, status);
}
void DynamicQPXILibrary::close(tHandle handle) { KELQPXI_CALL(kClose, tClose, handle); }
int32_t DynamicQPXILibrary::waitForSessionInvalidation(tHandle session, uint32_t value, int32_t* status) {
  return KELQPXI_CALL(kWaitForSessionInvalidation, tWaitForSessionInvalidation, session, value, status);
}
void DynamicQPXILibrary::cancelWaitForInvalidation(tHandle session) {
  KELQPXI_CALL(kCancelWaitForInvalidation, tCancelWaitForInvalidation, session);
}

#undef KELQPXI_CALL

// Handle 0 means there is nothing to close, as when a session was never opened. This covers
// SimpleSession too, whose handle is the session.
SimpleItem::~SimpleItem() {
  if (m_handle != 0 && m_library != nullptr) m_library->close(m_handle);
}

// A negative status on entry is kept and the library is not called, so the first error of a chain
// of calls survives. The 0 returned then is no attribute value; check `status`, which must not be
// null.
uint32_t SimpleItem::getU32Attribute(uint32_t attribute, int32_t* status) {
  if (*status < 0) return 0;
  return m_library->getU32Attribute(m_handle, attribute, status);
}

const char* SimpleItem::getStringAttribute(uint32_t attribute, int32_t* status) {
  if (*status < 0) return nullptr;
  return m_library->getStringAttribute(m_handle, attribute, status);
}

// Returns a bare handle that this object does not keep. Containers have their own
// destroyItemContainer, so do not wrap one in a SimpleItem, which would call close.
tHandle SimpleItem::getItemContainer(uint32_t value, int32_t* status) {
  if (*status < 0) return 0;
  return m_library->getItemContainer(m_handle, value, status);
}

// The status is tested before `library` is used, so an earlier failure opens no session and leaves
// handle 0, which the destructor ignores.
SimpleSession::SimpleSession(QPXILibrary* library, int32_t* status)
    : SimpleItem(library, *status < 0 ? 0 : library->openPXISession(0, status)) {}

tHandle SimpleSession::openDeviceByAddr(uint64_t first, uint64_t second, int32_t* status) {
  if (*status < 0) return 0;
  // The words lie side by side in memory, `first` at the lower address. The array is local, so its
  // pointer is valid only during the call.
  const uint64_t address[2] = {first, second};
  return m_library->openDeviceByAddr(m_handle, address, status);
}

tHandle SimpleSession::openChassisByNumber(uint32_t number, int32_t* status) {
  if (*status < 0) return 0;
  return m_library->openChassisByNumber(m_handle, number, status);
}

int32_t SimpleSession::waitForSessionInvalidation(uint32_t value, int32_t* status) {
  if (*status < 0) return 0;
  return m_library->waitForSessionInvalidation(m_handle, value, status);
}

// Takes no status, so an earlier error does not keep it from running; only a session that was
// never opened is skipped.
void SimpleSession::cancelWaitForInvalidation() {
  if (m_handle != 0) m_library->cancelWaitForInvalidation(m_handle);
}

}  // namespace kelqpxi
