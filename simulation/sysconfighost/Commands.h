#pragma once
// The host's commands, run on an opened and initialised plug-in. Each
// reports its calls as JSON lines and returns the command's HRESULT.
#include <ostream>
#include <string>
#include <vector>

#include "simulation/sysconfighost/PluginHost.h"

namespace kelsimsysconfig {

// Runs one command (its name first). Unknown commands and malformed
// arguments give E_INVALIDARG with an "error" line. `referencesOk` becomes
// false when the plug-in kept a reference on a host object.
HRESULT RunCommand(cPluginHost& host, const std::vector<std::string>& args, std::ostream& out,
                   bool& referencesOk);

// The usage text.
const char* Usage();

}  // namespace kelsimsysconfig
