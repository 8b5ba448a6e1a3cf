#pragma once
// The importer: hands a source file to the reader of its file type.
#include <cstdint>
#include <string>

#include "database/core/DbTypes.h"
#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvorndb {

class tImporter {
public:
    // `fileType`: the file type of the source (DbFileType as a number).
    explicit tImporter(int32_t fileType) : m_fileType(fileType) {}
    virtual ~tImporter() = default;

    // Runs the reader of the file type on `database`; a negative reader
    // status becomes an error, a positive one a warning. A type outside
    // 0-4: 0xBFF6313E.
    virtual void Import(const std::string& sourcePath, DbIndex* database, cEnsStatus& status);
    // The version stored in every cache's signature row.
    virtual uint32_t GetVersion() const;

    int32_t fileType() const { return m_fileType; }

private:
    int32_t m_fileType;
};

// Calls the reader entry point of `fileType` (0-4) and merges its outcome into
// `status`; another type: 0xBFF6313E.
void callReader(int32_t fileType, const std::string& sourcePath, DbIndex* database, cEnsStatus& status);

// Makes the open and convert paths import through the reader entry points
// and validate the layouts after each import (done once when the library
// loads; tests call it themselves).
void installReaderEntryPoints();

}  // namespace kelvorndb
