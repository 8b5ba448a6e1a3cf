#pragma once
// The kit device that the frame fuzz targets deliver into: "fuzz0" with MAC
// 02:00:00:00:00:01, 10.0.0.1/24 and 2001::1/64, and a VLAN (id 5) on it
// with 10.5.0.1/24. What the kit answers is completed at once.
#include <cstddef>
#include <cstdint>

#include "simulation/fusionkit/fusionkit.h"

namespace kitfuzz {

// The device, made on first use in a dual-mode kit; null when that failed.
fns_netdev* Device();

// Hands one received frame (at most 1600 bytes) up through the device.
void Deliver(fns_netdev* device, const uint8_t* frame, size_t size);

// Ends every reassembly under way: lwIP links waiting fragments through
// their payloads, where the leak check cannot follow.
void ExpireFragments();

}  // namespace kitfuzz
