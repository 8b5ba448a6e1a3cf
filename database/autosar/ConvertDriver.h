#pragma once
// The conversion of the parsed document into database objects.
#include <memory>

#include "database/autosar/ImportConfiguration.h"
#include "database/autosar/cARElementAccessor.h"
#include "database/autosar/cShortNameResolver.h"
#include "database/autosar/cVornDatabaseAccessor.h"
#include "database/autosar/exParser.h"
#include "database/autosar/exStringPool.h"
#include "database/autosar/iReport.h"

namespace kelvornar {

// Converts the clusters of the parser's tree through `database` with the
// converter of the document's schema version, timed in the report, and
// records failures in `status`. Schema 4 answers 0xBFF6323B (not supported
// yet), any other version 0xBFF63165; both write nothing.
void runConverter(const std::shared_ptr<exParser>& parser, const std::shared_ptr<cARElementAccessor>& accessor,
                  const std::shared_ptr<iImportConfiguration>& configuration, const std::shared_ptr<iReport>& report,
                  const std::shared_ptr<iDestinationDatabase>& database,
                  const std::shared_ptr<iShortNameResolver>& resolver, const std::shared_ptr<exStringPool>& pool,
                  cEnsStatus& status);

}  // namespace kelvornar
