// Exports called from several threads at once: the folder setters while
// opens read the folders, and database checks while other threads add
// references. Races here show as sanitizer reports or failed calls.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ApiFixture.h"

using ConcurrentExports = ApiTest;

TEST_F(ConcurrentExports, FolderSettersRaceWithOpens) {
    // Long names, so every set replaces a heap buffer.
    const std::string first = file("cache-first-" + std::string(64, 'a'));
    const std::string second = file("cache-second-" + std::string(64, 'b'));
    keltest::writeFile(first + "/.keep", "");
    keltest::writeFile(second + "/.keep", "");
    const std::string net = source("net.dbc");

    std::atomic<bool> opening{true};
    std::thread setter([&] {
        for (unsigned i = 0; opening.load(); ++i) {
            const std::string& folder = i % 2 ? first : second;
            SetDatabaseCacheDir(folder.c_str());
            SetDatabaseConfigDir(folder.c_str());
            SetTemporaryDir(folder.c_str());
        }
    });
    int failures = 0;
    for (int i = 0; i < 40; ++i) {
        cEnsStatus status;
        tDbObjectRef ref = 0;
        dbaOpenDatabase(0, net.c_str(), &ref, &status);
        if (status.IsFatal() || ref == 0) {
            ++failures;
            continue;
        }
        if (close(ref) != 0) ++failures;
    }
    opening = false;
    setter.join();
    SetDatabaseConfigDir(nullptr);
    SetTemporaryDir(nullptr);
    EXPECT_EQ(failures, 0);
}

TEST_F(ConcurrentExports, SameDatabaseCheckRacesWithNewReferences) {
    const tDbObjectRef other = open(":other:");
    const tDbObjectRef growing = open(":growing:");
    ASSERT_NE(other, 0u);
    ASSERT_NE(growing, 0u);
    cEnsStatus status;
    tDbObjectRef cluster = 0;
    dbaCreateObject(growing, 0x10000, "Checked", &cluster, &status);
    ASSERT_EQ(status.GetCode(), 0);

    std::atomic<bool> creating{true};
    std::atomic<int> createFailures{0};
    std::thread creator([&] {
        for (int i = 0; i < 3000; ++i) {
            cEnsStatus st;
            tDbObjectRef ref = 0;
            dbaCreateObject(growing, 0x10000, ("Cluster" + std::to_string(i)).c_str(), &ref, &st);
            if (st.IsFatal() || ref == 0) ++createFailures;
        }
        creating = false;
    });
    int wrong = 0;
    while (creating.load()) {
        // The cluster's reference sits in the map the creator adds to.
        if (dbaCheckSameDatabase(growing, cluster, nullptr) != 1) ++wrong;
        if (dbaCheckSameDatabase(other, cluster, nullptr) != 0) ++wrong;
    }
    creator.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(createFailures.load(), 0);
}
