#pragma once
// Forks of the process: a child of a fork counts one more than its parent.
// Stacks and connections note the count they were made under; one noted
// under another count belongs to an ancestor and is left alone.
#include <cstdint>

namespace nKELVRNIPSTACK_LIB_23_8 {

// The number of forks between the process that loaded the library and the
// calling process (0 in that process); one relaxed load.
uint32_t ForkGeneration() noexcept;

}  // namespace nKELVRNIPSTACK_LIB_23_8
