/*
 * Runs one import as a fixed chain. The configuration document is read first and shared by the
 * settings and the report; the settings give the parser its file set policy, and the parser's tree
 * feeds the short name index. runConverter then receives all of these objects.
 */
#include "database/autosar/ArxmlImport.h"

#include <memory>

#include "database/autosar/ConvertDriver.h"
#include "database/autosar/cReport.h"
#include "database/open/DbFolders.h"
#include "database/xmldom/ImplXMLParser.h"

namespace kelvornar {

namespace {

// The configuration document, or none when the file is missing or not
// well-formed.
std::shared_ptr<kelvorndb::xmlparse::cXmlDocument> readConfigurationDocument() {
    kelvorndb::xmlparse::ImplXMLParser parser;
    parser.ParseFile(getImportConfigPath().c_str());
    return parser.GetDocument();
}

}  // namespace

std::string getImportConfigPath() {
    return kelvorndb::appendPathComponent(kelvorndb::getConfigDirPath(), kImportConfigFileName);
}

void runArxmlImport(const std::string& sourcePath, kelvorndb::DbIndex* database, cEnsStatus& status) {
    const auto configurationDocument = readConfigurationDocument();
    const auto pool = std::make_shared<exStringPool>();
    const auto configuration = std::make_shared<ImportConfiguration>(configurationDocument);
    const auto report = std::make_shared<cReport>(configurationDocument, sourcePath);
    // Holds the caller's own pointers, so `database` and `status` must stay valid until the import
    // returns.
    const auto destination = std::make_shared<cVornDatabaseAccessor>(database, &status);
    const auto parser = std::make_shared<exParser>(sourcePath, configuration->getFileSetPolicy(), report, pool);
    // Needs the root of the parsed tree, so it cannot be built before the parser.
    const auto resolver = std::make_shared<cShortNameResolver>(*parser->getRoot(), report,
                                                               cShortNameResolver::kMaxPathBytes, &status);
    const auto accessor = std::make_shared<cARElementAccessor>(report);
    runConverter(parser, accessor, configuration, report, destination, resolver, pool, status);
}

}  // namespace kelvornar
