// Frames from the wire into the kit: each input is one received Ethernet
// frame handed up through a kit device (KitFuzzDevice.h).
#include <cstddef>
#include <cstdint>

#include "KitFuzzDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fns_netdev* device = kitfuzz::Device();
  if (device == nullptr || size > 1600) return 0;
  kitfuzz::Deliver(device, data, size);
  kitfuzz::ExpireFragments();
  return 0;
}
