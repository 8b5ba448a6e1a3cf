/*
 * Runs the plug-in's session facade on a simulated two-port board. AeServices takes the driver
 * manager's place: it keeps the table of session handles and hands out an AeSessionPort for an
 * interface number, and that port creates data objects with the hardware manager's cDobMaker. The
 * fixture builds board, services and facade in that order, and closes the remaining sessions
 * before it drops the facade. It then checks that every port handed out was given back.
 */
#include "plugin-ae/sessions/AeSessionFixture.h"

#include <cstring>
#include <mutex>

#include "hwmanager/ae/dob/cDobMaker.h"
#include "hwmanager/core/hwmIds.h"
#include "hwmanager/core/port/iDevPortEnsIF.h"
#include "kelvornStatus.h"
#include "plugin/entry/PlugInModule.h"

namespace keltest {

void AeSessionDevice::GetDeviceProperty(int32_t, uint32_t id, uint32_t size, void* buffer, uint32_t* returned,
                                        cEnsStatus& status) {
  static const char kName[] = "Simulated AE board";
  if (id != kelvrnhm::kPropModelName) {
    status.SetError(3, 1, __LINE__, kelvornErrNotSupported);
    return;
  }
  // The needed size, 19 bytes with the terminator, is reported even for a null or short buffer, so
  // a caller can ask for the size first. A buffer that is too small is left untouched without an
  // error.
  if (returned) *returned = sizeof kName;
  if (buffer && size >= sizeof kName) std::memcpy(buffer, kName, sizeof kName);
}

void AeSessionDevice::GetPortProperty(int32_t port, uint32_t id, uint32_t size, void* buffer, uint32_t* returned,
                                      cEnsStatus& status) {
  // The accessor takes the buffer before the size, the reverse of this method. It is the board's
  // own, set in SetUp.
  accessor->GetPortProperty(port, id, buffer, size, returned, status);
}

// Ties the device to one zero-based port index. It derives from the global iDevPortEnsIF but is
// handed out as the nVORNDM120 one through a reinterpret_cast, so the virtual functions of both
// must stay in the same order with matching signatures.
class AeSessionPort : public ::iDevPortEnsIF {
 public:
  AeSessionPort(AeSessionDevice* device, uint32_t port) : m_device(device), m_port(port) {}
  uint32_t GetVersion() const override { return 8; }
  uint32_t GetConstant() const override { return 2; }
  void CreateDob(const kelvrnpi::tMessageAddress* address, uint32_t type, uint32_t stream, uint8_t byte1,
                 uint8_t byte2, int32_t parent, iDobEnsIF** object, cEnsStatus* status) override {
    // The maker lives only for this call, while the object it creates goes on to the caller.
    kelvrnhm_ae_1_0::cDobMaker maker(m_device, m_port, *status);
    *object = maker.CreateDob(address, type, stream, byte1, byte2, parent, *status);
  }
  void DeleteDob(iDobEnsIF* object, cEnsStatus* status) override {
    // Errors from constructing the maker are dropped here; the caller sees only the status of the
    // deletion itself.
    cEnsStatus ignored;
    kelvrnhm_ae_1_0::cDobMaker maker(m_device, m_port, ignored);
    maker.DeleteDob(object, *status);
  }
  void GetIco(iDobEnsIF**, cEnsStatus* status) override { status->SetInternalError(3, 1, __LINE__); }
  void ReleaseIco(cEnsStatus*) override {}
  // Locking always succeeds and excludes nobody.
  bool LockPort(uint32_t, cEnsStatus*) override { return true; }
  void UnlockPort(cEnsStatus*) override {}
  int32_t GetPortIndex() const override { return static_cast<int32_t>(m_port); }
  int32_t GetDeviceIndex() const override { return 0; }
  void UpdateFirmwareFromFile(uint32_t, const char*, cEnsStatus*) override {}
  const char* GetDeviceInterfaceName() override { return "ae_ae"; }

 private:
  AeSessionDevice* m_device;
  uint32_t m_port;
};

AeServices::AeServices(AeSessionDevice* device, uint32_t ports) : m_device(device), m_ports(ports) {}

// Defined here because the header only declares AeSessionPort, and destroying the unique_ptrs in
// m_handedOut needs the complete type.
AeServices::~AeServices() = default;

// Each successful lookup adds a use that ReleaseSession takes back. An unknown handle sets an
// error and leaves both `*session` and the count alone.
bool AeServices::LookupSession(uint32_t handle, nVORNDM120::iDmSessionIF** session, cEnsStatus* status,
                               bool lockFlag, uint32_t) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Once set, the flag stays set, so a test can ask at the end whether any call wanted the lock.
  anyLockTaken = anyLockTaken || lockFlag;
  auto it = m_table.find(handle);
  if (it == m_table.end()) {
    status->SetError(3, 1, __LINE__, kelvornErrInvalidReference);
    return false;
  }
  ++m_uses[handle];
  *session = it->second;
  return true;
}

bool AeServices::ReleaseSession(uint32_t handle, cEnsStatus*, bool lockFlag) {
  std::lock_guard<std::mutex> lock(m_mutex);
  anyLockTaken = anyLockTaken || lockFlag;
  --m_uses[handle];
  return false;
}

// Handles count up from 1 and aren't reused, which leaves 0 free to mean "no session" in Create.
// The table stores a plain pointer and doesn't own the session.
bool AeServices::RegisterSession(nVORNDM120::iDevPortEnsIF*, nVORNDM120::iDmSessionIF* session, uint32_t* handle,
                                 cEnsStatus*) {
  std::lock_guard<std::mutex> lock(m_mutex);
  *handle = m_next++;
  m_table[*handle] = session;
  return true;
}

bool AeServices::UnregisterSession(uint32_t handle, nVORNDM120::iDmSessionIF** session, cEnsStatus* status) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_table.find(handle);
  if (it == m_table.end()) {
    status->SetError(3, 1, __LINE__, kelvornErrInvalidReference);
    return false;
  }
  *session = it->second;
  // Only the table entry goes. The use count stays in m_uses and can still be read after the
  // session is unregistered.
  m_table.erase(it);
  return true;
}

int32_t AeServices::GetSessionUseCount(uint32_t handle, cEnsStatus*) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // An unknown handle gives 0 and no error, because the map inserts a zero entry for it.
  return m_uses[handle];
}

void AeServices::GetDevicePortInterfaceForConfig(uint32_t protocol, uint32_t number,
                                                 nVORNDM120::iDevPortEnsIF** port, cEnsStatus* status) {
  // Interface numbers start at 1, so number 2 is port 1. Zero must be refused here, since `number
  // - 1` is unsigned and would wrap.
  if (protocol != 6 || number == 0 || number > m_ports) {
    status->SetError(3, 1, __LINE__, kelvornErrInterfaceNotFound);
    return;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  // Every call makes a new port object, kept until AeServices is destroyed. Releasing a port only
  // lowers portsOut, so the pointer itself stays valid.
  m_handedOut.push_back(std::make_unique<AeSessionPort>(m_device, number - 1));
  ++portsOut;
  *port = reinterpret_cast<nVORNDM120::iDevPortEnsIF*>(static_cast<::iDevPortEnsIF*>(m_handedOut.back().get()));
}

void AeServices::ReleaseDevicePortInterface(nVORNDM120::iDevPortEnsIF*, cEnsStatus*) {
  std::lock_guard<std::mutex> lock(m_mutex);
  --portsOut;
}

void AeSessionFixture::SetUp() {
  m_board = &Board(AeBoardParams("ae0", 2));
  // The device must share the board's accessor before the facade exists, because port properties
  // are answered through it.
  m_device.accessor = m_board->device.accessor;
  m_services = std::make_unique<AeServices>(&m_device, 2);
  cEnsStatus status;
  m_facade = std::make_unique<kelvrnpi::cPlugInSessionIF>(m_services.get(), nullptr, &status);
  ASSERT_TRUE(status.IsEmpty());
}

// Google Test calls this even when SetUp stopped at a fatal failure, hence the check for missing
// services.
void AeSessionFixture::TearDown() {
  for (uint32_t handle : m_open) {
    cEnsStatus status;
    m_facade->CloseSession(handle, &status);
  }
  m_open.clear();
  m_facade.reset();
  if (m_services) {
    EXPECT_EQ(m_services->portsOut, 0);
  }
}

uint32_t AeSessionFixture::Create(uint32_t number, uint32_t mode, cEnsStatus& status, bool monitor,
                                  const char* database, const char* cluster, const char* list) {
  kelvrnpi::tSessionCreateParams params;
  params.monitor = monitor ? 1 : 0;
  params.mode = mode;
  params.databaseName = database;
  params.clusterName = cluster;
  params.list = list;
  kelvrnpi::tSessionCreateRequest request;
  // The one protocol number that GetDevicePortInterfaceForConfig accepts.
  request.protocol = 6;
  request.interfaceNumber = number;
  request.paramsSize = 64;
  request.params = &params;
  uint32_t handle = 0;
  m_facade->CreateSession(&handle, &status, request);
  // A session that opened with a mere warning is recorded too, so TearDown closes it. On a fatal
  // status the caller gets 0.
  if (status.IsNonFatal() && handle != 0) m_open.push_back(handle);
  return status.IsFatal() ? 0 : handle;
}

uint32_t AeSessionFixture::MustCreate(uint32_t number, uint32_t mode, bool monitor) {
  cEnsStatus status;
  const uint32_t handle = Create(number, mode, status, monitor);
  // Stricter than Create: even a warning fails the test, though the handle is still returned.
  EXPECT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
  return handle;
}

void AeSessionFixture::Close(uint32_t handle) {
  cEnsStatus status;
  m_facade->CloseSession(handle, &status);
  EXPECT_TRUE(status.IsNonFatal()) << std::hex << status.GetCode();
  // Without this, TearDown would close the same handle a second time.
  std::erase(m_open, handle);
}

void AeSessionFixture::WriteFrames(uint32_t tx, const std::vector<std::vector<uint8_t>>& frames) {
  std::vector<kelvrnhm_ae_1_0::tEnetTxDescriptor> packets(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    // Descriptors hold only the address of the caller's bytes, so `frames` must stay alive and
    // unchanged during the write.
    packets[i].payloadAddress = reinterpret_cast<uintptr_t>(frames[i].data());
    packets[i].payloadLength = static_cast<uint32_t>(frames[i].size());
  }
  cEnsStatus status;
  m_facade->hdnWriteFrameEthernet2(tx, packets.data(), static_cast<uint32_t>(packets.size()), &status, 5.0);
  ASSERT_TRUE(status.IsEmpty()) << std::hex << status.GetCode();
}

std::vector<uint8_t> AeSessionFixture::ReadRecords(uint32_t rx, uint32_t frames, double seconds) {
  std::vector<uint8_t> buffer(65536);
  uint32_t bytes = 0;
  cEnsStatus status;
  // Waits for the frames; a time-out keeps what came.
  m_facade->hdnReadFrame(rx, buffer.data(), static_cast<uint32_t>(buffer.size()), frames, &bytes, &status, seconds);
  EXPECT_TRUE(status.IsNonFatal() || status.GetCode() == kelvornErrTimeout) << std::hex << status.GetCode();
  // Cutting the buffer to the bytes read keeps the unused tail out of CountRecords.
  buffer.resize(bytes);
  return buffer;
}

uint32_t CountRecords(const std::vector<uint8_t>& records) {
  uint32_t count = 0;
  // Steps from record to record by the 16-bit length in the first two bytes, low byte first: 2C 01
  // is 300. A zero length ends the walk, as the offset would otherwise stop advancing. A last
  // record that runs past the end still counts.
  for (size_t offset = 0; offset + 2 <= records.size(); ++count) {
    const uint32_t length = uint32_t(records[offset]) | uint32_t(records[offset + 1]) << 8;
    if (length == 0) break;
    offset += length;
  }
  return count;
}

}  // namespace keltest
