/*
 * Checks the scope object that joins a platform status to a cEnsStatus. The link offers a platform
 * status while it lives and folds the outcome into its target when it is destroyed, so the tests
 * put it in an inner block and look at the target after that block. PlatformCall stands in for a
 * platform operation and reports through `ran` whether it did any work.
 */
#include "foundation/ensStatus/cEnsStatus.h"

#include <gtest/gtest.h>

namespace {

// A platform operation that records a code unless its status already
// holds an error, as every platform operation does.
void PlatformCall(nKELAPAL000::tStatus& status, int64_t outcome, bool* ran) {
    if (status.IsFatal()) return;
    *ran = true;
    if (outcome != 0) status.SetCode(outcome, "vorn", __FILE__, __LINE__);
}

TEST(ApalEnsStatusLink, FoldsPlatformOutcomeIntoTarget) {
    struct Case {
        const char* name;
        int64_t outcome;
        int32_t code;
        uint32_t kind;
        bool fatal;
    };
    // The sign decides: a negative outcome becomes a fatal status, a positive one a warning, both
    // of kind 3. Zero leaves the target empty, without the link's location.
    const Case cases[] = {
        {"error", -52008, -52008, 3, true},
        {"warning", 7, 7, 3, false},
        {"success", 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        cEnsStatus target;
        bool ran = false;
        {
            cApalEnsStatusLink link(target, 2, 11, 345);
            EXPECT_EQ(link.GetApalStatus().structSize, 216u);
            EXPECT_EQ(link.GetApalStatus().code, 0);
            PlatformCall(link.GetApalStatus(), c.outcome, &ran);
        }
        EXPECT_TRUE(ran) << c.name;
        EXPECT_EQ(target.GetCode(), c.code) << c.name;
        EXPECT_EQ(target.GetKind(), c.kind) << c.name;
        EXPECT_EQ(target.IsFatal(), c.fatal) << c.name;
        if (c.outcome != 0) {
            EXPECT_EQ(target.GetComponent(), 2u) << c.name;
            EXPECT_EQ(target.GetFileId(), 11u) << c.name;
            EXPECT_EQ(target.GetLine(), 345u) << c.name;
        } else {
            EXPECT_TRUE(target.IsEmpty()) << c.name;
        }
    }
}

TEST(ApalEnsStatusLink, TargetWithErrorSkipsPlatformCalls) {
    cEnsStatus target;
    target.SetError(1, 2, 3, static_cast<int32_t>(0xBFF630C0u));
    const cEnsStatus before = target;
    bool ran = false;
    {
        cApalEnsStatusLink link(target, 4, 5, 6);
        // A target that already holds an error makes the link start with an error code of its own.
        // That is what lets platform calls, kelapalNew included, skip their work.
        EXPECT_EQ(link.GetApalStatus().code, kelapalerr_softwareFaultAPALInternalUseOnly);
        EXPECT_STREQ(link.GetApalStatus().component, "vorn");
        PlatformCall(link.GetApalStatus(), -52000, &ran);
        EXPECT_EQ(kelapalNew(16, link.GetApalStatus()), nullptr);
    }
    EXPECT_FALSE(ran);
    // Neither the link's starting code nor the skipped -52000 may reach the target.
    EXPECT_EQ(target, before);
}

TEST(ApalEnsStatusLink, WarningDoesNotReplaceEarlierWarning) {
    cEnsStatus target;
    target.SetSystemWarning(1, 1, 1, 3);
    const cEnsStatus before = target;
    bool ran = false;
    {
        cApalEnsStatusLink link(target, 4, 5, 6);
        PlatformCall(link.GetApalStatus(), 9, &ran);
    }
    // A warning in the target does not hold platform calls back; the outcome 9 is merely dropped,
    // as the first warning stays.
    EXPECT_TRUE(ran);
    EXPECT_EQ(target, before);

    // An error does replace it.
    {
        cApalEnsStatusLink link(target, 4, 5, 6);
        PlatformCall(link.GetApalStatus(), -52006, &ran);
    }
    EXPECT_EQ(target.GetCode(), -52006);
    EXPECT_TRUE(target.IsFatal());
}

}  // namespace
