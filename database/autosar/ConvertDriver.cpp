#include "database/autosar/ConvertDriver.h"

#include "database/autosar/ArxmlStatus.h"
#include "kelvornStatus.h"

namespace kelvornar {

void runConverter(const std::shared_ptr<exParser>&, const std::shared_ptr<cARElementAccessor>&,
                  const std::shared_ptr<iImportConfiguration>&, const std::shared_ptr<iReport>&,
                  const std::shared_ptr<iDestinationDatabase>&, const std::shared_ptr<iShortNameResolver>&,
                  const std::shared_ptr<exStringPool>&, cEnsStatus& status) {
    // The seam of the schema-3 and schema-4 converters.
    status.SetError(kArxmlComponent, kFileConvertDriver, __LINE__, kelvornErrNotSupported);
}

}  // namespace kelvornar
