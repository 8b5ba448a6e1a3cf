/*
 * Drives the alias exports through one table of calls and checks what each leaves in the caller's
 * cEnsStatus. The alias Bus is registered first, then the rows run in order against one store and
 * share a text buffer and a few numbers captured by reference. Each row runs twice, first with a
 * status and then with a null one, so its effects have to bear repeating. What the last successful
 * lookup wrote is compared after the loop.
 */
#include <gtest/gtest.h>

#include <functional>

#include "AliasTestSupport.h"
#include "kelvornProperties.h"

using aliastest::AliasStoreTest;

// The exports report the store's failures in the caller's status.
TEST_F(AliasStoreTest, ExportsReportThroughTheStatus) {
    const std::string bus = database("bus.xml");
    ASSERT_EQ(add("Bus", bus), 0);
    char buffer[64];
    uint32_t u32 = 0, other = 0;
    uint64_t u64 = 0;
    uint8_t flag = 0;
    // Row order matters: Bus32 has to be added before the remove row, whose second run, without a
    // status, already finds it gone.
    struct {
        const char* what;
        std::function<void(cEnsStatus*)> call;
        int32_t expected;
    } cases[] = {
        {"add 32-bit", [&](cEnsStatus* s) { dbaAliasAdd("Bus32", database("bus32.ldf").c_str(), 125000, s); }, 0},
        {"add without path", [](cEnsStatus* s) { dbaAliasAdd("X", nullptr, 0, s); }, kelvornErrNullPointer},
        {"add bad name", [&](cEnsStatus* s) { dbaAliasAdd64("a.b", bus.c_str(), 0, s); }, kelvornErrAliasNameRule},
        {"set", [&](cEnsStatus* s) { u32 = 1; dbaAliasSetProperty("Bus", qvPropAlias_CanFdIsoMode, 4, &u32, s); }, 0},
        {"set wrong size", [&](cEnsStatus* s) { dbaAliasSetProperty("Bus", qvPropAlias_CanFdIsoMode, 8, &u64, s); },
         kelvornErrBufferTooSmall},
        {"size", [&](cEnsStatus* s) { dbaAliasGetPropertySize(qvPropAlias_BaudRate64, &u32, s); }, 0},
        {"size of another id", [&](cEnsStatus* s) { dbaAliasGetPropertySize(0x10001, &u32, s); },
         kelvornErrPropertyNotServed},
        {"get", [&](cEnsStatus* s) { dbaAliasGetProperty("bus", qvPropAlias_BaudRate64, 8, &u64, s); }, 0},
        {"get unknown", [&](cEnsStatus* s) { dbaAliasGetProperty("Nobody", qvPropAlias_BaudRate64, 8, &u64, s); },
         kelvornErrAliasUnknown},
        {"list sizes", [&](cEnsStatus* s) { dbaAliasGetListSizes(nullptr, &u32, &other, s); }, 0},
        {"list remote", [&](cEnsStatus* s) { dbaAliasGetList("10.1.1.1", 64, buffer, 0, nullptr, &u32, s); },
         kelvornErrInternal},
        {"alias of file", [&](cEnsStatus* s) { dbaAliasGet64(bus.c_str(), 500000, sizeof buffer, buffer, s); }, 0},
        {"alias of file, other rate", [&](cEnsStatus* s) { dbaAliasGet64(bus.c_str(), 1, sizeof buffer, buffer, s); },
         kelvornErrFileOpen},
        {"database of alias", [&](cEnsStatus* s) { dbaDatabaseGet64("Bus", sizeof buffer, buffer, &u64, &flag, s); }, 0},
        {"remove", [](cEnsStatus* s) { dbaAliasRemove("Bus32", s); }, 0},
        {"remove again", [](cEnsStatus* s) { dbaAliasRemove("Bus32", s); }, kelvornErrAliasUnknown},
    };
    for (const auto& c : cases) {
        cEnsStatus status;
        c.call(&status);
        EXPECT_EQ(status.GetCode(), c.expected) << c.what;
        // A negative code is expected to be fatal, so a row expecting 0 also checks that success
        // is not reported as fatal.
        EXPECT_EQ(status.IsFatal(), c.expected < 0) << c.what;
        c.call(nullptr);  // no status: the call still runs and must not crash
    }
    // The "database of alias" row is the last to write both values: the rate Bus was registered
    // with and its path, which must fit the 64 bytes together with its terminator.
    EXPECT_EQ(u64, 500000u);
    EXPECT_EQ(std::string(buffer), bus);
}
