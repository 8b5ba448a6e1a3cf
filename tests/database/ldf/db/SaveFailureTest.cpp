// Saves that the file system refuses, for every writer: a full disk and a
// read-only folder give the status of that cause (where no status of its
// own is named for a failed save), the target keeps its content and no
// temporary file stays.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "LinView.h"
#include "database/dbc/db/DbcDbFixture.h"
#include "support/SmallTmpfs.h"

namespace {

const char* const kLdf = R"(LIN_description_file;
LIN_protocol_version = "2.1";
LIN_language_version = "2.1";
LIN_speed = 19.2 kbps;
Nodes { Master: M, 5 ms, 0.1 ms; Slaves: S1; }
Signals { A: 8, 0, S1, M; }
Frames { F1: 0x10, S1, 1 { A, 0; } }
Node_attributes { S1 { LIN_protocol = "2.1"; configured_NAD = 1; product_id = 2, 3; } }
)";

const char* const kDbc = "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: NODE\n\n"
                         "BO_ 291 Frame: 8 NODE\n SG_ Sig : 0|8@1+ (1,0) [0|255] \"\" NODE\n\n";

class SaveFailure : public dbcdb::DbcDbTest {
protected:
    tDbObjectRef cluster(const std::string& name, const std::string& text) {
        const tDbObjectRef database = open(write(name, text));
        return database ? ldfdb::onlyCluster(database) : 0;
    }
};

TEST_F(SaveFailure, FullDiskAndReadOnlyFolderGiveTheirCause) {
    struct Case {
        const char* what;
        std::function<tDbObjectRef()> source;
        const char* target;
        int32_t fullDisk;
        int32_t readOnly;
    };
    const Case cases[] = {
        {"DBC", [&] { return cluster("in.dbc", kDbc); }, "out.dbc", kelvornErrDiskFull, kelvornErrPermissionDenied},
        {"LDF", [&] { return cluster("in.ldf", kLdf); }, "out.ldf", kelvornErrDiskFull, kelvornErrPermissionDenied},
        // A failed FIBEX save has a status of its own.
        {"FIBEX",
         [&] { return open(write("in.xml", keltest::readFile(KEL_SOURCE_DIR "/tests/database/fibex/fixtures/can.xml"))); },
         "out.xml", kelvornErrDbSaveFile, kelvornErrDbSaveFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const tDbObjectRef source = c.source();
        ASSERT_NE(source, 0u);
        const std::string folder = file(std::string("disk-") + c.target);
        keltest::SmallTmpfs disk(folder, 64);
        if (!disk.mounted()) GTEST_SKIP() << disk.reason();
        const std::string target = folder + "/" + c.target;
        keltest::writeFile(target, "old");
        ASSERT_EQ(save(source, target), 0) << "the save works while there is room";
        const std::string saved = keltest::readFile(target);

        ASSERT_TRUE(disk.fill());
        EXPECT_EQ(save(source, target), c.fullDisk);
        EXPECT_EQ(keltest::readFile(target), saved);
        std::filesystem::remove(folder + "/filler");

        ASSERT_TRUE(disk.makeReadOnly());
        EXPECT_EQ(save(source, target), c.readOnly);
        EXPECT_EQ(keltest::readFile(target), saved);

        std::size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) files += entry.is_regular_file();
        EXPECT_EQ(files, 1u) << "a temporary file stays";
    }
}

}  // namespace
