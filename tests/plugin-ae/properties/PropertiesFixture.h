#pragma once
// A simulated board whose data objects the session properties are served
// on, the frame mix the counter tests send, and the texts read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hwmanager/ae/AeSimFixture.h"
#include "plugin-ae/properties/SessionProperties.h"

namespace keltest {

class PropertiesFixture : public AeSimFixture {
 protected:
  void SetUp() override;
  // A text property through the session properties (size, then get).
  std::string Text(iDobEnsIF* dob, uint32_t id);
  // Reads up to `count` frames, waiting up to `seconds`; their payloads.
  std::vector<std::vector<uint8_t>> Receive(kelvrnhm_ae_1_0::cDobUqueRead* reader, uint32_t count, double seconds);

  AeSimBoard* board = nullptr;
  std::unique_ptr<nVORNPLUGIN_AE100::cSessionProperties> properties;
};

// The counter tests' frames: every size-class boundary, the three address
// kinds, a VLAN-tagged frame, a pause frame and gPTP messages of seven
// types. `withShort` adds a 20-byte frame (padded to 60 by the sender).
std::vector<std::vector<uint8_t>> CounterMix(bool withShort);
// The values texts that mix gives on the receiving and the sending port.
std::string MixPortRxValues(bool withShort);
std::string MixPortTxValues(bool withShort);
extern const char* const kMixTimeSyncRxValues;
extern const char* const kMixTimeSyncTxValues;
// Bytes of the mix as sent on the wire (padded to 60, without the FCS).
uint64_t MixWireBytes(bool withShort);

// The comma-separated items of a text.
std::vector<std::string> TextItems(const std::string& text);

// The frames as hexadecimal texts (arguments of a scapy script).
std::vector<std::string> HexFrames(const std::vector<std::vector<uint8_t>>& frames);

}  // namespace keltest
