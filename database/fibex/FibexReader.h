#pragma once
// The FIBEX reader's front: configuration file, parsing with the namespace
// bindings, the walk over the document, and the library status it returns.
#include <cstdint>
#include <string>

#include "database/core/DbTypes.h"

namespace kelvorndb::xmlparse {
class cXmlParser;
}

namespace kelvornfx {

class iReport;
class ToReportX12;
class ToStatusX12;
struct ClusterPolicies;

// The whole import of one file into the open database `database`.
std::int32_t ReadFibexFile(const char* sourcePath, kelvorndb::DbIndex database);

// The configuration folder joined with "kelvornfx-cfg.xml".
std::string GetConfigFilePath();
// Reads the configuration file into the report settings and the policies;
// a missing or malformed file leaves the defaults.
void ReadConfiguration(ToReportX12& report, ClusterPolicies& policies, const char* sourcePath);

// Registers the FIBEX namespace bindings, then parses the file. False with
// the status and report line of the failure (file, memory, syntax).
bool ParseFibexFile(const char* sourcePath, kelvorndb::xmlparse::cXmlParser& parser, ToStatusX12& status,
                    iReport& report);

}  // namespace kelvornfx
