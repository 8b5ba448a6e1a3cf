#pragma once
// The example's conversion step: signals to frames and back, no bus.
#include <string>

namespace kelexample {

// Opens a conversion session on `database`, encodes a set of values into
// frames and decodes those frames again, printing both; 0 when every value
// came back as expected.
int ConvertSignals(const std::string& database);

}  // namespace kelexample
