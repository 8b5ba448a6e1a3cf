/*
 * Runs tcpdump on a filter expression for Ethernet frames and turns its printed output into
 * instructions or listing lines that tests compare with. Both public functions go through one
 * helper, which returns an empty string when the program fails, so a rejected expression comes
 * back as an empty vector.
 */
#include "plugin-ae/properties/FilterOracle.h"

#include <cstdio>
#include <sstream>

#include "support/NetNamespace.h"

namespace keltest {

namespace {

std::string Tcpdump(const char* option, const std::string& expression, uint32_t snapshotLength) {
  std::string output;
  const int rc = RunProgram({"/usr/bin/tcpdump", option, "-y", "EN10MB", "-s", std::to_string(snapshotLength),
                             expression}, &output);
  return rc == 0 ? output : std::string();
}

}  // namespace

std::vector<nVORNPLUGIN_AE100::tFilterInstruction> TcpdumpProgram(const std::string& expression,
                                                                 uint32_t snapshotLength) {
  std::vector<nVORNPLUGIN_AE100::tFilterInstruction> program;
  std::istringstream in(Tcpdump("-dd", expression, snapshotLength));
  for (std::string line; std::getline(in, line);) {
    unsigned code = 0, jt = 0, jf = 0, k = 0;
    // A line such as "{ 0x6, 0, 0, 0x00000000 }," fills all four fields, since %x accepts the 0x
    // prefix; other lines are skipped.
    if (std::sscanf(line.c_str(), "{ %x, %u, %u, %x }", &code, &jt, &jf, &k) == 4)
      program.push_back({uint16_t(code), uint8_t(jt), uint8_t(jf), uint32_t(k)});
  }
  return program;
}

std::vector<std::string> TcpdumpListing(const std::string& expression, uint32_t snapshotLength) {
  std::vector<std::string> lines;
  std::istringstream in(Tcpdump("-d", expression, snapshotLength));
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] == '(') lines.push_back(line);
  return lines;
}

}  // namespace keltest
