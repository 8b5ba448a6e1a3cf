#pragma once
// The DBC attribute lookup: attribute values, enumeration definitions,
// attribute name lists and value tables as texts, with the last answer kept
// so that a size query and the read that follows run the query once.
#include <cstdint>
#include <cstdlib>

#include "database/core/DbTypes.h"
#include "foundation/ensStatus/cEnsStatus.h"

namespace kelvorndb {

class cAttribMan {
public:
    // Modes of the lookup.
    static constexpr int32_t kModeValue = 0;
    static constexpr int32_t kModeEnum = 1;
    static constexpr int32_t kModeNames = 2;
    static constexpr int32_t kModeValueTable = 3;
    static constexpr size_t kNameSize = 128;

    cAttribMan() = default;
    virtual ~cAttribMan();
    cAttribMan(const cAttribMan&) = delete;
    cAttribMan& operator=(const cAttribMan&) = delete;

    // Fills the answer for the request (from the cache when it matches) or
    // sets an error into the status.
    void Lookup(const DbRowHandle& row, int32_t mode, uint32_t classCode, const char* name, cEnsStatus& status);

    // Forgets the answer when it belongs to `index` (the database closed).
    void ForgetDatabase(DbIndex index);

    const char* text() const { return m_text ? m_text : ""; }
    uint32_t textSize() const { return m_textSize; }
    uint8_t isDefault() const { return m_isDefault; }
    // Queries run so far (for tests of the cache).
    uint64_t queryCount() const { return m_queries; }

private:
    void forget();

    int32_t m_mode = -1;
    DbRowHandle m_row;
    uint32_t m_classCode = 0;
    char m_name[kNameSize] = {};
    char* m_text = nullptr;
    uint32_t m_textSize = 0;
    uint8_t m_isDefault = 0;
    uint64_t m_queries = 0;
};

// The library's one lookup object.
cAttribMan& attribMan();

}  // namespace kelvorndb
