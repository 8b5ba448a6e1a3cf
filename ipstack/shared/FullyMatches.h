#pragma once
// Whole-text match of an ECMAScript pattern (the IP-stack address patterns).
#include <string>

namespace nKELVRNIPSTACK_LIB_23_8 {

bool FullyMatches(const std::string& text, const char* pattern);

}  // namespace nKELVRNIPSTACK_LIB_23_8
