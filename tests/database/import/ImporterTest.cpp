// The importer hands a source to the reader of its file type.
#include <gtest/gtest.h>

#include <tuple>

#include "database/core/DbStatus.h"
#include "database/import/Importer.h"
#include "database/objects/ModelFixture.h"
#include "database/layout/LayoutFlags.h"
#include "database/objects/ObjectModel.h"
#include "database/open/ImporterDispatch.h"
#include "database/open/OpenDatabase.h"
#include "support/TestSupport.h"

using namespace kelvorndb;

namespace {

class ImporterTest : public modeltest::ModelTest {};

TEST_F(ImporterTest, FileTypesReachTheirReaders) {
    // Every reader refuses the missing source (the DBC reader, linked with
    // the LDF writer that writes through its file sink, in its own words);
    // any other type is not a text database.
    constexpr int32_t kAnyRefusal = 0;
    struct Case {
        int32_t type;
        int32_t expected;
    } cases[] = {
        {static_cast<int32_t>(DbFileType::Fibex), kelvornErrFileOpen},
        {static_cast<int32_t>(DbFileType::Dbc), kAnyRefusal},
        {static_cast<int32_t>(DbFileType::Kcd), kAnyRefusal},
        {static_cast<int32_t>(DbFileType::Ldf), kelvornErrFileOpen},
        {static_cast<int32_t>(DbFileType::Autosar), kelvornErrFileOpen},
        {static_cast<int32_t>(DbFileType::Sqlite), kelvornErrDbUnknownFileType},
        {-1, kelvornErrDbUnknownFileType},
    };
    for (const Case& c : cases) {
        tImporter importer(c.type);
        cEnsStatus status;
        importer.Import("/nowhere/source", &db_, status);
        EXPECT_TRUE(status.IsFatal()) << c.type;
        if (c.expected == kAnyRefusal) {
            EXPECT_NE(status.GetCode(), kelvornErrNotSupported) << c.type;
        } else {
            EXPECT_EQ(status.GetCode(), c.expected) << c.type;
        }
        EXPECT_EQ(importer.GetVersion(), 0x2E4018A6u);
    }
}

TEST_F(ImporterTest, TheOpenPathImportsThroughTheReaders) {
    installReaderEntryPoints();
    keltest::TempDir dir;
    for (const char* name : {"a.dbc", "a.kcd", "a.ldf", "a.xml", "a.arxml"}) {
        const std::string source = dir.file(name);
        keltest::writeFile(source, "");
        cEnsStatus status;
        EXPECT_EQ(runImporter(source, db_, status), 0x2E4018A6u);
        // The KCD, FIBEX, LDF and AUTOSAR readers refuse the empty file; the
        // DBC reader reads it as a database without clusters.
        const std::string file = name;
        const bool refused = file != "a.dbc";
        EXPECT_EQ(status.GetCode(), refused ? kelvornErrFileOpen : 0) << source;
    }
}

// A reader that builds one good and one too long CAN frame.
void readTwoFrames(const std::string&, DbIndex index, cEnsStatus& status) {
    ImportObjectId bus = 0, good = 0, bad = 0;
    int32_t code = CreateChildObject(&index, CLUSTER, "Bus", DATABASE, 0, &bus);
    int16_t protocol = 0;
    if (code == 0) code = importSetProperty(&index, bus, IDIP_CLUSTER_PROTOCOL_I16, &protocol, 2);
    for (auto [name, bytes, id] : {std::tuple{"Good", 8u, &good}, std::tuple{"Long", 12u, &bad}}) {
        if (code == 0) code = CreateChildObject(&index, TRIGGERING, name, CLUSTER, bus, id);
        int32_t identifier = 1;
        if (code == 0) code = importSetProperty(&index, *id, IDIP_TRIG_NUM_BYTES_U32, &bytes, 4);
        if (code == 0) code = importSetProperty(&index, *id, IDIP_TRIG_IDENTIFIER_I32, &identifier, 4);
    }
    if (code != 0) status.SetError(14, 99, __LINE__, code);
}

TEST_F(ImporterTest, AnImportEndsWithTheLayoutValidation) {
    installReaderEntryPoints();
    setImporter(DbFileType::Dbc, &readTwoFrames);
    keltest::TempDir dir;
    keltest::writeFile(dir.file("two.dbc"), "");
    cEnsStatus status;
    importDatabase(dir.file("two.dbc"), db_, status);
    setImporter(DbFileType::Dbc, {});
    installReaderEntryPoints();
    EXPECT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
    EXPECT_EQ(column("SELECT name||':'||flags FROM tTrigs ORDER BY ROWID"),
              (std::vector<std::string>{"Good:0", "Long:" + std::to_string(kLayoutPayloadLength | kLayoutFoundAtImport)}));
    // The frame found faulty at import is left out of its cluster's list.
    std::vector<DbRowHandle> frames;
    getChildRefs(qvClassFrame, qvClassCluster, handle(1), frames, status);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].row.value, 1u);
}

}  // namespace
