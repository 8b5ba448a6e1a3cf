/*
 * Routes the read of one object property to the code that answers it. Names and child lists are
 * matched by property id in two fixed tables; other ids go to the reader installed for their class
 * number. The caller must have put the matching alternative into the PropertyValue beforehand,
 * since std::get throws std::bad_variant_access on a different one.
 */
#include "database/props/ClassPropertyReaders.h"

#include <array>
#include <cstdlib>

#include "database/core/DbCoreState.h"
#include "database/core/DbStatus.h"
#include "database/core/PropertyIds.h"
#include "database/objects/ObjectModel.h"
#include "database/props/ObjectName.h"
#include "database/props/PropsFileIds.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace kelvorndb {

namespace {

constexpr uint32_t kClassReaderCount = 9;

std::array<ClassPropertyReader, kClassReaderCount>& readers() {
    // As a function-local static the table is built on first use, so readers can be installed
    // during static initialization in whatever order the files start; {} sets the entries to null.
    static std::array<ClassPropertyReader, kClassReaderCount> table{};
    return table;
}

struct ChildList {
    uint32_t propertyId;
    uint32_t childClass;
    uint32_t parentClass;
};

constexpr ChildList kChildLists[] = {
    {qvPropClst_ECURefs, qvClassECU, qvClassCluster},
    {qvPropClst_FrmRefs, qvClassFrame, qvClassCluster},
    {qvPropClst_SigRefs, qvClassSignal, qvClassCluster},
    {qvPropClst_PDURefs, qvClassPDU, qvClassCluster},
    {qvPropFrm_SigRefs, qvClassSignal, qvClassFrame},
    {qvPropFrm_PDURefs, qvClassPDU, qvClassFrame},
    {qvPropECU_RxFrmRefs, kClassEcuRxFrames, qvClassECU},
    {qvPropECU_TxFrmRefs, kClassEcuTxFrames, qvClassECU},
    {qvPropPDU_SigRefs, qvClassSignal, qvClassPDU},
    {qvPropPDU_FrmRefs, qvClassFrame, qvClassPDU},
};

struct NameProperty {
    uint32_t propertyId;
    uint32_t classCode;
};

constexpr NameProperty kNames[] = {
    {qvPropClst_Name, qvClassCluster},
    {qvPropFrm_Name, qvClassFrame},
    {qvPropECU_Name, qvClassECU},
};

}  // namespace

void setClassPropertyReader(uint32_t classNumber, ClassPropertyReader reader) {
    // A class number of 9 or more is ignored without an error.
    if (classNumber < kClassReaderCount) readers()[classNumber] = reader;
}

void getClassProperty(const DbRowHandle& row, uint32_t propertyId, PropertyValue& value, cEnsStatus& status) {
    if (status.IsFatal()) return;
    for (const NameProperty& name : kNames) {
        if (name.propertyId != propertyId) continue;
        std::string text;
        getObjectNameString(name.classCode, row, text, status);
        // On a fatal status the value keeps what the caller put there.
        if (!status.IsFatal()) std::get<std::string>(value) = std::move(text);
        return;
    }
    for (const ChildList& list : kChildLists) {
        if (list.propertyId != propertyId) continue;
        getChildRefs(list.childClass, list.parentClass, row, std::get<std::vector<DbRowHandle>>(value), status);
        return;
    }
    // The range check guards the table access; a number outside the table and an entry without a
    // reader end in the same error.
    const uint32_t classNumber = propertyClassNumber(propertyId);
    const ClassPropertyReader reader = classNumber < kClassReaderCount ? readers()[classNumber] : nullptr;
    if (reader == nullptr) return setDbStatus(status, kFilePropertyFromSql, __LINE__, kelvornErrPropertyNotServed);
    reader(row, propertyId, value, status);
}

int32_t requiredValue(DbIndex index, uint32_t propertyId, int32_t columnCode) {
    // Only the code for NULL records the id; 0 and other codes pass through untouched.
    if (columnCode == kelvornErrDbValueUndefined) openDbTable().setLastUndefinedProp(index, propertyId);
    return columnCode;
}

}  // namespace kelvorndb
