#pragma once
// How the stack processes that a test started ended. This program's
// posix_spawn notes each stack process it spawns (the client library's
// launch) and its waitpid the wait status of each one reaped, whoever
// reaps it (the library does at a clear). While a tStackProcessChecks
// lives, the programs started (stack processes, also those a daemon starts)
// write their sanitizer reports into its folder; End() fails the test for
// each report and for each stack process spawned since Begin() that ended
// by a crash or with an exit status other than 0, unless the test said it
// expects that end (a pulled board's exit status 1).
#include <sys/types.h>

#include <optional>
#include <map>
#include <string>

#include "support/TestSupport.h"

namespace e2etest {

class tStackProcessChecks {
public:
    void Begin();
    void End();
    // The stack process `pid` may end with exit status `exitStatus`.
    void ExpectExit(pid_t pid, int exitStatus) { m_expected[pid] = exitStatus; }

private:
    std::optional<keltest::TempDir> m_reports;
    std::optional<std::string> m_options;
    bool m_hadOptions = false;
    size_t m_firstSpawn = 0;
    std::map<pid_t, int> m_expected;
};

}  // namespace e2etest
