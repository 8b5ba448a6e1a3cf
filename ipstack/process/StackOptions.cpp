/*
 * Turns the stack process's arguments into options, and those options into a configuration. Both
 * sources of a configuration end in the same reader: a file's text goes there unchanged, while an
 * interface name first becomes a JSON document that is serialised to text. Usage errors and
 * unreadable files are reported on the caller's stream with a false result, whereas exceptions
 * from the reader pass through to the caller.
 */
#include "ipstack/process/StackOptions.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>

#include <boost/program_options.hpp>
#include <nlohmann/json.hpp>

#include "ipstack/shared/tIpStackConfigGenerator.h"
#include "ipstack/shared/tIpStackConfigReader.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

namespace po = boost::program_options;
using nKELVRNIPSTACK_LIB_23_8::tIpStackConfigGenerator;
using nKELVRNIPSTACK_LIB_23_8::tIpStackConfigReader;

constexpr unsigned kHelpLineWidth = 80;
constexpr unsigned kHelpDescriptionColumn = 40;
constexpr int32_t kUntaggedVlan = -1;
constexpr char kGeneratedMac[] = "generated";

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) return std::nullopt;
    std::ostringstream text;
    // An empty file sets the fail bit of `text`, not of `file`, so the result is then an empty
    // string rather than nothing.
    text << file.rdbuf();
    if (file.bad()) return std::nullopt;
    return text.str();
}

// Starts at 1 because argv[0] is the program's path and not an argument to be parsed.
bool HoldsPercentSign(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strchr(argv[i], '%') != nullptr) return true;
    }
    return false;
}

}  // namespace

bool ParseStackOptions(int argc, char** argv, tStackOptions& options, std::ostream& errors) {
    po::options_description description("Allowed options", kHelpLineWidth, kHelpDescriptionColumn);
    std::string interfaceName;
    std::string configPath;
    description.add_options()                                                            //
        ("interface,i", po::value<std::string>(&interfaceName), "Interface (no config file)")  //
        ("config,c", po::value<std::string>(&configPath), "JSON-formatted config file")       //
        ("name,n", po::value<std::string>(&options.name), "IP stack name")                    //
        ("wait,w", "Wait for keypress [debug]");
    po::variables_map values;
    try {
        po::store(po::parse_command_line(argc, argv, description), values);
        // store only fills the map; this call copies the values into the bound variables, and
        // options.name keeps its old value when the option is absent.
        po::notify(values);
    } catch (const po::error_with_option_name& e) {
        // Boost fills in such a message by replacing placeholders like
        // "%original_token%" until none is left: an argument that holds one
        // would never let it end.
        if (HoldsPercentSign(argc, argv)) {
            // what() is where Boost does that replacing, so this branch must not call it. An
            // unknown option such as --foo=50% ends up here.
            errors << "Error: an argument holds '%'\n" << description << "\n";
        } else {
            errors << "Error: " << e.what() << "\n" << description << "\n";
        }
        return false;
    } catch (const po::error& e) {
        errors << "Error: " << e.what() << "\n" << description << "\n";
        return false;
    }
    // The count, not the string, tells whether the option was given, so an absent option leaves
    // the optional unset. adpInit relies on that to refuse a file and an interface together.
    if (values.count("interface") != 0) options.interfaceName = interfaceName;
    if (values.count("config") != 0) options.configPath = configPath;
    options.wait = values.count("wait") != 0;
    return true;
}

bool LoadConfiguration(const tStackOptions& options, tIpStackConfig& config, std::ostream& errors) {
    // The file would win if both were set.
    if (options.configPath) {
        const std::optional<std::string> text = ReadWholeFile(*options.configPath);
        if (!text) {
            errors << "Error opening config file\n";
            return false;
        }
        tIpStackConfigReader::Parse(*text, config);
    } else if (options.interfaceName) {
        const nlohmann::json document =
            tIpStackConfigGenerator::GenerateConfig(*options.interfaceName, kUntaggedVlan, kGeneratedMac, {});
        tIpStackConfigReader::Parse(tIpStackConfigGenerator::Serialize(document), config);
    }
    return true;
}

}  // namespace nKELVRNIPSTACK_23_8
