// The LDF writer's refusals (no file made, an existing target kept) and an
// LDF file written by ldfparser importing like its original.
#include <gtest/gtest.h>

#include <filesystem>

#include "LinView.h"
#include "database/dbc/db/DbcDbFixture.h"

namespace {

using ldfdb::json;

// S1 is the only slave, so deleting it leaves a cluster with just a master. Each node sends one
// frame and receives the other's signal.
const char* const kSmall = R"(LIN_description_file;
LIN_protocol_version = "2.1";
LIN_language_version = "2.1";
LIN_speed = 19.2 kbps;
Nodes { Master: M, 5 ms, 0.1 ms; Slaves: S1; }
Signals { A: 8, 0, S1, M; B: 4, 0, M, S1; }
Frames { F1: 0x10, S1, 1 { A, 0; } F2: 0x11, M, 1 { B, 0; } }
Node_attributes { S1 { LIN_protocol = "2.1"; configured_NAD = 1; product_id = 2, 3; } }
)";

class LdfWriter : public dbcdb::DbcDbTest {
protected:
    // Gives 0 if the import fails or does not yield exactly one cluster, so callers check for that
    // before going on.
    tDbObjectRef importSmall() {
        const tDbObjectRef database = open(write("small.ldf", kSmall));
        return database ? ldfdb::onlyCluster(database) : 0;
    }
    // Walks the list property listId of the cluster and returns the first object whose nameId
    // property equals name, or 0 if there is none.
    tDbObjectRef find(tDbObjectRef cluster, uint32_t listId, uint32_t nameId, const std::string& name) {
        dbcdb::Reader r;
        for (tDbObjectRef ref : r.refs(cluster, listId))
            if (r.text(ref, nameId) == name) return ref;
        return 0;
    }
    // The target holds "old" before the save; returns the save's status.
    int32_t saveOver(tDbObjectRef cluster, const std::string& target) {
        // The known content tells both outcomes apart: a refused save must leave it, a successful
        // one must replace it.
        keltest::writeFile(target, "old");
        return save(cluster, target);
    }
};

TEST_F(LdfWriter, ClusterWithoutSlaveMakesNoFile) {
    const tDbObjectRef cluster = importSmall();
    ASSERT_NE(cluster, 0u);
    cEnsStatus status;
    dbaDeleteObject(find(cluster, qvPropClst_ECURefs, qvPropECU_Name, "S1"), &status);
    ASSERT_FALSE(status.IsFatal()) << std::hex << status.GetCode();
    // Saved first to a path that does not exist and then over an existing file, since a refusal
    // must neither create a target nor touch one.
    EXPECT_EQ(save(cluster, file("out.ldf")), kelvornErrDbLinConversion);
    EXPECT_FALSE(std::filesystem::exists(file("out.ldf")));
    EXPECT_EQ(saveOver(cluster, file("kept.ldf")), kelvornErrDbLinConversion);
    EXPECT_EQ(keltest::readFile(file("kept.ldf")), "old");
}

TEST_F(LdfWriter, NamesAndUnitsTheReaderCannotReadBackAreRefused) {
    // list and name locate the object called object, and property is what gets changed on it. For
    // the units these differ: signal A is found by its name and then given the unit.
    const struct {
        uint32_t list, name, property;
        const char* object;
        std::string value;
        int32_t code;
    } cases[] = {
        {qvPropClst_FrmRefs, qvPropFrm_Name, qvPropFrm_Name, "F1", "1st", kelvornErrDbInvalidName},
        {qvPropClst_FrmRefs, qvPropFrm_Name, qvPropFrm_Name, "F1", "a b", kelvornErrDbInvalidName},
        {qvPropClst_ECURefs, qvPropECU_Name, qvPropECU_Name, "S1", "x\"y", kelvornErrDbInvalidName},
        {qvPropClst_SigRefs, qvPropSig_Name, qvPropSig_Unit, "A", "a\"b", kelvornErrDbLinConversion},
        {qvPropClst_SigRefs, qvPropSig_Name, qvPropSig_Unit, "A", "line\nbreak", kelvornErrDbLinConversion},
    };
    // Counts the cases that get as far as the writer. The three bad names may already be turned
    // away by dbaSetProperty, which would leave just the two units.
    int refusedBySave = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const tDbObjectRef cluster = importSmall();
        ASSERT_NE(cluster, 0u);
        const tDbObjectRef object = find(cluster, c.list, c.name, c.object);
        ASSERT_NE(object, 0u);
        cEnsStatus status;
        // The size includes the terminating null, so the value 1st is passed with 4 bytes.
        dbaSetProperty(object, c.property, static_cast<uint32_t>(c.value.size() + 1), c.value.c_str(), &status);
        if (status.IsFatal()) continue;  // the database refuses it already
        ++refusedBySave;
        EXPECT_EQ(saveOver(cluster, file("kept.ldf")), c.code);
        EXPECT_EQ(keltest::readFile(file("kept.ldf")), "old");
        cEnsStatus closing;
        // The changed database is closed and taken off opened_ together, so the list does not keep
        // a closed handle and the next case starts from a fresh import.
        dbaCloseDatabase(0, opened_.back(), 1, &closing);
        opened_.pop_back();
    }
    EXPECT_GE(refusedBySave, 2);  // at least the units reach the writer
}

TEST_F(LdfWriter, SavedFileReplacesTheTargetWhole) {
    const tDbObjectRef cluster = importSmall();
    ASSERT_NE(cluster, 0u);
    EXPECT_EQ(saveOver(cluster, file("out.ldf")), 0);
    const std::string text = keltest::readFile(file("out.ldf"));
    // rfind with position 0 can match only at the very start, so this checks the first line.
    EXPECT_EQ(text.rfind("LIN_description_file;\n", 0), 0u);
    // This section comes last in the saved text of a small cluster, so finding it shows that the
    // writer got that far.
    EXPECT_NE(text.find("Signal_representation\n{"), std::string::npos);
    // The search covers the whole path, so the test folder's own name must not contain .tmp
    // either.
    for (const auto& entry : std::filesystem::directory_iterator(file("")))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(LdfWriter, FileWrittenByLdfparserImportsLikeItsOriginal) {
    KEL_REQUIRE_SHARED_DATA();
    for (const std::string& source : ldfdb::corpusLdfFiles()) {
        SCOPED_TRACE(source);
        const std::string copy = file(std::filesystem::path(source).filename().string());
        int status = 0;
        // ldfparser reads the source and writes it out again as copy, passed as the first and
        // second argument.
        keltest::runCommand("PYTHONPATH='" + std::string(KEL_SHARED_DIR) +
                                "/oracles/python' /usr/bin/python3 -c 'import sys, ldfparser, ldfparser.save as s; "
                                "s.save_ldf(ldfparser.parse_ldf(sys.argv[1]), sys.argv[2])' '" +
                                source + "' '" + copy + "'",
                            &status);
        ASSERT_EQ(status, 0);
        // Both databases stay open side by side, and each is read through its own cluster
        // reference.
        const tDbObjectRef original = open(source);
        const tDbObjectRef rewritten = open(copy);
        ASSERT_NE(original, 0u);
        ASSERT_NE(rewritten, 0u) << keltest::readFile(copy);
        json theirs = ldfdb::readLinCluster(ldfdb::onlyCluster(rewritten));
        json ours = ldfdb::readLinCluster(ldfdb::onlyCluster(original));
        // ldfparser writes its own node attribute defaults and no diagnostic
        // frames (the import adds SlaveResp/MasterReq back only where a
        // schedule names them): compared are the ordinary frames and signals.
        for (json* view : {&theirs, &ours}) {
            view->erase("nodes");
            view->erase("schedules");
            for (const char* diagnostic : {"MasterReq", "SlaveResp"}) {
                // The check comes first because operator[] on a non-const json would add a missing
                // frame as null and so change the view being compared.
                if (!(*view)["frames"].contains(diagnostic)) continue;
                // The frame's own signal list supplies the names to remove, so it has to be read
                // before the frame is erased. The loop walks one object and erases from another,
                // which keeps its iterators valid.
                for (const auto& [signal, start] : (*view)["frames"][diagnostic]["signals"].items())
                    (*view)["signals"].erase(signal);
                (*view)["frames"].erase(diagnostic);
            }
        }
        EXPECT_EQ(theirs["baud"], ours["baud"]);
        // Compares ID, length, publisher, subscribers and start bits in one go.
        EXPECT_EQ(theirs["frames"], ours["frames"]);
        // Only width and default are compared for a signal. A name that exists only in the copy is
        // caught by the frame comparison above, since the signals in a view come from its frames.
        for (const auto& [name, signal] : ours["signals"].items()) {
            ASSERT_TRUE(theirs["signals"].contains(name)) << name;
            EXPECT_EQ(theirs["signals"][name]["width"], signal["width"]) << name;
            EXPECT_EQ(theirs["signals"][name]["default"], signal["default"]) << name;
        }
    }
}

}  // namespace
