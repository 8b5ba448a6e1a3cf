#pragma once
// Walks the interface folders of one interface type under
// "/proc/driver/kel/*/deviceInterfaces/" and reads their files.
#include <glob.h>

#include <cstddef>

#include "foundation/kelapal/quarks/tBasicString.h"
#include "foundation/kelapal/quarks/tStatus.h"
#include "hwmanager/core/apal/tInterfacePath.h"

namespace nKELAPAL000 {

class tDeviceInterfaceIterator {
 public:
  // Lists the folders named after `interfaceTypeName`, a backslash and an
  // instance part. Runs whatever `status` held before.
  tDeviceInterfaceIterator(const char* interfaceTypeName, tStatus& status);
  ~tDeviceInterfaceIterator();
  tDeviceInterfaceIterator(const tDeviceInterfaceIterator&) = delete;
  tDeviceInterfaceIterator& operator=(const tDeviceInterfaceIterator&) = delete;

  bool isDone() const;
  // Only while !isDone().
  void next();

  // The device-node path named by the current interface's "interfacePath".
  void getInterfacePath(tInterfacePath& path, tStatus& status);
  // Raw bytes of one file of the current device's "busProperties" or
  // "deviceProperties" folder. `size` (may be null) gets the file's byte
  // count; without a big enough buffer the result is -52019.
  void getBusProperty(const char* name, void* buffer, size_t capacity, size_t* size, tStatus& status);
  void getDeviceProperty(const char* name, void* buffer, size_t capacity, size_t* size, tStatus& status);
  // The current device's folder name.
  void getDriverName(tBasicString& name, tStatus& status);

  // The current interface folder, or null.
  const char* currentPath() const { return m_position != nullptr ? *m_position : nullptr; }

 private:
  void readProperty(const char* folder, const char* name, void* buffer, size_t capacity, size_t* size,
                    tStatus& status);

  glob_t m_matches{};
  bool m_haveMatches = false;
  char** m_position = nullptr;
};

}  // namespace nKELAPAL000
