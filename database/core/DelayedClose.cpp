/*
 * Tracks, for each database slot, a state and a count of implicit opens, and tells the caller
 * whether a close may go on to the slot. Opens and closes must be reported in pairs, since the
 * count alone decides when a pending close is carried out.
 */
#include "database/core/DelayedClose.h"

namespace kelvorndb {

void cDelayedClose::onOpen(DbIndex index, bool implicitOpen) {
    if (!index.isValid()) return;
    Entry& e = m_entries[index.value];
    if (implicitOpen) {
        // Counted in every state; under ClosePending the state stays, so the extra holder only
        // postpones the close.
        e.count += 1;
        if (e.state == DelayedCloseState::None || e.state == DelayedCloseState::Explicit) {
            e.state = DelayedCloseState::Implicit;
        }
        return;
    }
    if (e.state == DelayedCloseState::None) {
        e.state = DelayedCloseState::Explicit;
    } else if (e.state == DelayedCloseState::ClosePending) {
        // An explicit open cancels a pending close.
        e.state = DelayedCloseState::Implicit;
    }
}

// For example, one implicit open gives Implicit with count 1. An explicit close with openCount 1
// then returns closeSlot false and leaves ClosePending, and the implicit close that follows brings
// the count to 0 and returns force true.
cDelayedClose::CloseDecision cDelayedClose::onClose(DbIndex index, bool implicitClose,
                                                    int32_t openCount, bool force) {
    CloseDecision decision{true, force};
    if (!index.isValid()) return decision;
    Entry& e = m_entries[index.value];

    if (implicitClose) {
        if (e.state == DelayedCloseState::Implicit || e.state == DelayedCloseState::ClosePending) {
            if (e.count > 0) {
                e.count -= 1;
                if (e.count == 0) {
                    // The last implicit close of a pending close closes completely.
                    if (e.state == DelayedCloseState::ClosePending) decision.force = true;
                    e.state = DelayedCloseState::None;
                }
            }
        }
        return decision;
    }

    // With more opens left and no force, the state is kept and the close goes ahead as an ordinary
    // one.
    if (openCount == 1 || force) {
        switch (e.state) {
            case DelayedCloseState::Implicit:
                e.state = DelayedCloseState::ClosePending;
                // Applies to a forced close too: outstanding implicit opens keep the slot open.
                decision.closeSlot = false;
                break;
            case DelayedCloseState::ClosePending:
                decision.closeSlot = false;
                break;
            case DelayedCloseState::Explicit:
                e.state = DelayedCloseState::None;
                break;
            case DelayedCloseState::None:
                break;
        }
    }
    return decision;
}

void cDelayedClose::reset(DbIndex index) {
    if (index.isValid()) m_entries[index.value] = Entry{};
}

DelayedCloseState cDelayedClose::state(DbIndex index) const {
    return index.isValid() ? m_entries[index.value].state : DelayedCloseState::None;
}

uint32_t cDelayedClose::implicitCount(DbIndex index) const {
    return index.isValid() ? m_entries[index.value].count : 0;
}

}  // namespace kelvorndb
