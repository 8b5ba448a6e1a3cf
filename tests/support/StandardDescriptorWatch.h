#pragma once
// Runs calls in a child process whose system calls are traced, and tells
// which descriptors landed on 0, 1 or 2 (closed by the child first) and
// were used there instead of being moved above 2 at once (an fcntl
// F_DUPFD of at least 3 is the one use allowed).
#include <functional>
#include <string>

namespace keltest {

// Forks a child that closes the first `closed` standard descriptors and runs
// `calls`; the child's threads are traced meanwhile. Returns what `calls`
// answered ("" on success) and, for each descriptor that landed on one of
// those and was used there, the call that made it; an unended child is
// killed after kWaitTimeoutMs.
std::string RunTracedWithClosedStandardDescriptors(const std::function<std::string()>& calls, int closed);

}  // namespace keltest
