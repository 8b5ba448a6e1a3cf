// The fixture itself: the simulated boards appear under the interface names
// the sessions use, and a DBC written by the fixture imports as one cluster.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "kelvornProperties.h"
#include "support/TestSupport.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"

namespace e2etest {
namespace {

// Asks the public API what the fixture set up and compares the answers with what the sessions rely
// on. The interface check walks from a system handle to device references, from each device to its
// interface references, and from those to names. The DBC check follows the same pattern from
// database to cluster to frames, asking for a size before reading the references. The remaining
// tests need no session: one sends frames through Pack and Unpack, the other watches the folder a
// death test's process would use for temporary files.
class SimulatedBus : public SimulatedBusFixture {
protected:
    // Interface names of every device the API lists.
    std::set<std::string> InterfaceNames() {
        std::set<std::string> names;
        uint32_t system = 0;
        EXPECT_EQ(qvSystemOpen(&system), 0);
        uint32_t size = 0;
        EXPECT_EQ(qvGetPropertySize(system, qvPropSys_DevRefs, &size), 0);
        // Property sizes are in bytes and a reference takes four, so a size of 8 means two
        // devices.
        std::vector<uint32_t> devices(size / 4);
        if (!devices.empty()) {
            EXPECT_EQ(qvGetProperty(system, qvPropSys_DevRefs, size, devices.data()), 0);
        }
        for (const uint32_t device : devices) {
            uint32_t refs[8] = {};
            uint32_t refsSize = 0;
            EXPECT_EQ(qvGetPropertySize(device, qvPropDev_IntfRefsAll, &refsSize), 0);
            EXPECT_EQ(qvGetProperty(device, qvPropDev_IntfRefsAll, sizeof refs, refs), 0);
            // The device reports its own count, and the second condition keeps the loop inside
            // `refs`, which has room for eight.
            for (uint32_t i = 0; i < refsSize / 4 && i < 8; ++i) {
                char name[32] = {};
                EXPECT_EQ(qvGetProperty(refs[i], qvPropIntf_Name, sizeof name, name), 0);
                names.insert(name);
            }
        }
        EXPECT_EQ(qvSystemClose(system), 0);
        return names;
    }
};

TEST_F(SimulatedBus, BoardsAppearUnderTheSessionInterfaceNames) {
    // Boards stay for the whole program, so this first check holds only while no earlier test in
    // the same process has added another board.
    EXPECT_EQ(InterfaceNames(), (std::set<std::string>{"CAN1", "CAN2"}));
    UseLinBoard();
    UseLinBoard();  // a second request adds nothing
    EXPECT_EQ(InterfaceNames(), (std::set<std::string>{"CAN1", "CAN2", "LIN1", "LIN2"}));
}

TEST_F(SimulatedBus, AWrittenDbcImportsAsOneClusterWithItsFrames) {
    const std::string path = WriteDbc("two.dbc", {{0x123, "Short", 8}, {0x1ABCDE, "Wide", 4, true}});
    uint32_t database = 0;
    ASSERT_EQ(qvdbOpenDatabase(path.c_str(), &database), 0);
    uint32_t size = 0;
    ASSERT_EQ(qvdbGetPropertySize(database, qvPropDatabase_ClstRefs, &size), 0);
    ASSERT_EQ(size, 4u);
    uint32_t cluster = 0;
    ASSERT_EQ(qvdbGetProperty(database, qvPropDatabase_ClstRefs, 4, &cluster), 0);
    uint32_t frames[4] = {};
    ASSERT_EQ(qvdbGetPropertySize(cluster, qvPropClst_FrmRefs, &size), 0);
    // Two references of four bytes. The exact size also keeps the read below within the 16 bytes
    // of `frames`.
    ASSERT_EQ(size, 8u);
    ASSERT_EQ(qvdbGetProperty(cluster, qvPropClst_FrmRefs, size, frames), 0);
    // Keyed by identifier, so the test does not depend on the order in which the cluster lists its
    // frames.
    std::map<uint32_t, bool> extendedById;
    for (uint32_t i = 0; i < 2; ++i) {
        uint32_t id = 0;
        bool extended = false;
        EXPECT_EQ(qvdbGetProperty(frames[i], qvPropFrm_ID, 4, &id), 0);
        EXPECT_EQ(qvdbGetProperty(frames[i], qvPropFrm_CANExtID, 1, &extended), 0);
        extendedById[id] = extended;
    }
    EXPECT_EQ(extendedById, (std::map<uint32_t, bool>{{0x123, false}, {0x1ABCDE, true}}));
    EXPECT_EQ(qvdbCloseDatabase(database, 0), 0);
}

TEST(SimulatedBusFrames, PackAndUnpackKeepEveryField) {
    const std::vector<tFrame> frames = {
        {7, 0x123, kTypeCan, 0, 0, Pattern(8, 1)},
        {8, 0x55 | kExtendedId, kTypeCanFdBrs, 0x80, 0, Pattern(64, 2)},
        {9, 0x7FF, kTypeCanRemote, 0, 0, {}},
        {10, 0x10, kTypeCanFd, 0, 0, Pattern(12, 3)},
    };
    const std::vector<uint8_t> bytes = Pack(frames);
    // A 16-byte header plus the padded payload: 16+8, 16+64, the 24-byte minimum for the empty
    // remote frame, and 16+16 for 12 bytes padded to 16, 160 in all.
    EXPECT_EQ(bytes.size(), 24u + 80u + 24u + 32u);
    const std::vector<tFrame> back = Unpack(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_EQ(back.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(back[i].timestamp, frames[i].timestamp);
        EXPECT_EQ(back[i].identifier, frames[i].identifier);
        EXPECT_EQ(back[i].type, frames[i].type);
        EXPECT_EQ(back[i].flags, frames[i].flags);
        EXPECT_EQ(back[i].payload, frames[i].payload);
    }
}

// The process a death test starts (the program run again) inherits the
// program's simulated root and leaves no temporary folder behind when it
// ends without its destructors.
TEST(ProgramSimulatedRoot, ADeathTestsProcessMakesNoFolderOfItsOwn) {
    // In this style the child runs the program afresh up to the death statement instead of
    // continuing from a fork, so start-up code runs there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test's process runs this body again: it finds the folder.
    constexpr const char* kFolder = "KEL_TEST_DEATH_TMPDIR";
    std::optional<keltest::TempDir> made;
    // The variable is looked up before it is set below: the parent finds none and makes the
    // folder, while the child inherits the name and leaves `made` empty, so it owns nothing.
    const std::string folder = std::getenv(kFolder) ? std::getenv(kFolder) : made.emplace().path();
    keltest::ScopedEnv shared(kFolder, folder);
    keltest::ScopedEnv tmp("TMPDIR", folder);
    // `_exit` skips destructors and exit handlers, so a folder made by the child under TMPDIR
    // would still be there for the check below.
    EXPECT_EXIT(_exit(0), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

}  // namespace
}  // namespace e2etest
