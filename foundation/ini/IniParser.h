#pragma once
// Fills a reader's sections from the lines of a file.
#include "foundation/ini/IniFileData.h"
#include "foundation/ini/IniLineReader.h"

namespace kelini {

// Empties `ini`, then parses every line; 0, IniFile_ErrRead or IniFile_ErrNoMemory.
// Invalid lines are skipped and the first one is remembered.
int Parse(IniFile& ini, LineReader& lines);

// Joins runs of "<name> Line1", "<name> Line<n>"... into one key per run.
void JoinContinuationKeys(Section& section);

}  // namespace kelini
