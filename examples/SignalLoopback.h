#pragma once
// The example's signal step: values written on CAN1 and read on CAN2.
#include <string>

namespace kelexample {

// Opens a single-point signal output session on "CAN1" and a single-point
// signal input session on "CAN2" with signals of `database`, writes values
// and reads them back off the simulated bus, printing them; 0 when every
// value arrived as written.
int LoopSignals(const std::string& database);

}  // namespace kelexample
