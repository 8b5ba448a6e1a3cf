/*
 * Forwards the conversion's writes to the import interface and gathers the return codes in one
 * status word. Object, link and property writes first test that word and their row ids, and do
 * nothing after a fatal status or for row 0. A caller can therefore pass on the row of a failed
 * creation without testing it. Cluster rows take another path, through the property accessor built
 * in the constructor, and leave the status alone.
 */
#include "database/autosar/cVornDatabaseAccessor.h"

#include "database/autosar/ArxmlStatus.h"
#include "database/import/ImportInterface.h"
#include "database/props/BitPosition.h"
#include "database/props/SqlAccessors.h"
#include "kelvornStatus.h"

namespace kelvornar {

namespace {

bool mayBeNameless(uint32_t type) {
    switch (type) {
        case kelvorndb::ABSOLUTE_TIMING:
        case kelvorndb::PDU_INST:
        case kelvorndb::CYCLIC_TIMING:
        case kelvorndb::EVENT_TIMING:
        case kelvorndb::REQUEST_TIMING:
        case kelvorndb::SIG_INST:
        case kelvorndb::CODING:
        case kelvorndb::CONNECTOR:
        case kelvorndb::TX_TRIG:
        case kelvorndb::RX_TRIG:
            return true;
        default:
            return false;
    }
}

}  // namespace

cVornDatabaseAccessor::cVornDatabaseAccessor(kelvorndb::DbIndex* database, cEnsStatus* status)
    : database_(database ? *database : kelvorndb::DbIndex()), status_(status) {
    // A null database pointer was replaced by a default DbIndex above, so it goes through the same
    // validity test.
    if (!database_.isValid() || !status_)
        throw nZOVURA000::cExceptionBase(kArxmlComponent, kFileDatabaseAccessor, __LINE__, kelvornErrFileOpen);
    sql_ = std::make_shared<kelvorndb::SqlDatabaseAccessor>(database_);
    clusters_ = std::make_unique<kelvorndb::ClusterPropertyAccessor>(sql_);
}

cVornDatabaseAccessor::~cVornDatabaseAccessor() = default;

void cVornDatabaseAccessor::record(int32_t code, uint32_t line) {
    // The sign of the code sets its severity, and 0 leaves the status untouched. The line is that
    // of the calling method, so the status shows which write failed.
    if (code < 0)
        status_->SetError(kArxmlComponent, kFileDatabaseAccessor, line, code);
    else if (code > 0)
        status_->SetWarning(kArxmlComponent, kFileDatabaseAccessor, line, code);
}

void cVornDatabaseAccessor::createObject(uint32_t type, const char* name, uint32_t parentType,
                                         ImportObjectId parentRow, ImportObjectId* row) {
    ImportObjectId created = 0;
    // Cleared ahead of the checks, so that each early return below leaves the caller with row 0.
    if (row) *row = 0;
    if (status_->IsFatal() || parentRow == 0) return;
    if ((!name || !*name) && !mayBeNameless(type)) return;
    const int32_t code =
        kelvorndb::CreateChildObject(&database_, type, name ? name : "", parentType, parentRow, &created);
    if (code < 0) return record(code, __LINE__);
    // A code that is not an error must come with a row id; without one it becomes an internal
    // error, and a warning code is recorded only once the row exists.
    if (created == 0) return status_->SetInternalError(kArxmlComponent, kFileDatabaseAccessor, __LINE__);
    record(code, __LINE__);
    if (row) *row = created;
}

void cVornDatabaseAccessor::link(uint32_t typeA, ImportObjectId rowA, uint32_t typeB, ImportObjectId rowB) {
    if (status_->IsFatal() || rowA == 0 || rowB == 0) return;
    record(kelvorndb::Link(&database_, typeA, rowA, typeB, rowB), __LINE__);
}

void cVornDatabaseAccessor::setProperty(ImportObjectId row, uint32_t propertyId, const void* value, uint64_t size) {
    if (status_->IsFatal() || row == 0 || value == nullptr) return;
    record(kelvorndb::importSetProperty(&database_, row, propertyId, value, size), __LINE__);
}

uint16_t cVornDatabaseAccessor::convertStartBit(bool bigEndian, int32_t startBit, int32_t bitLength) const {
    int32_t converted = startBit;
    // Same bit order and counting on both sides: only the big-endian step applies.
    kelvorndb::motorolaMsbToLsbStartBit(false, false, bigEndian, startBit, bitLength, &converted);
    // The cast keeps the low 16 bits: 65541 becomes 5 and -1 becomes 65535.
    return static_cast<uint16_t>(converted);
}

ImportObjectId cVornDatabaseAccessor::createCluster(const char* name) {
    if (!name || !*name) return 0;
    return clusters_->insertClusterRow(name);
}

}  // namespace kelvornar
