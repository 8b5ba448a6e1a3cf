/*
 * Picks the converter class from the schema version of the parsed root and runs it once, with a
 * stop watch around the run. The converter gets a raw pointer to the caller's status, and a
 * warning is added afterwards when the accessor has counted refused numbers.
 */
#include "database/autosar/ConvertDriver.h"

#include "database/autosar/ArxmlStatus.h"
#include "database/autosar/cConverter3.h"
#include "database/autosar/cConverter4.h"
#include "database/autosar/cStopWatch.h"
#include "kelvornStatus.h"

namespace kelvornar {

void runConverter(const std::shared_ptr<exParser>& parser, const std::shared_ptr<cARElementAccessor>& accessor,
                  const std::shared_ptr<iImportConfiguration>& configuration, const std::shared_ptr<iReport>& report,
                  const std::shared_ptr<iDestinationDatabase>& database,
                  const std::shared_ptr<iShortNameResolver>& resolver, const std::shared_ptr<exStringPool>& pool,
                  cEnsStatus& status) {
    // Held here for the whole run because the converter receives just the raw pointer from
    // root.get(); declared first, it is also released after the converter.
    const std::shared_ptr<const exElement> root = parser->getRoot();
    std::unique_ptr<cConverterBase> converter;
    switch (root->getSchemaVersion()) {
        case 3:
            converter = std::make_unique<cConverter3>(accessor, configuration, report, database, root.get(), resolver,
                                                      pool, &status);
            break;
        case 4:
            converter = std::make_unique<cConverter4>(accessor, configuration, report, database, root.get(), resolver,
                                                      pool, &status);
            break;
        default:
            status.SetError(kArxmlComponent, kFileConvertDriver, __LINE__, kelvornErrUnsupportedVersion);
            return;
    }
    cStopWatch watch("converter->compile2Vorn()", report);
    converter->compile2Vorn();
    watch.stop();
    // One refused number is enough for the warning, but a fatal status is left as it is.
    if (accessor->refusedNumbers() > 0 && !status.IsFatal())
        status.SetWarning(kArxmlComponent, kFileConvertDriver, __LINE__, kelvornWarnDbImport);
}

}  // namespace kelvornar
