// The library's tables whose setup registers fork handlers: a fork while
// another thread makes the process's first call of one leaves the child a
// table that answers.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ipstack/api/DebugToggle.h"
#include "ipstack/api/SystemSettingsAccessor.h"
#include "ipstack/ipc/tIpcClientIpStackMgr.h"
#include "ipstack/socket/tSocketList.h"
#include "ipstack/stack/tIpStackList.h"
#include "support/ForkDuringFirstCall.h"

namespace {

using namespace nKELVRNIPSTACK_LIB_23_8;

TEST(ForkDuringSetup, TheChildsFirstCallAnswers) {
    // The threadsafe style starts the test binary anew for each death test and runs just that
    // statement, so tables set up by another test or an earlier row do not turn the first call
    // into a later one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* what;
        // Used twice per row: as the first call that the fork interrupts, and again in the answer
        // function.
        std::function<void()> call;
    } rows[] = {
        {"the stack list", [] { tIpStackList::getInstance(); }},
        {"the socket table", [] { tSocketList::getInstance(); }},
        {"the settings accessor", [] { runtime_toggles::SystemSettingsAccessor::Instance(); }},
        {"the client's toggles", [] { ClientToggles(); }},
        {"a daemon connection", [] { tDaemonConnection connection; }},
    };
    for (const auto& row : rows) {
        // Passes only with exit code 0 and "answered" on stderr; that text is returned after
        // row.call() has come back, so a call that hangs or throws cannot produce it.
        EXPECT_EXIT(keltest::ExitWithAnswer(keltest::ForkDuringFirstCall(row.call, true,
                                                                         [&] {
                                                                             row.call();
                                                                             return std::string("answered");
                                                                         })),
                    ::testing::ExitedWithCode(0), "answered")
            << row.what;
    }
}

}  // namespace
