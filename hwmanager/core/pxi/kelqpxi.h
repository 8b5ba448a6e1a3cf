#pragma once
// Run-time binding of the PXI chassis library "libkelqpxi.so.1", which is
// not part of this system and may be missing: its seventeen functions,
// resolved by name, offered as virtual operations, and two small holders
// that close an item or session handle when they go.
#include <cstdint>

namespace kelerr {
class Status;
}

namespace kelqpxi {

using tHandle = uint64_t;

inline constexpr const char kLibraryName[] = "libkelqpxi.so.1";
// Attributes of a device item.
inline constexpr uint32_t kAttributeChassisNumber = 4096;
inline constexpr uint32_t kAttributeSlotNumber = 8200;

// Signatures of the library functions (library status last, negative = failure).
extern "C" {
using tOpenPXISession = tHandle (*)(uint32_t options, int32_t* status);
using tOpenChassisByNumber = tHandle (*)(tHandle session, uint32_t number, int32_t* status);
using tOpenSlotByNumber = tHandle (*)(tHandle item, uint32_t number, int32_t* status);
using tOpenDeviceByAddr = tHandle (*)(tHandle session, const void* address, int32_t* status);
using tOpenContainingItem = tHandle (*)(tHandle item, uint32_t value, int32_t* status);
using tGetU32Attribute = uint32_t (*)(tHandle item, uint32_t attribute, int32_t* status);
using tGetStringAttribute = const char* (*)(tHandle item, uint32_t attribute, int32_t* status);
using tGetItemContainer = tHandle (*)(tHandle item, uint32_t value, int32_t* status);
using tDuplicateItemContainer = tHandle (*)(tHandle container, int32_t* status);
using tItemIteratorBegin = tHandle (*)(tHandle container, int32_t* status);
using tItemIteratorNextItem = tHandle (*)(tHandle iterator, int32_t* status);
using tItemIteratorEnd = int32_t (*)(tHandle iterator, int32_t* status);
using tDestroyItemContainer = void (*)(tHandle container);
using tDuplicate = tHandle (*)(tHandle item, int32_t* status);
using tClose = void (*)(tHandle handle);
using tWaitForSessionInvalidation = int32_t (*)(tHandle session, uint32_t value, int32_t* status);
using tCancelWaitForInvalidation = void (*)(tHandle session);
}

class QPXILibrary {
 public:
  virtual ~QPXILibrary() = default;
  virtual tHandle openPXISession(uint32_t options, int32_t* status) = 0;
  virtual tHandle openChassisByNumber(tHandle session, uint32_t number, int32_t* status) = 0;
  virtual tHandle openSlotByNumber(tHandle item, uint32_t number, int32_t* status) = 0;
  virtual tHandle openDeviceByAddr(tHandle session, const void* address, int32_t* status) = 0;
  virtual tHandle openContainingItem(tHandle item, uint32_t value, int32_t* status) = 0;
  virtual uint32_t getU32Attribute(tHandle item, uint32_t attribute, int32_t* status) = 0;
  virtual const char* getStringAttribute(tHandle item, uint32_t attribute, int32_t* status) = 0;
  virtual tHandle getItemContainer(tHandle item, uint32_t value, int32_t* status) = 0;
  virtual tHandle duplicateItemContainer(tHandle container, int32_t* status) = 0;
  virtual tHandle ItemIterator_begin(tHandle container, int32_t* status) = 0;
  virtual tHandle ItemIterator_nextItem(tHandle iterator, int32_t* status) = 0;
  virtual int32_t ItemIterator_end(tHandle iterator, int32_t* status) = 0;
  virtual void destroyItemContainer(tHandle container) = 0;
  virtual tHandle duplicate(tHandle item, int32_t* status) = 0;
  virtual void close(tHandle handle) = 0;
  virtual int32_t waitForSessionInvalidation(tHandle session, uint32_t value, int32_t* status) = 0;
  virtual void cancelWaitForInvalidation(tHandle session) = 0;
};

class DynamicQPXILibrary : public QPXILibrary {
 public:
  static constexpr int kFunctionCount = 17;
  static const char* const kFunctionNames[kFunctionCount];

  // Loads the library (now and global binding) and resolves every function;
  // a failure records -52005 in `status` and leaves the missing addresses
  // (all of them when the library did not load) empty. `path` replaces the
  // library name where a caller needs another file.
  explicit DynamicQPXILibrary(kelerr::Status& status, const char* path = kLibraryName);
  ~DynamicQPXILibrary() override;
  DynamicQPXILibrary(const DynamicQPXILibrary&) = delete;
  DynamicQPXILibrary& operator=(const DynamicQPXILibrary&) = delete;

  bool IsLoaded() const { return m_handle != nullptr; }
  // Number of functions resolved.
  int ResolvedCount() const;

  tHandle openPXISession(uint32_t options, int32_t* status) override;
  tHandle openChassisByNumber(tHandle session, uint32_t number, int32_t* status) override;
  tHandle openSlotByNumber(tHandle item, uint32_t number, int32_t* status) override;
  tHandle openDeviceByAddr(tHandle session, const void* address, int32_t* status) override;
  tHandle openContainingItem(tHandle item, uint32_t value, int32_t* status) override;
  uint32_t getU32Attribute(tHandle item, uint32_t attribute, int32_t* status) override;
  const char* getStringAttribute(tHandle item, uint32_t attribute, int32_t* status) override;
  tHandle getItemContainer(tHandle item, uint32_t value, int32_t* status) override;
  tHandle duplicateItemContainer(tHandle container, int32_t* status) override;
  tHandle ItemIterator_begin(tHandle container, int32_t* status) override;
  tHandle ItemIterator_nextItem(tHandle iterator, int32_t* status) override;
  int32_t ItemIterator_end(tHandle iterator, int32_t* status) override;
  void destroyItemContainer(tHandle container) override;
  tHandle duplicate(tHandle item, int32_t* status) override;
  void close(tHandle handle) override;
  int32_t waitForSessionInvalidation(tHandle session, uint32_t value, int32_t* status) override;
  void cancelWaitForInvalidation(tHandle session) override;

 private:
  void* m_handle = nullptr;
  void* m_functions[kFunctionCount] = {};
};

// One item handle of the library, closed on destruction.
class SimpleItem {
 public:
  SimpleItem(QPXILibrary* library, tHandle handle) : m_library(library), m_handle(handle) {}
  virtual ~SimpleItem();
  SimpleItem(const SimpleItem&) = delete;
  SimpleItem& operator=(const SimpleItem&) = delete;

  virtual uint32_t getU32Attribute(uint32_t attribute, int32_t* status);
  virtual const char* getStringAttribute(uint32_t attribute, int32_t* status);
  virtual tHandle getItemContainer(uint32_t value, int32_t* status);

  tHandle GetHandle() const { return m_handle; }

 protected:
  QPXILibrary* m_library;
  tHandle m_handle;
};

// A session of the library; its handle is the session.
class SimpleSession : public SimpleItem {
 public:
  SimpleSession(QPXILibrary* library, int32_t* status);

  // The two words form one 16-byte address.
  virtual tHandle openDeviceByAddr(uint64_t first, uint64_t second, int32_t* status);
  virtual tHandle openChassisByNumber(uint32_t number, int32_t* status);
  virtual int32_t waitForSessionInvalidation(uint32_t value, int32_t* status);
  virtual void cancelWaitForInvalidation();
};

}  // namespace kelqpxi
