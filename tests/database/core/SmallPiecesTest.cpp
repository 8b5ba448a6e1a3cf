// File types by extension and the per-database values without SQL column.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "database/core/CTmpFileProps.h"
#include "database/core/DbFileType.h"
#include "kelvornStatus.h"

using namespace kelvorndb;

// Checks how a name maps to a DbFileType, which names count as in-memory databases, and how
// CTmpFileProps keeps byte blocks and 32-bit values by row.
TEST(DbFileTypeTest, ByExtension) {
    // A dot counts only after the last separator, so "dir.v2/net" has no extension. "net." has an
    // empty one and gives Other, while a bare "net" is an Alias.
    struct Case {
        const char* name;
        DbFileType type;
    } const cases[] = {
        {"a.XML", DbFileType::Fibex},     {"/x/net.dbc", DbFileType::Dbc},
        {"k.Kcd", DbFileType::Kcd},       {"lin.ldf", DbFileType::Ldf},
        {"sys.ARXML", DbFileType::Autosar}, {"cache.db", DbFileType::Sqlite},
        {"dir.v2/net", DbFileType::NoExtension}, {"c:\\dir\\net", DbFileType::NoExtension},
        {"net", DbFileType::Alias},       {":memory:", DbFileType::InMemory},
        {":abc", DbFileType::InMemory},   {":can_fd:", DbFileType::InMemory},
        {":a:b", DbFileType::Alias},      {"x.json", DbFileType::Other},
        {"", DbFileType::InMemory},       {":a", DbFileType::Alias},
        {"net.", DbFileType::Other},      {"a.b/c.dbc", DbFileType::Dbc},
    };
    for (const Case& c : cases) EXPECT_EQ(getFileTypeByExtension(c.name), c.type) << c.name;
    EXPECT_EQ(getFileTypeByExtension(nullptr), DbFileType::InMemory);
}

TEST(DbFileTypeTest, InMemoryNames) {
    // An accepted name has a colon, then at least two letters, digits or underscores, and
    // optionally a closing colon. ":a" is too short and ":a:b" has a colon inside.
    struct Case {
        const char* name;
        bool expected;
    } const cases[] = {
        {":memory:", true}, {":MEMORY:", true}, {":ab", true}, {":a", false}, {"::", false},
        {":a-b", false},    {":a:b", false},    {"memory", false}, {":x_1:", true},
    };
    for (const Case& c : cases) EXPECT_EQ(isInMemoryName(c.name), c.expected) << c.name;
    // Null is refused here, although getFileTypeByExtension maps null to InMemory.
    EXPECT_FALSE(isInMemoryName(nullptr));
}

TEST(CTmpFilePropsTest, BytesAndU32PerRow) {
    CTmpFileProps props;
    // A junk pointer and size show that a failed GetBytes resets both.
    void* buffer = reinterpret_cast<void*>(1);
    size_t size = 9;
    EXPECT_EQ(props.GetBytes(3, &buffer, &size), kelvornErrDbValueUndefined);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(size, 0u);

    const unsigned char payload[] = {1, 2, 0, 4};
    props.SetBytes(3, payload, sizeof payload);
    ASSERT_EQ(props.GetBytes(3, &buffer, &size), 0);
    ASSERT_EQ(size, sizeof payload);
    EXPECT_EQ(std::memcmp(buffer, payload, size), 0);
    // GetBytes hands out a block that the caller must release with free.
    std::free(buffer);

    // A stored empty block differs from a missing one: GetBytes succeeds with size 0.
    props.SetBytes(4, nullptr, 0);
    ASSERT_EQ(props.GetBytes(4, &buffer, &size), 0);
    EXPECT_EQ(size, 0u);
    std::free(buffer);

    uint32_t value = 0;
    // Row 3 already has bytes, but its 32-bit value is kept apart and is still undefined.
    EXPECT_EQ(props.GetU32(3, &value), kelvornErrDbValueUndefined);
    props.SetU32(3, 0xDEADBEEF);
    EXPECT_EQ(props.GetU32(3, &value), 0);
    EXPECT_EQ(value, 0xDEADBEEFu);
}
