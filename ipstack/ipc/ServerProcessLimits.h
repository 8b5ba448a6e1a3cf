#pragma once
// What a server process sets for itself at start: the soft open-file limit
// raised to the hard one, and memory of large buffers given back to the
// system when they are freed instead of kept in the allocator's arenas.

namespace nKELVRNIPSTACK_23_8 {

// Above this an allocation is mapped on its own, and returned on free.
inline constexpr int kOwnMappingThreshold = 256 * 1024;

void SetServerProcessLimits();

}  // namespace nKELVRNIPSTACK_23_8
