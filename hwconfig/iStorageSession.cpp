/*
 * Bridges the status-word calls of the interface to the throwing operations that a derived session
 * implements. The four operations hand their body to WithStatus, which also answers false for a
 * null status, so the bodies can report a bad argument simply by throwing.
 */
#include "hwconfig/iStorageSession.h"

#include "hwconfig/HwConfigStatus.h"
#include "hwconfig/Protocol.h"
#include "kelvornStatus.h"

namespace kelvrnhc {

namespace {

// Runs `work` unless the status holds an error; an exception becomes the
// status. True when the status holds no error afterwards.
template <typename Work>
bool WithStatus(cEnsStatus* status, Work&& work) {
    if (!status || status->IsFatal()) return false;
    try {
        work();
    } catch (...) {
        RecordCurrentException(*status, fileid::kSessionStatus, __LINE__);
    }
    return !status->IsFatal();
}

void CheckProtocol(uint32_t protocol) {
    if (!IsKnownProtocol(protocol)) ThrowError(fileid::kProtocolCheck, __LINE__, kelvornErrInterfaceNotFound);
}

}  // namespace

bool iStorageSession::RegisterPort(uint32_t protocol, uint32_t serialNumber, uint32_t portIndex, cEnsStatus* status) {
    return WithStatus(status, [&] {
        // Checked first, so an unknown protocol number never reaches EnsurePort.
        CheckProtocol(protocol);
        EnsurePort(serialNumber, portIndex, protocol);
    });
}

bool iStorageSession::NotSupported(uint32_t, cEnsStatus* status) {
    return WithStatus(status, [] { ThrowInternal(fileid::kSessionStatus, __LINE__); });
}

bool iStorageSession::LookupPort(uint32_t protocol, uint32_t portNumber, uint32_t* portIndex, uint32_t* serialNumber,
                                 cEnsStatus* status) {
    return WithStatus(status, [&] {
        CheckProtocol(protocol);
        if (!portIndex || !serialNumber) ThrowInternal(fileid::kSessionStatus, __LINE__);
        // Both outputs are written after the lookup has succeeded, so a throw from FindPort leaves
        // them untouched. A result of 0x0000000200001234, for example, splits into port index 2
        // and serial number 0x1234.
        const uint64_t found = FindPort(protocol, portNumber);
        *serialNumber = static_cast<uint32_t>(found);
        *portIndex = static_cast<uint32_t>(found >> 32);
    });
}

bool iStorageSession::GetPortNumber(uint32_t portIndex, uint32_t serialNumber, uint32_t* portNumber,
                                    cEnsStatus* status) {
    return WithStatus(status, [&] {
        if (!portNumber) ThrowInternal(fileid::kSessionStatus, __LINE__);
        *portNumber = QueryPortNumber(serialNumber, portIndex);
    });
}

}  // namespace kelvrnhc
