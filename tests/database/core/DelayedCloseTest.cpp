// Delayed-close bookkeeping: explicit and implicit opens and closes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/core/DelayedClose.h"

using namespace kelvorndb;

namespace {

// One step of a scenario: an open (implicit or explicit) or a close with
// the record's open count at that moment, and what the close must decide.
struct Step {
    // The three close kinds share one branch in the test; the two opens ignore openCount,
    // closesSlot and forced.
    enum Kind { OpenImplicit, OpenExplicit, CloseImplicit, CloseExplicit, CloseExplicitForce } kind;
    int32_t openCount = 0;      // record's open count seen by a close
    bool closesSlot = false;    // expected: the close goes on to the slot
    bool forced = false;        // expected: with force
    // State expected once the step is done, for closes as well as opens, since onClose both
    // decides and updates the record.
    DelayedCloseState after = DelayedCloseState::None;
    uint32_t implicitAfter = 0;
};

// The steps run in order on one record, so the expectations of a step depend on those before it.
struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

using S = DelayedCloseState;

// An explicit close goes on to the slot while there are more opens than implicit ones: with count
// 2 and one implicit open it passes, with count 1 it is just marked ClosePending. Force marks it
// regardless of the count, as with 3 opens and one implicit. The last implicit close then carries
// the force, even if the earlier explicit close was not forced. Earlier implicit closes in that
// state go on without force and lower the count, here from 2 to 1.
const Scenario kScenarios[] = {
    {"explicit open then close",
     {{Step::OpenExplicit, 0, false, false, S::Explicit, 0},
      {Step::CloseExplicit, 1, true, false, S::None, 0}}},
    {"implicit and explicit opens, explicit close first: stays open, implicit close closes",
     {{Step::OpenImplicit, 0, false, false, S::Implicit, 1},
      {Step::OpenExplicit, 0, false, false, S::Implicit, 1},
      {Step::CloseExplicit, 2, true, false, S::Implicit, 1},
      {Step::CloseImplicit, 1, true, false, S::None, 0}}},
    {"forced explicit close while a session holds it: only marked; the session's close forces",
     {{Step::OpenExplicit, 0, false, false, S::Explicit, 0},
      {Step::OpenImplicit, 0, false, false, S::Implicit, 1},
      {Step::OpenExplicit, 0, false, false, S::Implicit, 1},
      {Step::CloseExplicitForce, 3, false, true, S::ClosePending, 1},
      {Step::CloseImplicit, 3, true, true, S::None, 0}}},
    {"explicit close of the last open while sessions hold it, repeated close does nothing",
     {{Step::OpenImplicit, 0, false, false, S::Implicit, 1},
      {Step::CloseExplicit, 1, false, false, S::ClosePending, 1},
      {Step::CloseExplicit, 1, false, false, S::ClosePending, 1}}},
    {"an explicit open cancels a pending close: the next implicit close only counts down",
     {{Step::OpenImplicit, 0, false, false, S::Implicit, 1},
      {Step::OpenImplicit, 0, false, false, S::Implicit, 2},
      {Step::CloseExplicitForce, 2, false, true, S::ClosePending, 2},
      {Step::OpenExplicit, 0, false, false, S::Implicit, 2},
      {Step::CloseImplicit, 3, true, false, S::Implicit, 1}}},
    {"implicit close without bookkeeping closes normally",
     {{Step::CloseImplicit, 1, true, false, S::None, 0}}},
    {"implicit closes in a pending state count down before forcing",
     {{Step::OpenImplicit, 0, false, false, S::Implicit, 1},
      {Step::OpenImplicit, 0, false, false, S::Implicit, 2},
      {Step::CloseExplicit, 1, false, false, S::ClosePending, 2},
      {Step::CloseImplicit, 2, true, false, S::ClosePending, 1},
      {Step::CloseImplicit, 1, true, true, S::None, 0}}},
};

}  // namespace

TEST(DelayedCloseTest, Scenarios) {
    for (const Scenario& scenario : kScenarios) {
        SCOPED_TRACE(scenario.name);
        // A new record per scenario, because states and counts would otherwise carry over from the
        // one before.
        cDelayedClose dc;
        const DbIndex index(12);
        int n = 0;
        for (const Step& step : scenario.steps) {
            SCOPED_TRACE(testing::Message() << "step " << n++);
            switch (step.kind) {
                case Step::OpenImplicit: dc.onOpen(index, true); break;
                case Step::OpenExplicit: dc.onOpen(index, false); break;
                // Takes in the three close kinds. A kind added to the enum later would also land
                // here and run as an explicit close without force.
                default: {
                    const bool implicit = step.kind == Step::CloseImplicit;
                    const bool force = step.kind == Step::CloseExplicitForce;
                    // The open count is passed in because this class counts implicit opens itself
                    // but learns the total from the caller.
                    const auto decision = dc.onClose(index, implicit, step.openCount, force);
                    EXPECT_EQ(decision.closeSlot, step.closesSlot);
                    // Checked even when the slot stays open: a forced close that is merely marked
                    // still returns force as true.
                    EXPECT_EQ(decision.force, step.forced);
                }
            }
            // Checked after opens too, which covers the rule that an explicit open does not
            // replace Implicit while sessions still hold the database.
            EXPECT_EQ(dc.state(index), step.after);
            EXPECT_EQ(dc.implicitCount(index), step.implicitAfter);
        }
        // Other indexes are untouched.
        EXPECT_EQ(dc.state(DbIndex(11)), S::None);
    }
}

// Two implicit opens come first, so a reset that merely counted down by one would leave 1 and be
// noticed.
TEST(DelayedCloseTest, ResetForgetsTheIndex) {
    cDelayedClose dc;
    dc.onOpen(DbIndex(0), true);
    dc.onOpen(DbIndex(0), true);
    dc.reset(DbIndex(0));
    EXPECT_EQ(dc.state(DbIndex(0)), S::None);
    EXPECT_EQ(dc.implicitCount(DbIndex(0)), 0u);
    // Invalid indexes are ignored.
    dc.onOpen(DbIndex(), true);
    EXPECT_EQ(dc.state(DbIndex()), S::None);
    // With no record to consult, the close is passed on as an ordinary one instead of being held
    // back.
    EXPECT_TRUE(dc.onClose(DbIndex(), false, 1, false).closeSlot);
}
