#pragma once
// Interfaces that record what the kit stack's life cycle does with them:
// what was created from which records, and every bring-up, start, stop and
// bring-down in order. On request the bring-up makes the kit interface (a
// kit device for a port, an 802.1Q VLAN for a tagged VLAN).
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ipstack/ip/tIpStackFusion.h"

namespace lifecycle {

using nKELVRNIPSTACK_23_8::iNetIf;
using nKELVRNIPSTACK_23_8::tIpStackConfig;
using nKELVRNIPSTACK_23_8::tNetIfCreators;
using nKELVRNIPSTACK_23_8::tNetIfSettings;

struct Created {
    bool port = false;           // tNetIfFusion, else tNetIfFusionVlan
    tNetIfSettings settings;     // port
    std::string busInterfaceName, untaggedBaseName;  // VLAN
    tIpStackConfig::Vlan vlan;
};

struct Log {
    std::mutex mutex;
    std::vector<Created> created;
    std::vector<std::string> events;  // "up NAME", "start NAME", "stop NAME", "down NAME", "gone NAME"
    std::atomic<int> ticks{0};
    std::atomic<bool> tickAfterStop{false};
    bool makeKitInterfaces = false;

    void Event(const std::string& text);
    std::vector<std::string> Events();
    bool Stopped();
};

// Creators whose interfaces write into `log`.
tNetIfCreators RecordingCreators(std::shared_ptr<Log> log);

}  // namespace lifecycle
