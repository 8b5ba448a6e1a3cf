#include <gtest/gtest.h>

#include <string>

#include "ApiFixture.h"
#include "kelvornStatus.h"

using CacheFolderSwitch = ApiTest;

// A source closed with Force and opened again after the cache folder changed
// is imported into a cache of the new folder.
TEST_F(CacheFolderSwitch, ReopenAfterForcedCloseUsesTheNewFolder) {
    const std::string net = source("net.dbc", 3, 2);
    for (bool force : {true, false}) {
        SCOPED_TRACE(force ? "forced close" : "plain close");
        SetDatabaseCacheDir(file("cache").c_str());
        tDbObjectRef first = open(net);
        ASSERT_NE(first, 0u);
        EXPECT_EQ(close(first, false, force), 0);
        EXPECT_FALSE(isOpen(first));

        const std::string other = file(force ? "cacheB" : "cacheC");
        keltest::writeFile(other + "/.keep", "");
        SetDatabaseCacheDir(other.c_str());
        const int before = keltest::testImportCount();
        cEnsStatus status;
        tDbObjectRef again = 0;
        dbaOpenDatabase(0, net.c_str(), &again, &status);
        ASSERT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
        EXPECT_TRUE(isOpen(again));
        EXPECT_EQ(keltest::testImportCount(), before + 1);
        EXPECT_EQ(close(again), 0);
    }
}
