/*
 * Turns an untyped interface request into a typed registry call and back. Acquire checks its
 * arguments, picks the branch by type number, copies the descriptor and stores an interface
 * pointer; release asks the object for its type and reverses the casts. Exceptions thrown by the
 * registry calls end up as internal errors in the status.
 */
#include "hwmanager/core/entry/HwmEntry.h"

#include <cstddef>
#include <cstring>

#include "hwmanager/core/hwmIds.h"
#include "hwmanager/core/port/cDevPort.h"
#include "hwmanager/core/registry/cDeviceRegistry.h"
#include "hwmanager/core/system/cHwSystem.h"
#include "hwmanager/core/trace/cHwmTrace.h"

// The descriptor arrives as raw bytes, so its layout is a binary contract: four 32-bit integers
// fill bytes 0 to 15, two pointers bytes 16 to 31, the rescan byte is at 32, and padding brings
// the size to 40.
static_assert(offsetof(kelvrnhm::tDevPortAcquireDescriptor, imageFolder) == 16);
static_assert(offsetof(kelvrnhm::tDevPortAcquireDescriptor, modulePath) == 24);
static_assert(offsetof(kelvrnhm::tDevPortAcquireDescriptor, rescan) == 32);

namespace kelvrnhm {

void AcquireHwmInterface(cDeviceRegistry& registry, int32_t type, uint32_t descriptorSize, const void* descriptor,
                         void** out, cEnsStatus* status) {
  if (status == nullptr) return;
  cHwmTrace trace(*status, kFileIdEntryPoints, __LINE__, "KELVORN_EnsAcquireHwmInterface");
  trace.Signed(type, "a_Type %d ");
  if (out == nullptr || descriptor == nullptr) {
    InternalError<kFileIdEntryPoints>(*status, __LINE__);
    return;
  }
  // A status that is fatal on entry returns before `*out` is cleared, so the caller's pointer
  // keeps its old value. Past this point `*out` is null unless the registry succeeds.
  if (status->IsFatal()) return;
  *out = nullptr;
  try {
    if (type == static_cast<int32_t>(cDevPort::kInterfaceType)) {
      if (descriptorSize < kDevPortDescriptorMinSize) {
        InternalError<kFileIdEntryPoints>(*status, __LINE__);
      } else {
        tDevPortAcquireDescriptor d;
        // Copying avoids any alignment demand on the caller's buffer. A longer descriptor is
        // accepted and its extra bytes are ignored.
        std::memcpy(&d, descriptor, sizeof d);
        cDevPort* port = nullptr;
        if (registry.AcquireDevPortIF(static_cast<uint32_t>(d.protocol), static_cast<uint32_t>(d.logicalNumber),
                                      static_cast<uint32_t>(d.firmwareConfigId), d.imageFolder, d.modulePath,
                                      d.rescan != 0, &port, *status))
          *out = static_cast<iDevPortEnsIF*>(port);
      }
    } else if (type == static_cast<int32_t>(cHwSystem::kInterfaceType)) {
      if (descriptorSize < kHwSysInfoDescriptorMinSize) {
        InternalError<kFileIdEntryPoints>(*status, __LINE__);
      } else {
        tHwSysInfoAcquireDescriptor d;
        std::memcpy(&d, descriptor, sizeof d);
        cHwSystem* system = nullptr;
        if (registry.AcquireHwSysInfoIF(d.imageFolder, d.modulePath, &system, *status))
          *out = static_cast<iHwSystem4*>(system);
      }
    } else {
      InternalError<kFileIdEntryPoints>(*status, __LINE__);
    }
  } catch (...) {
    InternalError<kFileIdEntryPoints>(*status, __LINE__);
  }
  trace.Pointer(*out, "a_pInterface %p ");
}

void ReleaseHwmInterface(cDeviceRegistry& registry, void* object, cEnsStatus* status) {
  cEnsStatus ignored;
  cEnsStatus& target = status != nullptr ? *status : ignored;
  cHwmTrace trace(target, kFileIdEntryPoints, __LINE__, "KELVORN_EnsReleaseHwmInterface");
  trace.Pointer(object, "a_pInterface %p ");
  if (object == nullptr) {
    InternalError<kFileIdEntryPoints>(target, __LINE__);
    return;
  }
  // The registry gets a fresh status, so an error the caller already holds does not stop the
  // release. The result is merged into the caller's status at the end.
  cEnsStatus local;
  try {
    // Acquire stored an iDevPortEnsIF or iHwSystem4 pointer, which is read here as iEnsIF. That
    // base must therefore sit at the start of both interfaces.
    auto* root = static_cast<iEnsIF*>(object);
    const uint32_t type = root->GetVersion();
    if (type == cDevPort::kInterfaceType)
      registry.ReleaseDevPortIF(static_cast<iDevPortEnsIF*>(root), local);
    else if (type == cHwSystem::kInterfaceType)
      registry.ReleaseHwSysInfoIF(static_cast<cHwSystem*>(static_cast<iHwSystem4*>(root)), local);
    else
      InternalError<kFileIdEntryPoints>(local, __LINE__);
  } catch (...) {
    InternalError<kFileIdEntryPoints>(local, __LINE__);
  }
  target.Merge(local);
}

}  // namespace kelvrnhm
