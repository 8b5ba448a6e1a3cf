#pragma once
// A configuration session as the library sees it: the status-word
// operations of the served interface on top of throwing operations.
#include <cstdint>
#include <string>

#include "hwconfig/iHwConfigEnsIF.h"

namespace kelvrnhc {

class iStorageSession : public iHwConfigEnsIF {
public:
    iStorageSession() = default;
    ~iStorageSession() override = default;
    iStorageSession(const iStorageSession&) = delete;
    iStorageSession& operator=(const iStorageSession&) = delete;

    uint32_t GetVersion() const override { return m_version; }
    uint32_t GetConstant() const override { return kHwConfigConstant; }

    bool RegisterPort(uint32_t protocol, uint32_t serialNumber, uint32_t portIndex, cEnsStatus* status) override;
    bool NotSupported(uint32_t unused, cEnsStatus* status) override;
    bool LookupPort(uint32_t protocol, uint32_t portNumber, uint32_t* portIndex, uint32_t* serialNumber,
                    cEnsStatus* status) override;
    bool GetPortNumber(uint32_t portIndex, uint32_t serialNumber, uint32_t* portNumber, cEnsStatus* status) override;

    // Throwing operations (slots 8-14), used inside the library only.
    virtual void EnsurePort(uint32_t serialNumber, uint32_t portIndex, uint32_t protocol) = 0;
    // Port index in the upper 32 bits, serial number in the lower.
    virtual uint64_t FindPort(uint32_t protocol, uint32_t portNumber) = 0;
    virtual uint32_t QueryPortNumber(uint32_t serialNumber, uint32_t portIndex) = 0;
    virtual void ReassignMapping(uint32_t serialNumber, uint32_t portIndex, uint32_t portNumber) = 0;
    virtual std::string GetAlias(uint32_t serialNumber, uint32_t portCount) = 0;
    virtual void SetAlias(uint32_t serialNumber, uint32_t portCount, const std::string& text) = 0;
    // Every later throwing operation fails with an internal error.
    virtual void Close() = 0;

private:
    uint32_t m_version = kHwConfigInterfaceVersion;
};

}  // namespace kelvrnhc
