// A stepwise merge left unfinished must not outlive its databases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ApiFixture.h"
#include "kelvornProperties.h"
#include "kelvornStatus.h"

namespace {

class MergeOnClose : public ApiTest {
protected:
    tDbObjectRef create(tDbObjectRef parent, uint32_t classCode, const char* name) {
        cEnsStatus status;
        tDbObjectRef ref = 0;
        dbaCreateObject(parent, classCode, name, &ref, &status);
        EXPECT_EQ(status.GetCode(), 0) << name;
        return ref;
    }
    static int32_t merge(tDbObjectRef target, tDbObjectRef source, const char* prefix, uint32_t* percent) {
        cEnsStatus status;
        dbaMerge(target, source, 1, prefix, 0, percent, &status);
        return status.GetCode();
    }
    static std::string name(tDbObjectRef ref) {
        char text[64] = "";
        cEnsStatus status;
        dbaGetProperty(ref, qvPropFrm_Name, sizeof text, text, &status);
        EXPECT_EQ(status.GetCode(), 0);
        return text;
    }
    static std::vector<tDbObjectRef> refs(tDbObjectRef ref, uint32_t propertyId) {
        cEnsStatus status;
        uint32_t size = 0;
        dbaGetPropertySize(ref, propertyId, &size, &status);
        std::vector<tDbObjectRef> list(size / sizeof(tDbObjectRef));
        if (!list.empty()) dbaGetProperty(ref, propertyId, size, list.data(), &status);
        EXPECT_EQ(status.GetCode(), 0) << std::hex << propertyId;
        return list;
    }
};

// The target cluster holds F1 and X_F1. An unfinished merge of a source
// whose F1 was renamed with the prefix X_ is cut short by closing the
// source. A later schedule merge from another database names its own F1,
// which must land on the target's F1, not on the name of the dead merge.
TEST_F(MergeOnClose, ClosingTheSourceForgetsItsFrameRenames) {
    tDbObjectRef targetDb = open(":mtarget:");
    tDbObjectRef target = create(targetDb, qvClassCluster, "T");
    tDbObjectRef targetF1 = create(target, qvClassFrame, "F1");
    create(target, qvClassFrame, "X_F1");

    tDbObjectRef firstDb = open(":mfirst:");
    tDbObjectRef first = create(firstDb, qvClassCluster, "A");
    create(first, qvClassFrame, "F1");
    create(first, qvClassFrame, "F2");
    uint32_t percent = 0;
    ASSERT_EQ(merge(target, first, "X_", &percent), 0);
    ASSERT_EQ(percent, 50u) << "one of two frames merged";
    EXPECT_EQ(close(firstDb), 0);

    tDbObjectRef secondDb = open(":msecond:");
    tDbObjectRef second = create(secondDb, qvClassCluster, "B");
    tDbObjectRef secondF1 = create(second, qvClassFrame, "F1");
    tDbObjectRef schedule = create(second, qvClassLINSched, "S");
    tDbObjectRef entry = create(schedule, qvClassLINSchedEntry, "e");
    cEnsStatus set;
    dbaSetProperty(entry, qvPropLINSchedEntry_Frames, sizeof secondF1, &secondF1, &set);
    ASSERT_EQ(set.GetCode(), 0);

    ASSERT_EQ(merge(target, schedule, nullptr, &percent), 0);
    EXPECT_EQ(percent, 100u);
    const std::vector<tDbObjectRef> schedules = refs(target, qvPropClst_LINSchedules);
    ASSERT_EQ(schedules.size(), 1u);
    const std::vector<tDbObjectRef> entries = refs(schedules[0], qvPropLINSched_Entries);
    ASSERT_EQ(entries.size(), 1u);
    const std::vector<tDbObjectRef> frames = refs(entries[0], qvPropLINSchedEntry_Frames);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(name(frames[0]), "F1");
    EXPECT_EQ(frames[0], targetF1);
}

// Really closing the target ends the merge too: reopened under the same
// name, the next merge of the same source starts from its first element.
TEST_F(MergeOnClose, ClosingTheTargetEndsTheMerge) {
    tDbObjectRef sourceDb = open(":msource:");
    tDbObjectRef source = create(sourceDb, qvClassCluster, "S");
    for (const char* frame : {"F1", "F2", "F3", "F4"}) create(source, qvClassFrame, frame);

    tDbObjectRef targetDb = open(":mtarget:");
    tDbObjectRef target = create(targetDb, qvClassCluster, "T");
    uint32_t percent = 0;
    ASSERT_EQ(merge(target, source, nullptr, &percent), 0);
    ASSERT_EQ(merge(target, source, nullptr, &percent), 0);
    ASSERT_EQ(percent, 50u);
    // A close that leaves the database open for another holder ends nothing.
    EXPECT_EQ(open(":mtarget:"), targetDb);
    EXPECT_EQ(close(targetDb), 0);
    ASSERT_EQ(merge(target, source, nullptr, &percent), 0);
    EXPECT_EQ(percent, 75u);
    EXPECT_EQ(close(targetDb), 0);

    targetDb = open(":mtarget:");
    target = create(targetDb, qvClassCluster, "T");
    ASSERT_EQ(merge(target, source, nullptr, &percent), 0);
    EXPECT_EQ(percent, 25u) << "a new merge, not the third step of the old one";
}

}  // namespace
