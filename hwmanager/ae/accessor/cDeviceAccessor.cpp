/*
 * Turns device, port and data-object calls into requests on a proxy for one device node and folds
 * the driver's outcome into the caller's status. The constructor installs a general proxy;
 * OpenPath finds the node, installs the proxy that suits the board and sets m_open, without which
 * requests fail with kelvornErrHwDeviceNotOpen. Requests pass through Issue, with IssueCleanup for
 * tear-down and IssueBlocking for calls with a timeout. The core's slots at the end forward to the
 * Dob methods or refuse the call.
 */
#include "hwmanager/ae/accessor/cDeviceAccessor.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "foundation/kelapal/quarks/kelapalClock.h"
#include "foundation/status/kelerrStatus.h"
#include "foundation/sysroot/kelSysroot.h"
#include "hwmanager/ae/accessor/cProxyStatusLink.h"
#include "hwmanager/ae/proxy/tInterfaceProxy_q512.h"
#include "hwmanager/ae/settings/PortSettingsFile.h"
#include "hwmanager/core/apal/tDeviceInterfaceIterator.h"
#include "kelvornStatus.h"
#include "foundation/vbx/core/vbxSleep.h"

namespace kelvrnhm_ae_1_0 {

namespace {

// 64 bits wide, so the conversion to nanoseconds in WaitForNode cannot wrap even if the value is
// raised above 4294.
constexpr uint64_t kNodeWaitMs = 1000;
constexpr uint32_t kStateWaitMs = 1000;

// The mask drops the sign bit and the low ten bits, so 0x3FF63000 to 0x3FF633FF match as well as
// 0xBFF63000 to 0xBFF633FF. For example, 0xBFF6308A masks to 0x3FF63000 and counts as a product
// code.
bool IsProductCode(int32_t code) { return (static_cast<uint32_t>(code) & 0x7FFFFC00u) == 0x3FF63000u; }

// Both range tests rely on the host text ids being consecutive. GetPortProperty also relies on the
// two ranges listing the texts in the same order.
bool IsHostTextPort(uint32_t id) { return id >= kPropHostIpV4 && id <= kPropHostDescription; }
bool IsHostTextDob(uint32_t id) { return id >= kPropDobHostIpV4 && id <= kPropDobHostDescription; }

// Decides whether SetPortProperty also passes a written value on to PortSettingWritten: an id
// without an item name is left out.
bool IsPersisted(uint32_t id) { return PortSettingItemName(id) != nullptr; }

}  // namespace

// Gives the caller a new accessor to own, or null. A status that is already fatal on entry also
// leads to null, because the check after construction does not tell old errors from new ones.
iDeviceAccessor* MakeDeviceAccessor(cEnsStatus& status) {
  auto* accessor = new (std::nothrow) cDeviceAccessor(status);
  if (accessor == nullptr) status.SetSystemError(kAeComponent, kFileIdAccessor, __LINE__, kelapalerr_memoryFull);
  if (accessor != nullptr && status.IsFatal()) {
    delete accessor;
    return nullptr;
  }
  return accessor;
}

// Rounds up, so a short positive timeout never turns into 0, which would mean a poll: 0.0001 s
// gives 1 ms and 0.0015 s gives 2 ms, while 1.0 s stays 1000 ms. Negative values wait forever. NaN
// answers false and leaves `ms` unwritten.
bool TimeoutToMilliseconds(double seconds, uint32_t& ms) {
  if (std::isnan(seconds)) return false;
  if (seconds == 0) {
    ms = 0;
  } else if (seconds < 0) {
    ms = kWaitForever;
  } else {
    const double product = seconds * 1000.0;
    // Tested before the cast, since converting a double outside the range of uint32_t is undefined
    // behaviour.
    if (product >= 4294967295.0) {
      ms = kWaitForever;
    } else {
      const auto whole = static_cast<uint32_t>(product);
      ms = static_cast<double>(whole) < product ? whole + 1 : whole;
    }
  }
  return true;
}

// Installs a proxy before any device is known, so m_node and m_requests point at a real object
// from the start. OpenPath replaces it once the board has been identified.
cDeviceAccessor::cDeviceAccessor(cEnsStatus& status) {
  std::shared_ptr<nKELAPAL000::tDeviceInterfaceProxy> proxy;
  try {
    proxy = std::make_shared<tInterfaceProxy_ae>();
  } catch (const std::bad_alloc&) {
    status.SetSystemError(kAeComponent, kFileIdAccessor, __LINE__, kelapalerr_memoryFull);
    return;
  }
  Install(std::move(proxy), status, __LINE__);
}

// Sets the three members together, because m_node and m_requests are plain pointers into the
// object m_owner holds; changing m_owner alone would leave them dangling. The dynamic_cast asks
// the same object for its request interface, and a null proxy or one lacking that interface
// becomes an internal error at the caller's line.
void cDeviceAccessor::Install(std::shared_ptr<nKELAPAL000::tDeviceInterfaceProxy> proxy, cEnsStatus& status,
                              uint32_t line) {
  m_owner = std::move(proxy);
  m_node = m_owner.get();
  m_requests = dynamic_cast<iInterfaceProxy_ae*>(m_node);
  if (m_node == nullptr || m_requests == nullptr) status.SetInternalError(kAeComponent, kFileIdAccessor, line);
}

// ---- request discipline ---------------------------------------------------

template <typename Send>
bool cDeviceAccessor::Issue(cEnsStatus& status, uint32_t line, Send&& send) {
  if (!m_open) status.SetError(kAeComponent, kFileIdAccessor, line, kelvornErrHwDeviceNotOpen);
  if (status.IsFatal() || m_requests == nullptr) return false;
  {
    // The braces end the link's lifetime before the status is examined, so nothing it writes on
    // destruction is missed.
    cProxyStatusLink link(status, line);
    send(link.Driver());
  }
  // A product code is recorded again as an error of this component at the requesting line. Other
  // fatal codes keep the form they arrived in. The code has to be saved before Clear wipes it.
  if (status.IsFatal() && IsProductCode(status.GetCode())) {
    const int32_t code = status.GetCode();
    status.Clear();
    status.SetError(kAeComponent, kFileIdAccessor, line, code);
  }
  return status.IsNonFatal();
}

// Sends with a fresh status, because Issue would refuse the request if the caller's status already
// held an error. Tear-down after a failure thus still reaches the driver, and its own result is
// merged in afterwards. The accessor must still be open.
template <typename Send>
void cDeviceAccessor::IssueCleanup(cEnsStatus& status, uint32_t line, Send&& send) {
  cEnsStatus fresh;
  Issue(fresh, line, send);
  status.Merge(fresh);
}

// Repeats a request for as long as it ends with kelapalerr_interrupted, within the caller's time
// limit. Timeout 0 is a poll and kWaitForever is passed on unchanged with no limit of its own;
// other values shrink with the time already spent. Attempts collect their errors in a local
// status, so an interruption that was overcome does not show in the caller's. True means the
// request was answered and the merged status holds no error.
template <typename Send>
bool cDeviceAccessor::IssueBlocking(cEnsStatus& status, uint32_t line, uint32_t timeoutMs, bool readKind,
                                    Send&& send) {
  if (!m_open) status.SetError(kAeComponent, kFileIdAccessor, line, kelvornErrHwDeviceNotOpen);
  if (status.IsFatal()) return false;
  bool answered = false;
  const bool timed = timeoutMs != 0 && timeoutMs != kWaitForever;
  const uint64_t start = nKELAPAL000::GetMonotonicNanoseconds();
  // Widened before multiplying, as the product no longer fits in 32 bits from 4295 ms on.
  const uint64_t limitNs = uint64_t(timeoutMs) * 1000000u;
  cEnsStatus attempt;
  for (;;) {
    attempt.Clear();
    uint32_t sendMs = timeoutMs;
    if (timed) {  // the remaining time, a started millisecond counting whole, at least 1
      const uint64_t elapsed = nKELAPAL000::GetMonotonicNanoseconds() - start;
      // With a limit of 100 ms and 30.2 ms gone, 69.8 ms remain and 70 is sent. The comparison
      // comes first because the unsigned subtraction would wrap once the limit has passed, and the
      // minimum of 1 keeps a timed wait from becoming a poll.
      sendMs = elapsed >= limitNs ? 1 : std::max<uint32_t>(1, uint32_t((limitNs - elapsed + 999999u) / 1000000u));
    }
    if (Issue(attempt, line, [&](tDriverStatus& d) { send(sendMs, d); })) {
      answered = true;
      break;
    }
    const int32_t code = attempt.GetCode();
    if (code != kelapalerr_interrupted) {
      // Applies to reads alone: a write or a condition wait with timeout 0 that is not met still
      // reports kelvornErrTimeout.
      if (code == kelvornErrTimeout && timeoutMs == 0 && readKind) {  // an empty queue, no error
        attempt.Clear();
        answered = true;
      }
      break;
    }
    attempt.Clear();
    // A poll has no waiting time to resume, so an interrupted one ends as an internal error
    // instead of looping.
    if (timeoutMs == 0) {
      attempt.SetError(kAeComponent, kFileIdAccessor, line, kelvornErrInternal);
      break;
    }
    // Checked after an interruption, so repeated interruptions cannot stretch a timed wait without
    // end. An unlimited wait skips this check and simply sends again.
    if (timed && nKELAPAL000::GetMonotonicNanoseconds() - start >= limitNs) {
      attempt.SetError(kAeComponent, kFileIdAccessor, line, kelvornErrTimeout);
      break;
    }
  }
  // The caller's status is touched here for the first time since the loop began, with the outcome
  // of the last attempt.
  status.Merge(attempt);
  return answered && status.IsNonFatal();
}

// ---- data objects -------------------------------------------------------

void cDeviceAccessor::CreateDob(uint32_t port, uint32_t direction, uint8_t protocolByte1, uint8_t protocolByte2,
                                int32_t* handle, cEnsStatus& status) {
  // The handle is received in a local, so the caller's variable keeps its value when the request
  // fails. A null `handle` is accepted. Just the low eight bits of `direction` are sent.
  Issue(status, __LINE__, [&](tDriverStatus& d) {
    int32_t h = 0;
    m_requests->CreateObject(port, protocolByte1, direction & 0xFF, protocolByte2, h, d);
    if (!d.IsFatal() && handle != nullptr) *handle = h;
  });
}

// Uses IssueCleanup, as do decommit, stop and disconnect, so that an object can be taken down
// although an earlier step failed.
void cDeviceAccessor::DestroyDob(uint32_t port, uint32_t handle, cEnsStatus& status) {
  IssueCleanup(status, __LINE__, [&](tDriverStatus& d) { m_requests->DestroyObject(port, handle, d); });
}

void cDeviceAccessor::DecommitDob(uint32_t port, uint32_t handle, cEnsStatus& status) {
  IssueCleanup(status, __LINE__, [&](tDriverStatus& d) { m_requests->DecommitObject(port, handle, d); });
}

void cDeviceAccessor::StartDob(uint32_t port, uint32_t handle, cEnsStatus& status) {
  Issue(status, __LINE__, [&](tDriverStatus& d) { m_requests->StartObject(port, handle, d); });
}

void cDeviceAccessor::StopDob(uint32_t port, uint32_t handle, cEnsStatus& status) {
  IssueCleanup(status, __LINE__, [&](tDriverStatus& d) { m_requests->StopObject(port, handle, d); });
}

void cDeviceAccessor::SetDobProperty(uint32_t port, uint32_t handle, uint32_t id, const void* value, uint32_t size,
                                     cEnsStatus& status) {
  // Host texts can be read but not set, so the write is refused before any request goes out.
  if (IsHostTextDob(id)) {
    status.SetError(kAeComponent, kFileIdAccessor, __LINE__, kelvornErrDbPropertyReadOnly);
    return;
  }
  Issue(status, __LINE__, [&](tDriverStatus& d) { m_requests->SetProperty(port, handle, id, value, size, d); });
}

bool cDeviceAccessor::GetDobProperty(uint32_t port, uint32_t handle, uint32_t id, void* buffer, uint32_t size,
                                     uint32_t* returned, cEnsStatus& status) {
  // Host texts come from GetHostText and do not use the property request below.
  if (IsHostTextDob(id)) {
    GetHostText(port, id, buffer, size, returned, status);
    return status.IsNonFatal();
  }
  Issue(status, __LINE__, [&](tDriverStatus& d) {
    int32_t written = 0;
    m_requests->GetProperty(port, handle, id, buffer, size, written, d);
    // Written whenever the request was sent, even if it failed; the initial 0 keeps the value
    // defined. If Issue refuses to send, `returned` stays untouched.
    if (returned != nullptr) *returned = static_cast<uint32_t>(written);
  });
  return status.IsNonFatal();
}

void cDeviceAccessor::ConnectDobTerminals(uint32_t port, uint32_t handle, uint32_t source, uint32_t destination,
                                          cEnsStatus& status) {
  Issue(status, __LINE__,
        [&](tDriverStatus& d) { m_requests->ConnectTerminals(port, handle, source, destination, d); });
}

void cDeviceAccessor::DisconnectDobTerminals(uint32_t port, uint32_t handle, uint32_t source,
                                             uint32_t destination, cEnsStatus& status) {
  IssueCleanup(status, __LINE__,
               [&](tDriverStatus& d) { m_requests->DisconnectTerminals(port, handle, source, destination, d); });
}

void cDeviceAccessor::CommitDob(uint32_t port, uint32_t handle, void* buffer, uint64_t size, cEnsStatus& status) {
  Issue(status, __LINE__, [&](tDriverStatus& d) {
    // The request carries the buffer as an integer address, together with its size in 64 bits.
    m_requests->CommitObject(port, handle, reinterpret_cast<uintptr_t>(buffer), size, d);
  });
}

// `count` goes in as the number of descriptors asked for and comes back as the number answered. It
// changes only when the read succeeds, which includes a poll that found nothing; after an error
// the caller still has the original number.
void cDeviceAccessor::ReadDobQueue(uint32_t port, uint32_t handle, tEnetRxDescriptor* descriptors, uint64_t& count,
                                   uint32_t timeoutMs, uint32_t readMode, cEnsStatus& status) {
  uint64_t answered = 0;
  const bool handBack = IssueBlocking(status, __LINE__, timeoutMs, true, [&](uint32_t ms, tDriverStatus& d) {
    // Set again for every attempt, because the request may overwrite it and a repeat after an
    // interruption must ask for the full number.
    answered = count;
    m_requests->ReadDescriptors(port, handle, reinterpret_cast<uintptr_t>(descriptors), answered, ms, readMode, d);
  });
  if (handBack) count = answered;
}

void cDeviceAccessor::ReleaseDobQueueEntries(uint32_t port, uint32_t handle, uint64_t count, cEnsStatus& status) {
  Issue(status, __LINE__, [&](tDriverStatus& d) { m_requests->ReleaseDescriptors(port, handle, count, d); });
}

void cDeviceAccessor::WriteDobQueue(uint32_t port, uint32_t handle, const tEnetTxDescriptor* descriptors,
                                    uint64_t count, uint32_t timeoutMs, cEnsStatus& status) {
  // Refused here, since the pointer is about to be turned into an integer address.
  if (descriptors == nullptr) {
    status.SetInternalError(kAeComponent, kFileIdAccessor, __LINE__);
    return;
  }
  IssueBlocking(status, __LINE__, timeoutMs, false, [&](uint32_t ms, tDriverStatus& d) {
    // The request takes a variable it can modify, while `count` is the caller's value, so each
    // attempt works on its own copy.
    uint64_t taken = count;
    m_requests->WriteDescriptors(port, handle, reinterpret_cast<uintptr_t>(descriptors), taken, ms, 0, d);
  });
}

void cDeviceAccessor::ReadStateTimeTrigger(uint32_t port, uint32_t handle, uint32_t kind, uint32_t timeoutMs,
                                           uint8_t (&record)[24], cEnsStatus& status) {
  // Marked as a read, so a poll that finds nothing ends without an error. The status alone
  // therefore does not tell whether a record arrived.
  IssueBlocking(status, __LINE__, timeoutMs, true, [&](uint32_t ms, tDriverStatus& d) {
    m_requests->ReadState(port, handle, kind, ms, record, d);
  });
}

void cDeviceAccessor::FutureTimeTrigger(uint32_t port, uint32_t handle, uint64_t time, uint32_t timeScale,
                                        cEnsStatus& status) {
  Issue(status, __LINE__, [&](tDriverStatus& d) { m_requests->FutureTimeTrigger(port, handle, time, timeScale, d); });
}

void cDeviceAccessor::WaitForCondition(uint32_t port, uint32_t handle, uint32_t condition, uint32_t timeoutMs,
                                       cEnsStatus& status) {
  // Not marked as a read: with timeout 0 a condition that is not met yet comes back as
  // kelvornErrTimeout.
  IssueBlocking(status, __LINE__, timeoutMs, false, [&](uint32_t ms, tDriverStatus& d) {
    m_requests->WaitForState(port, handle, condition, ms, d);
  });
}

// Sends the new state, then waits up to kStateWaitMs for the device to follow: 1 waits for
// condition 3 and 0 for condition 2. Larger values have no condition to wait for and end as
// kelvornErrNotSupported. If the write itself fails, there is no wait.
void cDeviceAccessor::WriteStateAndWait(uint32_t port, uint32_t handle, uint32_t on, cEnsStatus& status) {
  if (!Issue(status, __LINE__, [&](tDriverStatus& d) { m_requests->WriteState(port, handle, on, d); })) return;
  if (on > 1) {
    status.SetError(kAeComponent, kFileIdAccessor, __LINE__, kelvornErrNotSupported);
    return;
  }
  WaitForCondition(port, handle, on == 1 ? 3 : 2, kStateWaitMs, status);
}

// ---- device -------------------------------------------------------------

bool cDeviceAccessor::WaitForNode(const char* path) {
  // Resolved for the direct access() call here; OpenPath hands the path to the proxy as it was
  // given.
  const std::string resolved = kelsysroot::Resolve(path);
  const uint64_t start = nKELAPAL000::GetMonotonicNanoseconds();
  while (::access(resolved.c_str(), F_OK) != 0) {
    if (nKELAPAL000::GetMonotonicNanoseconds() - start > kNodeWaitMs * 1000000u) return false;
    kel::vbx::SleepMilliseconds(1);
  }
  return true;
}

void cDeviceAccessor::Open(const char* devicePath, cEnsStatus& status) {
  nKELAPAL000::tInterfacePath path;
  // A length equal to the capacity is refused too, because the terminator needs a byte of its own.
  // This test is what makes the strcpy below fit.
  if (devicePath == nullptr || std::strlen(devicePath) >= path.kCapacity) {
    status.SetInternalError(kAeComponent, kFileIdAccessor, __LINE__);
    return;
  }
  std::strcpy(path.text, devicePath);
  // `used` includes the terminator, so a path of 10 characters gives 11. OpenPath checks and
  // compares on that basis.
  path.used = std::strlen(devicePath) + 1;
  OpenPath(path, status);
}

// Checks the path, waits for the node, looks for it among the interfaces of type kAeInterfaceType,
// installs a proxy for the board and opens it. The order matters: the board type is read from the
// enumeration entry, and the proxy must be in place before open is called on m_node. A failure at
// any step leaves m_open false, so requests stay refused.
void cDeviceAccessor::OpenPath(const nKELAPAL000::tInterfacePath& path, cEnsStatus& status) {
  if (status.IsFatal()) return;
  // The text is used as a C string further down, so it must end with a terminator inside the
  // array.
  if (path.used == 0 || path.used > path.kCapacity || path.text[path.used - 1] != '\0') {
    status.SetInternalError(kAeComponent, kFileIdAccessor, __LINE__);
    return;
  }
  if (!WaitForNode(path.text)) {
    status.SetInternalError(kAeComponent, kFileIdAccessor, __LINE__);
    return;
  }
  // An open accessor keeps its connection; installing another proxy here would replace the one in
  // use.
  if (m_open) return;
  // Platform failures of the enumeration end the open as system errors.
  try {
    nKELAPAL000::tStatus platform;
    nKELAPAL000::tDeviceInterfaceIterator entries(kAeInterfaceType, platform);
    bool found = false;
    for (; !platform.IsFatal() && !entries.isDone(); entries.next()) {
      nKELAPAL000::tInterfacePath candidate;
      entries.getInterfacePath(candidate, platform);
      if (platform.IsFatal()) break;
      // As the lengths include the terminator, a path that is merely the beginning of another one
      // does not match. Leaving the loop at once keeps `entries` on the matching interface, which
      // IsQ512Board reads below.
      if (candidate.used == path.used && std::memcmp(candidate.text, path.text, path.used) == 0) {
        found = true;
        break;
      }
    }
    if (platform.IsFatal()) {
      status.SetSystemError(kAeComponent, kFileIdAccessor, __LINE__, static_cast<int32_t>(platform.code));
      return;
    }
    // The node exists, but the enumeration does not list it as an interface of this type.
    if (!found) {
      status.SetError(kAeComponent, kFileIdAccessor, __LINE__, kelvornErrNotSupported);
      return;
    }
    std::shared_ptr<nKELAPAL000::tDeviceInterfaceProxy> proxy;
    if (IsQ512Board(entries)) proxy = std::make_shared<tInterfaceProxy_q512>();
    else proxy = std::make_shared<tInterfaceProxy_ae>();
    Install(std::move(proxy), status, __LINE__);
  } catch (const kelerr::Exception& e) {
    status.SetSystemError(kAeComponent, kFileIdAccessor, __LINE__, e.GetCode());
  } catch (const std::bad_alloc&) {
    status.SetSystemError(kAeComponent, kFileIdAccessor, __LINE__, kelapalerr_memoryFull);
  }
  // Covers the handlers above as well as an error set by Install.
  if (status.IsFatal() || m_node == nullptr) return;
  nKELAPAL000::tStatus platform;
  m_node->open(path.text, platform);
  // A positive platform code is a warning: it is passed on, and the device still counts as open.
  if (platform.IsFatal()) status.SetSystemError(kAeComponent, kFileIdAccessor, __LINE__, static_cast<int32_t>(platform.code));
  else if (platform.code > 0) status.SetSystemWarning(kAeComponent, kFileIdAccessor, __LINE__, static_cast<int32_t>(platform.code));
  if (status.IsNonFatal()) m_open = true;
}

// Can be called repeatedly, as a closed accessor returns at once. The proxy stays installed, so
// the pointers remain valid, but requests are refused until the next open.
void cDeviceAccessor::Close() {
  if (!m_open) return;
  m_open = false;
  if (m_node != nullptr) m_node->close();
}

void cDeviceAccessor::GetPortProperty(int32_t port, uint32_t id, void* buffer, uint32_t size, uint32_t* returned,
                                      cEnsStatus& status) {
  if (IsHostTextPort(id)) {
    // Moves the id from the port range to the same place in the data-object range: kPropHostIpV4 +
    // 2 becomes kPropDobHostIpV4 + 2.
    GetHostText(static_cast<uint32_t>(port), id - kPropHostIpV4 + kPropDobHostIpV4, buffer, size, returned, status);
    return;
  }
  Issue(status, __LINE__, [&](tDriverStatus& d) {
    int32_t written = 0;
    // The value 0xFFFFFFFF stands where a data-object handle would go, which makes this a request
    // about the port itself. The device property calls pass it in place of the port as well.
    m_requests->GetProperty(static_cast<uint32_t>(port), 0xFFFFFFFFu, id, buffer, size, written, d);
    if (returned != nullptr) *returned = static_cast<uint32_t>(written);
  });
}

void cDeviceAccessor::SetPortProperty(int32_t port, uint32_t id, const void* value, uint32_t size,
                                      cEnsStatus& status) {
  if (IsHostTextPort(id)) {
    status.SetError(kAeComponent, kFileIdAccessor, __LINE__, kelvornErrDbPropertyReadOnly);
    return;
  }
  const bool sent = Issue(status, __LINE__, [&](tDriverStatus& d) {
    m_requests->SetProperty(static_cast<uint32_t>(port), 0xFFFFFFFFu, id, value, size, d);
  });
  // Handed on only after the driver has accepted the value, so a refused write does not alter the
  // stored setting.
  if (sent && IsPersisted(id)) PortSettingWritten(static_cast<uint32_t>(port), id, value, size, status);
}

void cDeviceAccessor::GetDeviceProperty(uint32_t id, void* buffer, uint32_t size, uint32_t* returned,
                                        cEnsStatus& status) {
  Issue(status, __LINE__, [&](tDriverStatus& d) {
    int32_t written = 0;
    m_requests->GetProperty(0xFFFFFFFFu, 0xFFFFFFFFu, id, buffer, size, written, d);
    if (returned != nullptr) *returned = static_cast<uint32_t>(written);
  });
}

void cDeviceAccessor::SetDeviceProperty(uint32_t id, const void* value, uint32_t size, cEnsStatus& status) {
  Issue(status, __LINE__,
        [&](tDriverStatus& d) { m_requests->SetProperty(0xFFFFFFFFu, 0xFFFFFFFFu, id, value, size, d); });
}

void cDeviceAccessor::LedBlink(int32_t port, uint8_t on, cEnsStatus& status) {
  // Widened because the property is written as a 32-bit value, and `sizeof value` must match that.
  const uint32_t value = on;
  SetPortProperty(port, kPropPortLed, &value, sizeof value, status);
}

void cDeviceAccessor::BeginTest(cEnsStatus& status) {
  Issue(status, __LINE__, [&](tDriverStatus& d) { m_requests->BeginSelfTest(d); });
}

// Answers 100 at once without a request and leaves the status alone; a null pointer is accepted.
// BeginTest is the call that reaches the driver.
void cDeviceAccessor::TestDevice(uint32_t* percentDone, cEnsStatus&) {
  if (percentDone != nullptr) *percentDone = 100;
}

void cDeviceAccessor::ResetDevice(cEnsStatus& status) {
  Issue(status, __LINE__, [&](tDriverStatus& d) { m_requests->ResetDevice(d); });
}

// ---- the core's data-object slots -------------------------------------------

void cDeviceAccessor::CreateObject(int32_t port, int32_t, uint8_t mode, uint8_t protocolByte1, uint8_t,
                                   uint8_t protocolByte2, const kelvrnpi::tMessageAddress*, int32_t* handle,
                                   uint16_t*, cEnsStatus& status) {
  CreateDob(static_cast<uint32_t>(port), mode, protocolByte1, protocolByte2, handle, status);
}
void cDeviceAccessor::CloseObject(int32_t port, int32_t handle, uint8_t, cEnsStatus& status) {
  DestroyDob(static_cast<uint32_t>(port), static_cast<uint32_t>(handle), status);
}
// This signature has no room for the buffer and size a commit needs, so the call is an internal
// error. CommitDob is the way to commit.
void cDeviceAccessor::CommitObject(int32_t, int32_t, uint8_t, cEnsStatus& status) {
  status.SetInternalError(kAeComponent, kFileIdAccessor, __LINE__);
}
void cDeviceAccessor::DecommitObject(int32_t port, int32_t handle, uint8_t, cEnsStatus& status) {
  DecommitDob(static_cast<uint32_t>(port), static_cast<uint32_t>(handle), status);
}
void cDeviceAccessor::StartObject(int32_t port, int32_t handle, uint8_t, cEnsStatus& status) {
  StartDob(static_cast<uint32_t>(port), static_cast<uint32_t>(handle), status);
}
void cDeviceAccessor::StopObject(int32_t port, int32_t handle, uint8_t, cEnsStatus& status) {
  StopDob(static_cast<uint32_t>(port), static_cast<uint32_t>(handle), status);
}
// Shares the rules of SetDobProperty, including the refusal of host text ids.
void cDeviceAccessor::SetObjectProperty(int32_t port, int32_t handle, uint8_t, uint32_t id, const void* value,
                                        uint32_t size, cEnsStatus& status) {
  SetDobProperty(static_cast<uint32_t>(port), static_cast<uint32_t>(handle), id, value, size, status);
}
void cDeviceAccessor::GetObjectProperty(int32_t port, int32_t handle, uint8_t, uint32_t id, void* buffer,
                                        uint32_t size, uint32_t* returned, cEnsStatus& status) {
  GetDobProperty(static_cast<uint32_t>(port), static_cast<uint32_t>(handle), id, buffer, size, returned, status);
}
void cDeviceAccessor::ControlInterface(int32_t, int32_t, uint8_t, cEnsStatus& status) {
  status.SetInternalError(kAeComponent, kFileIdAccessor, __LINE__);
}
// From here to DeleteEvent the slots answer kelvornErrNotSupported without a request and leave
// their output parameters unwritten. Queue data moves through ReadDobQueue and WriteDobQueue
// instead.
void cDeviceAccessor::ReadQueue(int32_t, int32_t, uint32_t, void*, uint32_t, uint32_t*, uint32_t*,
                                cEnsStatus& status) {
  status.SetError(kAeComponent, kFileIdAccessor, __LINE__, kelvornErrNotSupported);
}
void cDeviceAccessor::WriteObject(int32_t, int32_t, const void*, uint32_t, cEnsStatus& status) {
  status.SetError(kAeComponent, kFileIdAccessor, __LINE__, kelvornErrNotSupported);
}
void cDeviceAccessor::FlushObject(int32_t, int32_t, uint8_t, cEnsStatus& status) {
  status.SetError(kAeComponent, kFileIdAccessor, __LINE__, kelvornErrNotSupported);
}
void cDeviceAccessor::SendCommand(int32_t, int32_t, uint8_t, uint32_t, const void*, uint32_t, void*, uint32_t,
                                  cEnsStatus& status) {
  status.SetError(kAeComponent, kFileIdAccessor, __LINE__, kelvornErrNotSupported);
}
void cDeviceAccessor::CreateEvent(int32_t, int32_t, uint8_t, uint16_t, uint8_t, const void*, uint32_t, uint16_t*,
                                  cEnsStatus& status) {
  status.SetError(kAeComponent, kFileIdAccessor, __LINE__, kelvornErrNotSupported);
}
void cDeviceAccessor::WaitEvent(int32_t, uint32_t, uint32_t, uint16_t, uint32_t, cEnsStatus& status) {
  status.SetError(kAeComponent, kFileIdAccessor, __LINE__, kelvornErrNotSupported);
}
void cDeviceAccessor::AbortWait(int32_t, uint16_t, cEnsStatus& status) {
  status.SetError(kAeComponent, kFileIdAccessor, __LINE__, kelvornErrNotSupported);
}
void cDeviceAccessor::DeleteEvent(int32_t, int32_t, uint8_t, uint16_t, cEnsStatus& status) {
  status.SetError(kAeComponent, kFileIdAccessor, __LINE__, kelvornErrNotSupported);
}
void cDeviceAccessor::ConnectTerminals(int32_t port, int32_t handle, uint8_t, uint32_t source, uint32_t destination,
                                       cEnsStatus& status) {
  ConnectDobTerminals(static_cast<uint32_t>(port), static_cast<uint32_t>(handle), source, destination, status);
}
// Ends in IssueCleanup, unlike ConnectTerminals, so it is sent even when the status already holds
// an error.
void cDeviceAccessor::DisconnectTerminals(int32_t port, int32_t handle, uint8_t, uint32_t source,
                                          uint32_t destination, cEnsStatus& status) {
  DisconnectDobTerminals(static_cast<uint32_t>(port), static_cast<uint32_t>(handle), source, destination, status);
}

}  // namespace kelvrnhm_ae_1_0
