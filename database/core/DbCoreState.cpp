/*
 * Keeps the core's five objects as members of one function-local static, so the first accessor
 * call builds them all together and they are destroyed in reverse member order; each accessor
 * returns a reference into that one instance.
 */
#include "database/core/DbCoreState.h"

namespace kelvorndb {

namespace {

// Member order matters: statements are finalised before the connections close.
struct DbCoreState {
    OpenDbTable table;
    CPrecompStatement statements;
    RefRegistry refs;
    kelvornDB::ObjectLockCache locks;
    cDelayedClose delayed;
};

DbCoreState& state() {
    static DbCoreState instance;
    return instance;
}

}  // namespace

OpenDbTable& openDbTable() { return state().table; }
CPrecompStatement& precompStatement() { return state().statements; }
RefRegistry& refRegistry() { return state().refs; }
kelvornDB::ObjectLockCache& objectLockCache() { return state().locks; }
cDelayedClose& delayedClose() { return state().delayed; }

}  // namespace kelvorndb
