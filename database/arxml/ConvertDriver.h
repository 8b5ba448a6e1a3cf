#pragma once
// The conversion of the parsed document into database objects.
#include <memory>

#include "database/arxml/ImportConfiguration.h"
#include "database/arxml/cARElementAccessor.h"
#include "database/arxml/cShortNameResolver.h"
#include "database/arxml/cVornDatabaseAccessor.h"
#include "database/arxml/exParser.h"
#include "database/arxml/exStringPool.h"
#include "database/arxml/iReport.h"

namespace kelvornar {

// Converts the clusters of the parser's tree through `database`, recording
// failures in `status`. No schema converter is built yet: every document
// answers 0xBFF6323B (not supported) and nothing is written.
void runConverter(const std::shared_ptr<exParser>& parser, const std::shared_ptr<cARElementAccessor>& accessor,
                  const std::shared_ptr<iImportConfiguration>& configuration, const std::shared_ptr<iReport>& report,
                  const std::shared_ptr<iDestinationDatabase>& database,
                  const std::shared_ptr<iShortNameResolver>& resolver, const std::shared_ptr<exStringPool>& pool,
                  cEnsStatus& status);

}  // namespace kelvornar
