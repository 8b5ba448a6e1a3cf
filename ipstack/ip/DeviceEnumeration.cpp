#include "ipstack/ip/DeviceEnumeration.h"

#include <cstring>

#include "ipstack/shared/IpStackLocation.h"
#include "kelvorn.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

constexpr uint32_t kProtocolEthernet = 3;

// An error of the call named by `text` is thrown; a warning is dropped.
void Check(tApiStatus result, const char* file, int line, const char* text) {
    if (result >= 0) return;
    kelerr::Status status;
    status.SetCodeWithLocation(
        result, kelerr::SourceLocation{file, line, nKELVRNIPSTACK_LIB_23_8::kStackProcessComponent, text});
    throw kelerr::Exception(std::move(status));
}

#define CHECK_API(call) Check((call), __FILE__, __LINE__, #call)

// The reference list held by `ref`'s property `propertyId`.
std::vector<uint32_t> ReadRefs(uint32_t ref, uint32_t propertyId) {
    uint32_t sizeBytes = 0;
    CHECK_API(qvGetPropertySize(ref, propertyId, &sizeBytes));
    std::vector<uint32_t> refs(sizeBytes / sizeof(uint32_t));
    const uint32_t readBytes = uint32_t(refs.size() * sizeof(uint32_t));
    if (sizeBytes != 0) CHECK_API(qvGetProperty(ref, propertyId, readBytes, refs.data()));
    return refs;
}

uint32_t ReadU32(uint32_t ref, uint32_t propertyId) {
    uint32_t value = 0;
    CHECK_API(qvGetProperty(ref, propertyId, sizeof value, &value));
    return value;
}

bool HasName(uint32_t portRef, const std::string& name) {
    uint32_t nameSize = 0;
    CHECK_API(qvGetPropertySize(portRef, qvPropIntf_Name, &nameSize));
    std::vector<char> buffer(size_t(nameSize) + 1, '\0');  // one more keeps it terminated
    if (nameSize != 0) CHECK_API(qvGetProperty(portRef, qvPropIntf_Name, nameSize, buffer.data()));
    return std::strcmp(buffer.data(), name.c_str()) == 0;
}

// Closes the system however the search ends.
struct tSystemGuard {
    uint32_t ref;
    ~tSystemGuard() { qvSystemClose(ref); }
};

}  // namespace

std::vector<uint32_t> GetDeviceRefs(uint32_t systemRef) { return ReadRefs(systemRef, qvPropSys_DevRefs); }

std::vector<uint32_t> GetEthernetPortRefs(uint32_t systemRef) {
    std::vector<uint32_t> ports;
    for (uint32_t deviceRef : GetDeviceRefs(systemRef))
        for (uint32_t portRef : ReadRefs(deviceRef, qvPropDev_IntfRefsAll))
            if (ReadU32(portRef, qvPropIntf_Protocol) == kProtocolEthernet) ports.push_back(portRef);
    return ports;
}

namespace {

tPortId LookUpInterface(const std::string& name) {
    uint32_t systemRef = 0;
    CHECK_API(qvSystemOpen(&systemRef));
    tSystemGuard guard{systemRef};
    for (uint32_t portRef : GetEthernetPortRefs(systemRef)) {
        if (!HasName(portRef, name)) continue;
        tPortId id;
        id.serialNum = ReadU32(portRef, qvPropDev_SerNum);
        id.portIndex = ReadU32(portRef, qvPropIntf_PortNum) - 1;
        return id;
    }
    Check(kelvornErrInterfaceNotFound, __FILE__, __LINE__, "kelvornErrInterfaceNotFound");
    return {};
}

}  // namespace

tPortId FindInterfaceByName(const std::string& name) {
    try {
        return LookUpInterface(name);
    } catch (const kelerr::Exception&) {
        // The ports of a board this user may not open cannot be read: say
        // so, and which node, rather than that there is no such port.
        ThrowIfDeviceDenied();
        throw;
    }
}

}  // namespace nKELVRNIPSTACK_23_8
