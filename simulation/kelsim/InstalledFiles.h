#pragma once
// Where `kelsim install` finds the status texts and the stack process it
// lays out: beside kelsim in a build's program folder, or, for an installed
// kelsim, where the installation put them.
#include <string>

#include "examples/SimulatedInstallation.h"

namespace kelsim {

// The files for the kelsim program `program`. A build tree has them in its
// program folder. An installation has them at fixed paths below the root it
// was installed into (a DESTDIR, or /): the parent folder of kelsim's whose
// stack process has its link "lib" leading to the libraries beside kelsim's
// folder. False with a message naming what is missing when there is none.
bool FindInstallationFiles(const std::string& program, kelexample::tInstallationFiles& files,
                           std::string& error);

}  // namespace kelsim
