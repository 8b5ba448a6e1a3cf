#pragma once
// The only way the AUTOSAR conversion writes to the database: object
// creation, links and properties go to the import interface, its return
// codes go into the import's status word, and once that word holds an
// error every later write does nothing.
#include <cstdint>
#include <memory>

#include "database/core/DbTypes.h"
#include "database/import/ImportTypes.h"
#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvorndb {
class SqlDatabaseAccessor;
class ClusterPropertyAccessor;
}  // namespace kelvorndb

namespace kelvornar {

using kelvorndb::ImportObjectId;

class iDestinationDatabase {
public:
    iDestinationDatabase() = default;
    virtual ~iDestinationDatabase() = default;
    iDestinationDatabase(const iDestinationDatabase&) = delete;
    iDestinationDatabase& operator=(const iDestinationDatabase&) = delete;

    // The new row in *row (0 when nothing was created). An empty name is
    // refused except for the types that take none (timings, instances,
    // codings, connectors, triggers).
    virtual void createObject(uint32_t type, const char* name, uint32_t parentType, ImportObjectId parentRow,
                              ImportObjectId* row) = 0;
    virtual void link(uint32_t typeA, ImportObjectId rowA, uint32_t typeB, ImportObjectId rowB) = 0;
    virtual void setProperty(ImportObjectId row, uint32_t propertyId, const void* value, uint64_t size) = 0;
    // A big-endian start bit moved from the most to the least significant
    // bit; little-endian start bits unchanged. Cut to 16 bits.
    virtual uint16_t convertStartBit(bool bigEndian, int32_t startBit, int32_t bitLength) const = 0;
    // A "tClusters" row of that name (0 for an empty name); ignores the status.
    virtual ImportObjectId createCluster(const char* name) = 0;
};

class cVornDatabaseAccessor final : public iDestinationDatabase {
public:
    // Throws cExceptionBase 0xBFF63081 when *database is not an open database.
    cVornDatabaseAccessor(kelvorndb::DbIndex* database, cEnsStatus* status);
    ~cVornDatabaseAccessor() override;

    void createObject(uint32_t type, const char* name, uint32_t parentType, ImportObjectId parentRow,
                      ImportObjectId* row) override;
    void link(uint32_t typeA, ImportObjectId rowA, uint32_t typeB, ImportObjectId rowB) override;
    void setProperty(ImportObjectId row, uint32_t propertyId, const void* value, uint64_t size) override;
    uint16_t convertStartBit(bool bigEndian, int32_t startBit, int32_t bitLength) const override;
    ImportObjectId createCluster(const char* name) override;

private:
    void record(int32_t code, uint32_t line);

    kelvorndb::DbIndex database_;
    cEnsStatus* status_;
    std::shared_ptr<kelvorndb::SqlDatabaseAccessor> sql_;
    std::unique_ptr<kelvorndb::ClusterPropertyAccessor> clusters_;
};

}  // namespace kelvornar
