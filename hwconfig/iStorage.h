#pragma once
// What the file reader fills a configuration through.
#include <cstdint>
#include <optional>
#include <string>

namespace kelvrnhc {

class iStorage {
public:
    virtual ~iStorage() = default;
    // A serial number already present is an internal error; without an
    // alias a generated one is given.
    virtual void AddDevice(uint32_t serialNumber, const std::optional<std::string>& alias) = 0;
    // Adds a port to a known device (0xBFF6308A for an unknown one); a
    // position already taken is left alone; a number outside 1..200 or in
    // use by the protocol becomes the lowest free number.
    virtual void AddPort(uint32_t serialNumber, uint32_t portIndex, uint32_t protocol, uint32_t portNumber) = 0;
    // Forgets every device and port; the magnum stays.
    virtual void Clear() = 0;
    virtual void SetMagnum(uint32_t magnum) = 0;
    virtual uint32_t GetMagnum() const = 0;

protected:
    iStorage() = default;
    iStorage(const iStorage&) = default;
    iStorage& operator=(const iStorage&) = default;
};

}  // namespace kelvrnhc
