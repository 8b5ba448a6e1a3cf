/*
 * Keeps one process-wide writer function and forwards each property write to it, reporting a
 * status of its own while none is installed.
 */
#include "database/merge/PropertyWriter.h"

#include "database/core/DbStatus.h"
#include "database/merge/MergeSupport.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

// Built on the first call, so a static initializer elsewhere can already install a writer.
PropertyWriter& installed() {
    static PropertyWriter writer;
    return writer;
}

}  // namespace

void setPropertyWriter(PropertyWriter writer) { installed() = std::move(writer); }

void setProperty(const DbRowHandle& row, uint32_t propertyId, const PropertyValue& value, cEnsStatus& status) {
    if (status.IsFatal()) return;
    if (!installed()) return setDbStatus(status, merge::kFileMerge, __LINE__, kelvornErrPropertyNotServed);
    installed()(row, propertyId, value, status);
}

}  // namespace kelvorndb
