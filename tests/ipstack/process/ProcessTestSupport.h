#pragma once
// Runs of kelvrnipstackp (and of its variant with a recording stack) in
// the test's network namespace, each with its own TMPDIR, so that the
// status files a run leaves can be told apart.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "foundation/status/kelerrStatus.h"
#include "support/TestSupport.h"
#include "support/Wait.h"

namespace processtest {

inline const std::string kProgram = KEL_BINARY_DIR "/bin/kelvrnipstackp";
// The same life cycle with a stack that prints its configuration.
inline const std::string kRecordingProgram = KEL_BINARY_DIR "/bin/kelvrnipstackp-recording";

// A run that serves and gets no client ends after this.
inline constexpr std::chrono::seconds kFirstClientWindow{5};

// A stack name no other run of this test program uses.
std::string FreshName(const std::string& tag);

// Whether `text` is kIpcNamePrefix and a lower-case version-4 UUID.
bool IsUniqueIpcName(const std::string& text);

// The abstract socket names that `pid` listens on.
std::set<std::string> ServedNamesOf(pid_t pid);
// Waits until `pid` serves a name while it makes progress
// (WaitWhileProgressing); that name, or "".
std::string WaitForServedName(pid_t pid);

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override;

    // A run of `program` under `tag`: TMPDIR is Tmpdir(tag).
    tProgramRun& Start(const std::string& tag, const std::vector<std::string>& arguments,
                       const std::string& program = kProgram, const std::string& argv0 = "");
    tProgramRun& Run(const std::string& tag) { return *m_runs.at(tag); }
    // A run serving stack `name` that waits for no first client (-w, let
    // go at once): a client slow to come on a loaded machine finds it
    // still serving. Empty when it does not serve its name.
    std::string StartServing(const std::string& tag, const std::string& name);
    // Lets a run started with -w (or its background process) go once it
    // waits for the key; false when it ended or never asked (a run that
    // stops making progress before it asks).
    static bool LetGo(tProgramRun& run);
    // The run's TMPDIR (made on first use).
    std::string Tmpdir(const std::string& tag);
    // A file of the test's own folder.
    std::string File(const std::string& name, const std::string& content);

    // The status file of `ipcName` in Tmpdir(tag), read by the client's
    // reader: code and detail.
    kelerr::Status ReadStatusFileOf(const std::string& tag, const std::string& ipcName);

private:
    keltest::TempDir m_folder;
    std::map<std::string, std::unique_ptr<tProgramRun>> m_runs;
};

}  // namespace processtest
