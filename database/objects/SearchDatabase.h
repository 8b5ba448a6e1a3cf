#pragma once
// Keyword search over the names and comments of one open database.
#include <cstdint>
#include <string>

#include "database/core/DbTypes.h"
#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvorndb {

#pragma pack(push, 1)
// The query record the caller passes (packed: the keyword pointer follows
// the first word directly).
struct DbSearchQuery {
    uint32_t reserved;
    const char* searchKeyword;
    const uint32_t* objTypes;  // class codes; objTypesSize 0: the default classes
    uint32_t objTypesSize;
    uint32_t limit;
    uint32_t offset;
    uint32_t flags;  // bit 0: match names; bit 1: match comments
};
#pragma pack(pop)

static_assert(sizeof(DbSearchQuery) == 36, "the search record is packed");

// One match.
struct DbSearchResult {
    uint32_t type;     // class code of the match
    uint32_t object;   // reference of the match
    uint32_t cluster;  // reference of its cluster
};

inline constexpr uint32_t kSearchMatchNames = 1;
inline constexpr uint32_t kSearchMatchComments = 2;
// Most class codes one query may list.
inline constexpr uint32_t kMaxSearchClasses = 1024;

// Writes at most query.limit entries to `results`, skipping query.offset
// matches, and the number of all matches to *numTotalResults. Signal and
// ECU matches name the placement (tSigInsts) and connector (tConnectors) row
// the match came through, as every signal and ECU reference does.
void sqlSearchDatabase(DbIndex database, const DbSearchQuery& query, DbSearchResult* results,
                       uint32_t* numResults, uint32_t* numTotalResults, cEnsStatus& status);

// The LIKE pattern of a keyword: '\', '%' and '_' escaped with '\', then
// enclosed in '%'.
std::string searchPattern(const char* keyword);

}  // namespace kelvorndb
