#pragma once
// The stack options of the stack process's command line and the
// configuration they select: a file, one generated for an interface, or none.
#include <iosfwd>
#include <optional>
#include <string>

#include "ipstack/shared/tIpStackConfig.h"

namespace nKELVRNIPSTACK_23_8 {

using nKELVRNIPSTACK_LIB_23_8::tIpStackConfig;

struct tStackOptions {
    std::optional<std::string> interfaceName;  // "interface,i"
    std::optional<std::string> configPath;     // "config,c"
    std::string name;                          // "name,n"; empty when absent
    bool wait = false;                         // "wait,w"
};

// Parses the options; arguments that are no options are dropped. On a
// syntax error writes "Error: ", the parser's message, a line feed, the
// option list and a line feed to `errors` and returns false.
bool ParseStackOptions(int argc, char** argv, tStackOptions& options, std::ostream& errors);

// Reads the configuration file whole, or generates the configuration of the
// interface (untagged, generated MAC and IPv4 address), and hands the text
// to the configuration reader, which throws kelerr::Exception when it
// refuses it. A file that cannot be read writes "Error opening config file"
// and a line feed to `errors` and returns false. Without either option
// `config` stays empty.
bool LoadConfiguration(const tStackOptions& options, tIpStackConfig& config, std::ostream& errors);

}  // namespace nKELVRNIPSTACK_23_8
