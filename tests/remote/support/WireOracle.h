#pragma once
// Runs wire_oracle.py (the scripted peer of the remote client) on a
// loopback address of this test process and reads what it recorded.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace keltest {

// A loopback address of this process (127.64-127.x.y from the process id),
// so that port 3580 never collides with another test program.
std::string oracleAddress();
// An address of this process where nothing listens.
std::string silentAddress();
// The address of this process's stand-in server (kelsim-rpcd).
std::string serverAddress();

class WireOracle {
public:
    explicit WireOracle(const nlohmann::json& script, const std::string& address = oracleAddress());
    ~WireOracle();
    WireOracle(const WireOracle&) = delete;
    WireOracle& operator=(const WireOracle&) = delete;

    const std::string& address() const { return address_; }
    uint16_t rpcPort() const { return rpcPort_; }
    // Every recorded event of the given kind ("lookup", "request"), in order.
    std::vector<nlohmann::json> events(const std::string& kind) const;
    std::vector<nlohmann::json> requests() const { return events("request"); }
    std::vector<nlohmann::json> lookups() const { return events("lookup"); }
    // Stops the peer's process (SIGSTOP): the kernel still takes
    // connections and data, nothing answers. continueServing() undoes it.
    void stopServing();
    void continueServing();

private:
    TempDir dir_;
    std::string address_;
    pid_t pid_ = -1;
    uint16_t rpcPort_ = 0;
};

// Bytes of a hex text as the oracle records them.
std::vector<uint8_t> fromHex(const std::string& hex);
std::string toHex(const void* data, size_t size);

}  // namespace keltest
