#pragma once
// What an installation provides, laid out below the current simulated root
// (KELVORN_SYSROOT): the product data folder (home of the hardware
// configuration), the database cache folder, the folder of the
// automotive-Ethernet port settings, and the firmware and FPGA
// images of the simulated boards, the status texts and the stack process;
// and simulated boards whose two ports are wired to one bus. Used by
// `kelsim install`, the example, the end-to-end tests and the benchmarks.
#include <string>

namespace kelexample {

// Creates the folders and writes the images; false with a reason on failure.
bool LayOutInstallation(std::string& error);

// What a simulated installation takes from a build or an installation: the
// status texts of the public API and of the IP-stack library, the stack
// process kelvrnipstackp and the version file.
struct tInstallationFiles {
    std::string publicTexts;
    std::string ipStackTexts;
    std::string stackProgram;
    std::string versionFile;
};

// Those files as a build has them in its program folder `programFolder`
// (build/bin).
tInstallationFiles BuildOutputs(const std::string& programFolder);

// Puts `files` where an installation has them below the current simulated
// root: the status texts into the English error-text folder, the version
// file into the product's data folder and the stack process (a link) at
// the IP-stack library's launch path; an installed
// program at the launch path, or a text file that is the very source, is
// kept. False, naming the file, when one of them is missing.
bool PlaceInstallationFiles(const tInstallationFiles& files, std::string& error);

// PlaceInstallationFiles of BuildOutputs(programFolder), where a file the
// folder lacks is left out (a copy of a program in a folder of its own).
bool PlaceBuildOutputs(const std::string& programFolder, std::string& error);

// The host's network interfaces (/sys/class/net, which the host stack's
// information reads) linked below the current simulated root; an existing
// entry is kept.
bool LinkHostInterfaces(std::string& error);

// A simulated board of kind "can", "lin", "flexray" or "ae" (automotive
// Ethernet) with two ports wired to `bus`;
// an existing board of that name is kept as it is.
bool AddTwoPortBoard(const std::string& kind, const std::string& name, const std::string& bus, std::string& error);

// A simulated automotive-Ethernet board whose two ports are wired to `bus`
// (port to port, no root needed); an existing board is kept as it is.
bool AddTwoPortEthernetBoard(const std::string& name, const std::string& bus, std::string& error);

}  // namespace kelexample
