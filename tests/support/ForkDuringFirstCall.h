#pragma once
// A fork while another thread makes a library's first call, for one-time
// setups a fork must not catch half done. Run it in a fresh process (a
// death test's), where the call is the first.
#include <functional>
#include <string>

namespace keltest {

// Forks while another thread makes `firstCall`, which starts once the fork
// prepares. With `holdInSetup`, that thread is held where it registers fork
// handlers until the fork is done, as a lazy setup would be. The answer of
// `childCall` in the child, "the child hung" when it gave none.
std::string ForkDuringFirstCall(const std::function<void()>& firstCall, bool holdInSetup,
                                const std::function<std::string()>& childCall);

// Writes `answer` to stderr and ends the process with 0.
[[noreturn]] void ExitWithAnswer(const std::string& answer);

}  // namespace keltest
