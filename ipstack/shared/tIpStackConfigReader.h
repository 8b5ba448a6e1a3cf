#pragma once
// Reads a stack's JSON configuration into a tIpStackConfig, checking each
// value as it is taken; the first problem ends the read with a
// translatable report (kelerr::Exception).
#include <set>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "ipstack/shared/tIpStackConfig.h"

namespace nKELVRNIPSTACK_LIB_23_8 {

class tIpStackConfigReader {
public:
    // Empties config.vornInterfaces, then fills `config` from `text` and
    // appends its proxy servers. After a failure `config` may hold the
    // entries read before it and is not to be used.
    static void Parse(const std::string& text, tIpStackConfig& config);

    // "loopbackMode" of an interface or MAC entry, checked against the
    // three modes; `defaultMode` when absent.
    static tIpStackConfig::LoopbackMode ReadLoopbackMode(const nlohmann::json& object, const std::string& contextPath,
                                                         tIpStackConfig::LoopbackMode defaultMode);

    // Adds `text` to `seen`; -13018 with `problem` when it was there.
    static void RequireUnique(const std::string& text, std::set<std::string>& seen, const char* problem,
                              const std::string& contextPath);
};

}  // namespace nKELVRNIPSTACK_LIB_23_8
