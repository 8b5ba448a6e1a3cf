/*
 * Wraps ports and data objects obtained through raw interface calls in shared pointers whose
 * deleters hand them back. CreateDataObject yields the port; the other two factories take that
 * port and keep their own reference to it, so it outlives the objects made from it. Acquisition
 * failures are thrown from a local status. Release errors have no caller to reach, so those of a
 * port are dropped and those of its objects go into the shared status.
 */
#include "plugin/hwaccess/DevicePortAccess.h"

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornStatus.h"

namespace kelvrnpi {
namespace {
constexpr uint32_t kComponentDevicePortAccess = 9;
constexpr uint32_t kFileIdDevicePortAccess = 80;
}  // namespace

std::shared_ptr<::iDevPortEnsIF> CreateDataObject(nVORNDM120::iDm2PlugInIF* services, uint32_t protocol,
                                                  uint32_t interfaceNumber) {
    // Checked before services, so a bad protocol is reported as such even when services is null.
    if (protocol == 0 || protocol > 3)
        throw nZOVURA000::cExceptionBase(kComponentDevicePortAccess, kFileIdDevicePortAccess, __LINE__, kelvornErrUnsupportedProtocol);
    if (!services) throw nZOVURA000::cExceptionBase(kComponentDevicePortAccess, kFileIdDevicePortAccess, __LINE__);
    // Protocol 3 asks for kind 2; protocols 1 and 2 ask for kind 1.
    const uint32_t kind = protocol == 3 ? 2 : 1;
    cEnsStatus status;
    nVORNDM120::iDevPortEnsIF* port = nullptr;
    services->GetDevicePortInterface(protocol, interfaceNumber, kind, &port, &status);
    // The status is looked at before the pointer, so a recorded error is what gets thrown; the
    // null check covers a call that reports no error yet gives nothing back.
    if (status.IsFatal()) throw nZOVURA000::cExceptionBase(status);
    if (!port) throw nZOVURA000::cExceptionBase(kComponentDevicePortAccess, kFileIdDevicePortAccess, __LINE__);
    // The driver manager's view and the hardware manager's interface are the
    // same object with the same slot order.
    auto* full = reinterpret_cast<::iDevPortEnsIF*>(port);
    // The services pointer is captured plain and must stay valid until the last reference to the
    // port is gone. The deleter returns the pointer as the services gave it, not the cast one.
    return std::shared_ptr<::iDevPortEnsIF>(full, [services, port](::iDevPortEnsIF*) {
        cEnsStatus dropped;
        services->ReleaseDevicePortInterface(port, &dropped);
    });
}

std::shared_ptr<iDobEnsIF> BindSessionDataObject(const std::shared_ptr<::iDevPortEnsIF>& devicePort,
                                                 const std::shared_ptr<cEnsStatus>& sharedStatus) {
    if (!devicePort || !sharedStatus) throw nZOVURA000::cExceptionBase(kComponentDevicePortAccess, kFileIdDevicePortAccess, __LINE__);
    cEnsStatus status;
    iDobEnsIF* object = nullptr;
    devicePort->GetIco(&object, &status);
    if (status.IsFatal()) throw nZOVURA000::cExceptionBase(status);
    if (!object) throw nZOVURA000::cExceptionBase(kComponentDevicePortAccess, kFileIdDevicePortAccess, __LINE__);
    std::shared_ptr<::iDevPortEnsIF> port = devicePort;
    std::shared_ptr<cEnsStatus> shared = sharedStatus;
    // Capturing port by value keeps it alive for the ReleaseIco call, even if the caller has
    // dropped its own reference.
    return std::shared_ptr<iDobEnsIF>(object, [port, shared](iDobEnsIF*) {
        if (port && shared) port->ReleaseIco(shared.get());
    });
}

namespace {

// Port transaction of a data-object deletion.
class tReleaseTransaction {
public:
    // Pairs LockPort with UnlockPort over a scope; the unlock runs only if the lock was obtained.
    tReleaseTransaction(::iDevPortEnsIF& port, cEnsStatus& status) : m_port(port), m_status(status) {
        m_locked = m_port.LockPort(kReleaseTransactionArgument, &m_status);
    }
    ~tReleaseTransaction() {
        if (m_locked) m_port.UnlockPort(&m_status);
    }
    // A copy would unlock the same port a second time.
    tReleaseTransaction(const tReleaseTransaction&) = delete;
    tReleaseTransaction& operator=(const tReleaseTransaction&) = delete;
    bool IsLocked() const { return m_locked; }

private:
    static constexpr uint32_t kReleaseTransactionArgument = 10240;
    ::iDevPortEnsIF& m_port;
    cEnsStatus& m_status;
    bool m_locked = false;
};

}  // namespace

std::shared_ptr<iDobEnsIF> CreateTransportDataObject(const std::shared_ptr<::iDevPortEnsIF>& devicePort,
                                                     const std::shared_ptr<cEnsStatus>& sharedStatus,
                                                     const tMessageAddress& address, uint32_t objectKind,
                                                     uint32_t dataStreamType, uint8_t flag1, uint8_t flag2,
                                                     uint32_t further) {
    if (!devicePort || !sharedStatus) throw nZOVURA000::cExceptionBase(kComponentDevicePortAccess, kFileIdDevicePortAccess, __LINE__);
    const tMessageAddress copy = address;
    cEnsStatus status;
    iDobEnsIF* object = nullptr;
    devicePort->CreateDob(&copy, objectKind, dataStreamType, flag1, flag2, static_cast<int32_t>(further), &object,
                          &status);
    if (status.IsFatal()) throw nZOVURA000::cExceptionBase(status);
    if (!object) throw nZOVURA000::cExceptionBase(kComponentDevicePortAccess, kFileIdDevicePortAccess, __LINE__);
    std::shared_ptr<::iDevPortEnsIF> port = devicePort;
    std::shared_ptr<cEnsStatus> shared = sharedStatus;
    return std::shared_ptr<iDobEnsIF>(object, [port, shared](iDobEnsIF* dob) {
        if (!port || !shared) return;
        // Lives to the end of the deleter, so the port is unlocked only after DeleteDob returns.
        // If the lock is not obtained, DeleteDob is not called.
        tReleaseTransaction transaction(*port, *shared);
        if (transaction.IsLocked()) port->DeleteDob(dob, shared.get());
    });
}

uint32_t GetPropertyValueSize(uint32_t propertyId) {
    // The type is the top byte: id 0x02000010 gives 0x02 and so 1 byte, 0x07000010 gives 8, and
    // 0x03000010 throws.
    switch (propertyId >> 24) {
    case 0x00: case 0x05: return 4;
    case 0x02: return 1;
    case 0x01: case 0x07: case 0x09: case 0x0D: return 8;
    default:
        throw nZOVURA000::cExceptionBase(kComponentDevicePortAccess, kFileIdDevicePortAccess, __LINE__, kelvornErrPropertyNotServed);
    }
}

}  // namespace kelvrnpi
