#include "plugin/hwaccess/DevicePortAccess.h"

#include "foundation/ensStatus/cEnsStatus.h"
#include "kelvornStatus.h"

namespace kelvrnpi {
namespace {
constexpr uint32_t kComponent = 9;
constexpr uint32_t kFileId = 80;
}  // namespace

std::shared_ptr<::iDevPortEnsIF> CreateDataObject(nVORNDM120::iDm2PlugInIF* services, uint32_t protocol,
                                                  uint32_t interfaceNumber) {
    if (protocol == 0 || protocol > 3)
        throw nZOVURA000::cExceptionBase(kComponent, kFileId, __LINE__, kelvornErrUnsupportedProtocol);
    if (!services) throw nZOVURA000::cExceptionBase(kComponent, kFileId, __LINE__);
    const uint32_t kind = protocol == 3 ? 2 : 1;
    cEnsStatus status;
    nVORNDM120::iDevPortEnsIF* port = nullptr;
    services->GetDevicePortInterface(protocol, interfaceNumber, kind, &port, &status);
    if (status.IsFatal()) throw nZOVURA000::cExceptionBase(status);
    if (!port) throw nZOVURA000::cExceptionBase(kComponent, kFileId, __LINE__);
    // The driver manager's view and the hardware manager's interface are the
    // same object with the same slot order.
    auto* full = reinterpret_cast<::iDevPortEnsIF*>(port);
    return std::shared_ptr<::iDevPortEnsIF>(full, [services, port](::iDevPortEnsIF*) {
        cEnsStatus dropped;
        services->ReleaseDevicePortInterface(port, &dropped);
    });
}

uint32_t GetPropertyValueSize(uint32_t propertyId) {
    switch (propertyId >> 24) {
    case 0x00: case 0x05: return 4;
    case 0x02: return 1;
    case 0x01: case 0x07: case 0x09: case 0x0D: return 8;
    default:
        throw nZOVURA000::cExceptionBase(kComponent, kFileId, __LINE__, kelvornErrPropertyNotServed);
    }
}

}  // namespace kelvrnpi
