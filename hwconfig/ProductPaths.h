#pragma once
// The product folders of the path exports and the path joiner.
#include <cstdint>
#include <string>

#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvrnhc {

// The folder of a type and kind, without the database cache (type 1, kind
// 3). Records 0xBFF63220 for a type outside 1-3, 0xBFF63221 for a kind the
// type does not have.
std::string ComposeProductPath(uint32_t type, int32_t kind, cEnsStatus& status);

// Writes the folder of a type and kind into `buffer` (with its NUL),
// creating it first. A level below the base folder that is a link, or the
// base or a level that is another user's or replaceable by others, records
// 0xBFF63272. Nothing is written unless the whole call succeeds.
void GetProductPath(uint32_t type, int32_t kind, char* buffer, uint32_t bufferSize, cEnsStatus& status);

// Appends `component` to the path held in `path` (a buffer of `bufferSize`
// bytes), with a '/' between unless the path is empty or ends with one.
void AppendPathComponent(char* path, uint32_t bufferSize, const char* component, cEnsStatus& status);

}  // namespace kelvrnhc
