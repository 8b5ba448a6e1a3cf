#pragma once
// Test hook of the kit's network devices.
#include <cstddef>

namespace fusionkit {

// Upcalls refused since the start: a buffer the device did not give out, or
// a frame length outside that buffer.
size_t RefusedUpcalls();

}  // namespace fusionkit
