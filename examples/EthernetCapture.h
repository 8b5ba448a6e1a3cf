#pragma once
// The example's Ethernet step: frames from ENET1 to ENET2 (two ports of one
// simulated automotive-Ethernet board wired port to port), logged by the
// receiving session into a pcapng file.
#include <string>

namespace kelexample {

// Answers 0 when every frame sent was logged into `capturePath`, else 1.
int LogEthernetFrames(const std::string& capturePath);

}  // namespace kelexample
