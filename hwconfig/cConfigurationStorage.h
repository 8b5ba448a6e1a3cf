#pragma once
// The in-memory hardware configuration: devices by serial number, their
// ports, the logical interface number of each port and the device aliases.
//
// Operations throw nZOVURA000::cExceptionBase (component 10). The modifying
// operations write the whole configuration through the file object they
// are given; the storage itself has no lock (its session serialises it).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/settings/iFileReaderWriter.h"
#include "hwconfig/cDevice.h"
#include "hwconfig/cPort.h"
#include "hwconfig/iStorage.h"

namespace kelvrnhc {

class cConfigurationStorage : public iStorage {
public:
    static constexpr uint32_t kInitialMagnum = 1;

    cConfigurationStorage();
    ~cConfigurationStorage() override;
    cConfigurationStorage(const cConfigurationStorage&) = delete;
    cConfigurationStorage& operator=(const cConfigurationStorage&) = delete;

    // iStorage
    void AddDevice(uint32_t serialNumber, const std::optional<std::string>& alias) override;
    void AddPort(uint32_t serialNumber, uint32_t portIndex, uint32_t protocol, uint32_t portNumber) override;
    void Clear() override;
    void SetMagnum(uint32_t magnum) override { m_magnum = magnum; }
    uint32_t GetMagnum() const override { return m_magnum; }

    // Registers a port found in the hardware: a port of another protocol at
    // the index is dropped, a missing device is created, a missing port gets
    // the lowest free number. Writes the file when something was added.
    void EnsurePort(uint32_t serialNumber, uint32_t portIndex, uint32_t protocol, iFileReaderWriter& file);
    // The port holding a number of a protocol: port index in the upper 32
    // bits, serial number in the lower.
    uint64_t FindPort(uint32_t protocol, uint32_t portNumber) const;
    // The number of a port (0 when unassigned).
    uint32_t QueryPortNumber(uint32_t serialNumber, uint32_t portIndex) const;
    // Gives a port a new number; a port of the same protocol holding it
    // takes the old number, or is dropped when the port had none.
    void ReassignMapping(uint32_t serialNumber, uint32_t portIndex, uint32_t portNumber, iFileReaderWriter& file);
    // The effective alias of a device; an unknown device is created with a
    // generated alias (and the file written).
    std::string GetAlias(uint32_t serialNumber, uint32_t portCount, iFileReaderWriter& file);
    // Sets the alias of a device (created when unknown); a text equal to
    // the port-list text removes the explicit alias.
    void SetAlias(uint32_t serialNumber, uint32_t portCount, const std::string& text, iFileReaderWriter& file);

    // Advances the magnum and rewrites the whole file.
    void WriteFile(iFileReaderWriter& file);
    // The file text for the current magnum (nothing advanced).
    std::string ComposeFileText() const;

    // Lookups and building blocks.
    std::shared_ptr<cDevice> FindDevice(uint32_t serialNumber) const;
    std::shared_ptr<cPort> FindPortByNumber(uint32_t protocol, uint32_t portNumber) const;
    // Lowest number in 1..200 no port of the protocol carries; 0 when none.
    uint32_t FirstFreeNumber(uint32_t protocol) const;
    bool IsAliasUsed(const std::string& text) const;
    std::string MakeDefaultAlias();
    std::shared_ptr<cPort> CreatePort(cDevice& device, uint32_t portIndex, uint32_t protocol, uint32_t portNumber);
    void RemovePort(const std::shared_ptr<cPort>& port);
    // A new device with `alias`, or a default alias when there is none.
    std::shared_ptr<cDevice> CreateDevice(uint32_t serialNumber, const std::string* alias);

    const std::vector<std::shared_ptr<cDevice>>& GetDevices() const { return m_devices; }
    const std::vector<std::shared_ptr<cPort>>& GetPorts() const { return m_ports; }

    // The magnum that follows `magnum` (0 and 0xFFFFFFFF are followed by 1).
    static uint32_t NextMagnum(uint32_t magnum);
    // True when every character is a letter, a digit or ','.
    static bool IsValidAliasText(const std::string& text);

private:
    uint32_t m_magnum = kInitialMagnum;
    std::vector<std::shared_ptr<cDevice>> m_devices;
    std::vector<std::shared_ptr<cPort>> m_ports;
    uint32_t m_nextDefaultAlias = 1;
};

}  // namespace kelvrnhc
