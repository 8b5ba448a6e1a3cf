// kelvrnipstackp with a stack that prints every configuration it is
// initialised with to standard output, one line per VLAN:
//   "interface <name> mac <mode> vlan <id|untagged> ipv4 <address>/<mask>"
#include <iostream>
#include <memory>

#include "../ipc/RecordingIpStack.h"
#include "ipstack/process/ProcessEntry.h"

namespace {

using nKELVRNIPSTACK_23_8::tIpStackConfig;

// The names are the `<mac>` words of the printed line, so a reader of that output depends on their
// exact spelling.
const char* MacModeText(tIpStackConfig::MacAddressMode mode) {
    switch (mode) {
        case tIpStackConfig::MacAddressMode::inherit:
            return "inherit";
        case tIpStackConfig::MacAddressMode::generated:
            return "generated";
        case tIpStackConfig::MacAddressMode::explicit_:
            return "explicit";
    }
    // Reached only by a value outside the three enumerators. The switch has no default, so a
    // compiler that checks switches can point out an enumerator added later.
    return "?";
}

class tPrintingIpStack : public ipcservertest::tRecordingIpStack {
public:
    void Initialize(const tIpStackConfig& config) override {
        // The base class runs first, so a configuration it throws on prints nothing.
        tRecordingIpStack::Initialize(config);
        for (const auto& interface : config.vornInterfaces) {
            for (const auto& mac : interface.MACs) {
                for (const auto& vlan : mac.VLANs) {
                    std::cout << "interface " << interface.name << " mac " << MacModeText(mac.addressMode) << " vlan "
                              << (vlan.isTagged ? std::to_string(vlan.id) : "untagged") << " ipv4";
                    // Each address adds its own " address/mask" to the same line; a VLAN without
                    // any ends the line at "ipv4".
                    for (const auto& address : vlan.ipv4StaticAddresses)
                        std::cout << " " << address.address << "/" << address.subnetMask;
                    // std::endl flushes, so a reader on a pipe gets the line while the process
                    // still runs.
                    std::cout << std::endl;
                }
            }
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    nKELVRNIPSTACK_23_8::tStackProcessParts parts;
    parts.stackFactory = [] { return std::make_shared<tPrintingIpStack>(); };
    return nKELVRNIPSTACK_23_8::RunStackProcess(argc, argv, std::move(parts));
}
