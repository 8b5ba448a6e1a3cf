#pragma once
// A small reader of a line-based test format, installed in place of the
// real format readers to drive imports in tests:
//   cluster NAME            a CAN cluster
//   frame NAME ID BYTES     a frame with its own PDU in the last cluster
//   signal NAME BITPOS      a signal placed in the last frame's PDU
//   warn / fail             end the import with a warning / an error
#include <string>

#include "database/core/DbTypes.h"

namespace keltest {

// Installs the reader for `type` (DBC by default).
void installTestImporter(kelvorndb::DbFileType type = kelvorndb::DbFileType::Dbc);
void removeTestImporter(kelvorndb::DbFileType type = kelvorndb::DbFileType::Dbc);
// Imports run in this process so far.
int testImportCount();

// A source with `frames` frames of `signalsPerFrame` signals each.
std::string makeTestSource(int frames, int signalsPerFrame);

}  // namespace keltest
