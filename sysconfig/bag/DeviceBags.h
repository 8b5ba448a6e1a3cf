#pragma once
// The property bags of a device record and of one of its ports: the rows of
// each, in the order they are set.
#include <cstdint>
#include <string>

#include "foundation/comruntime/kelComTypes.h"
#include "sysconfig/framework/wzSysInterfaces.h"

namespace kelvornsae {

class cVornDevice;
class cVornSystem;

// Where the rows go: one typed setter per value kind.
class iBagRows {
public:
    virtual ~iBagRows() = default;
    virtual void SetBool(uint32_t tag, bool value) = 0;
    virtual void SetInt(uint32_t tag, int32_t value) = 0;
    virtual void SetUInt(uint32_t tag, uint32_t value) = 0;
    virtual void SetDouble(uint32_t tag, double value) = 0;
    virtual void SetGuid(uint32_t tag, const GUID& value) = 0;
    virtual void SetString(uint32_t tag, const std::wstring& value) = 0;
};

// The device rows; consumes the IP-stack texts the model holds.
void WriteDeviceRows(iBagRows& rows, cVornSystem& model, const cVornDevice& device);
// The rows of port `index` (0-based); an index not below the port count
// raises 0xBFF63001.
void WritePortRows(iBagRows& rows, const cVornDevice& device, uint32_t index);

// A new bag with one reference held by the caller; E_OUTOFMEMORY raised.
IwzSysPropertyBag4* NewPropertyBag();
// New bags holding the rows; the caller holds the one reference.
IwzSysPropertyBag4* getDevicePropertyBag(cVornSystem& model, const cVornDevice& device);
IwzSysPropertyBag4* getPortPropertyBag(cVornSystem& model, const cVornDevice& device, uint32_t index);

}  // namespace kelvornsae
