#pragma once
// Command line of kelsim-rpcd: the loopback address to serve on and the
// switches that make it a faulty peer.
#include <cstdint>
#include <string>

namespace kelrpcd {

struct tOptions {
    std::string address;          // a 127.x.y.z address
    uint32_t versionMajor = 23;   // reported by GetVersion
    uint32_t versionMinor = 8;
    // The switches below apply from call faultsAfter + 1 of each connection.
    uint32_t faultsAfter = 0;
    bool otherCallFirst = false;  // a reply with another call id before each reply
    uint32_t headerVersion = 2;   // of every reply header
    bool bigEndian = false;       // replies in big-endian representation
    bool shortHeader = false;     // replies with the 28-byte header form
    uint32_t faultCode = 0;       // every reply is this fault
    bool arrayOverflow = false;   // reply arrays 8 bytes longer than sent
    bool shortBody = false;       // reply bodies without their status
    uint32_t delayMs = 0;         // wait before each reply
    uint32_t closeAfter = 0;      // close a connection after this many calls (0: never)
    // Endpoint service.
    bool lookupNoPort = false;    // answer without a port line
    bool lookupPortKey = false;   // "Port=" in place of "Mapping="
};

// Parses argv; false with a reason in `error`.
bool ParseOptions(int argc, char** argv, tOptions& options, std::string& error);
const char* Usage();

}  // namespace kelrpcd
