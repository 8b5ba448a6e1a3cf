#pragma once
// tcpdump as the oracle of compiled filter programs and their listings
// (link type Ethernet, the session's snapshot length).
#include <cstdint>
#include <string>
#include <vector>

#include "plugin-ae/properties/FrameFilter.h"

namespace keltest {

// `tcpdump -dd -y EN10MB -s SNAPLEN EXPRESSION`; empty when it fails.
std::vector<nVORNPLUGIN_AE100::tFilterInstruction> TcpdumpProgram(const std::string& expression,
                                                                 uint32_t snapshotLength);
// The lines of `tcpdump -d -y EN10MB -s SNAPLEN EXPRESSION`.
std::vector<std::string> TcpdumpListing(const std::string& expression, uint32_t snapshotLength);

}  // namespace keltest
