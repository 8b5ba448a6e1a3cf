#pragma once
// XML duration texts such as "PT1M30.5S" in seconds.

namespace kelvorndb::xmlparse {

// Optional blanks, optional '-', 'P', then nY nM nD (years and months must
// be 0), optionally 'T' with nH nM and xS (x may hold '.' or ','), optional
// trailing blanks. False, with `seconds` untouched, for any other text.
bool parseXmlDuration(const char* text, double& seconds);

}  // namespace kelvorndb::xmlparse
