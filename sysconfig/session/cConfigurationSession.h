#pragma once
// The configuration session through which aliases and port numbers change:
// one session of the hardware-configuration store, reached through the
// bound bus API.
#include <cstdint>
#include <optional>
#include <string>

namespace kelvornsae {

class iConfigurationSession {
public:
    virtual ~iConfigurationSession() = default;
    // Sets the interface number of port `port` (1-based) of a device.
    virtual void ReassignMapping(uint32_t serialNumber, uint32_t port, uint32_t newNumber) = 0;
    // The device's alias (UTF-8), or none. portCount is the second key.
    virtual std::optional<std::string> GetAlias(uint32_t serialNumber, uint32_t portCount) = 0;
    virtual void SetAlias(uint32_t serialNumber, uint32_t portCount, const std::string& alias) = 0;
};

class cConfigurationSession final : public iConfigurationSession {
public:
    // Binds the bus API and opens a session; either failure is raised.
    cConfigurationSession();
    ~cConfigurationSession() override;
    cConfigurationSession(const cConfigurationSession&) = delete;
    cConfigurationSession& operator=(const cConfigurationSession&) = delete;

    void ReassignMapping(uint32_t serialNumber, uint32_t port, uint32_t newNumber) override;
    std::optional<std::string> GetAlias(uint32_t serialNumber, uint32_t portCount) override;
    void SetAlias(uint32_t serialNumber, uint32_t portCount, const std::string& alias) override;

private:
    void* handle_ = nullptr;
};

}  // namespace kelvornsae
