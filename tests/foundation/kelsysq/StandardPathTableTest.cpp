/*
 * Tests the table that maps folder keys such as "libdir" to paths, at two levels. The
 * RelocatedTable cases build a table in this process, fill in the defaults and then let a fake
 * hook move single entries; the order is fixed, since relocation walks the entries that
 * AddDefaults put there. The ProcessTable cases run a separate probe program instead, and steer it
 * through an environment variable and a relocation file. Across both, one failing relocation is an
 * error for the whole run, not just for its key.
 */
#include "foundation/kelsysq/StandardPathTable.h"
#include "foundation/kelsysq/kelsysqWrapper.h"
#include "foundation/kelapal/quarks/kelapalCodes.h"
#include "foundation/kelsysq/probe/FolderProbeClient.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

using kelsysq::StandardPathTable;

namespace {

// What the fake relocation hook answers per key; keys not listed answer 0.
struct FakeAnswer {
    // The sign decides: positive takes the text, zero keeps the default and negative is a failure.
    int result;
    std::string text;
};
// The hook is a plain function without a context argument, so its answers and its log have to be
// global.
std::map<std::string, FakeAnswer> g_answers;
std::vector<std::string> g_asked;

// Copies the raw bytes and adds no terminator. An answer without its own NUL, such as the one for
// "docdir", reads back correctly only if the buffer already holds a NUL after the copied bytes.
int FakeHook(const char* key, char* buffer, int size) {
    g_asked.push_back(key);
    EXPECT_EQ(size, 255);
    auto found = g_answers.find(key);
    if (found == g_answers.end()) return 0;
    std::memcpy(buffer, found->second.text.data(), std::min<size_t>(found->second.text.size(), 255));
    return found->second.result;
}

class RelocatedTable : public ::testing::Test {
protected:
    void SetUp() override {
        // The globals outlive a test, so answers left by an earlier one would otherwise leak into
        // the next.
        g_answers.clear();
        g_asked.clear();
        table.AddDefaults(status);
        ASSERT_FALSE(status.IsFatal());
    }
    std::string Value(const char* key) {
        std::string out;
        // A separate status keeps a failed lookup out of the fixture's status, which would make
        // later table calls do nothing.
        kelerr::Status lookup;
        table.Lookup(key, out, lookup);
        EXPECT_FALSE(lookup.IsFatal()) << key;
        return out;
    }
    // Removes the variable for the length of the test; a root set in the developer's shell would
    // otherwise be put in front of the defaults.
    keltest::ScopedEnv noRoot{"KELVORN_SYSROOT", std::nullopt};
    StandardPathTable table;
    kelerr::Status status;
};

TEST_F(RelocatedTable, DefaultsInTableOrder) {
    ASSERT_EQ(table.Entries().size(), 19u);
    const char* expected[][2] = {
        {"prefixdir", "/usr"},          {"execprefixdir", "/usr"},       {"bindir", "/usr/bin"},
        {"sbindir", "/usr/sbin"},       {"libdir", "/usr/lib"},          {"lib32dir", "/usr/lib"},
        {"lib64dir", "/usr/lib64"},     {"nativelibdir", "/usr/lib64"},  {"multiarchlibdir", "/usr/lib/x86_64-linux-gnu"},
        {"libexecdir", "/usr/libexec"}, {"sharedstatedir", "/var/lib"},  {"datarootdir", "/usr/share"},
        {"datadir", "/usr/share"},      {"sysconfdir", "/etc"},          {"localstatedir", "/var"},
        {"runstatedir", "/var/run"},    {"includedir", "/usr/include"},  {"docdir", "/usr/share/doc"},
        {"initddir", "/etc/init.d"},
    };
    // The position matters as well as the content: other cases count on "libdir" being fifth,
    // "prefixdir" first and "initddir" last.
    for (size_t i = 0; i < 19; ++i) {
        EXPECT_EQ(table.Entries()[i].key, expected[i][0]);
        EXPECT_EQ(table.Entries()[i].defaultFolder, expected[i][1]);
        EXPECT_EQ(table.Entries()[i].value, expected[i][1]);
    }
}

TEST_F(RelocatedTable, PositiveAnswerTakesTheTextUpToItsNulAndZeroKeeps) {
    // Zero wins over the text, so "/ignored" must not appear even though the hook has written it
    // to the buffer.
    g_answers["bindir"] = {0, "/ignored"};
    // The 15 bytes are 10 for the path, one NUL and 4 for "tail"; reading stops at the NUL.
    g_answers["libdir"] = {10, std::string("/opt/x/lib\0tail", 15)};
    // The result is not used as a length: an answer of 1 still yields the whole path.
    g_answers["docdir"] = {1, "/srv/doc-longer-than-answer"};
    table.Relocate(&FakeHook, status);
    EXPECT_FALSE(status.IsFatal());
    EXPECT_EQ(Value("bindir"), "/usr/bin");
    EXPECT_EQ(Value("libdir"), "/opt/x/lib");
    EXPECT_EQ(Value("docdir"), "/srv/doc-longer-than-answer");
    EXPECT_EQ(table.Entries()[4].defaultFolder, "/usr/lib") << "relocation changes only the value";
    EXPECT_EQ(g_asked.size(), 19u);
    EXPECT_EQ(g_asked.front(), "prefixdir");
    EXPECT_EQ(g_asked.back(), "initddir");
    EXPECT_EQ(table.GetRelocationHook(), nullptr) << "the hook is not kept after relocation";
}

TEST_F(RelocatedTable, FailingAnswerStopsRelocationWith52006) {
    struct Case { const char* why; FakeAnswer answer; };
    const Case cases[] = {
        {"negative answer", {-1, "/opt/lib"}},
        {"no NUL inside the buffer", {255, std::string(255, 'a')}},
    };
    for (const Case& c : cases) {
        StandardPathTable fresh;
        kelerr::Status construction;
        fresh.AddDefaults(construction);
        g_answers.clear();
        g_asked.clear();
        g_answers["libdir"] = c.answer;
        // A perfectly good answer for a late key, there to prove that it is never asked for once
        // "libdir" has failed.
        g_answers["docdir"] = {8, "/srv/doc"};
        fresh.Relocate(&FakeHook, construction);
        EXPECT_EQ(construction.GetCode(), kelapalerr_resourceNotFound) << c.why;
        // "libdir" is the fifth entry, so exactly five keys are asked, the failing one included.
        EXPECT_EQ(g_asked.size(), 5u) << c.why << ": keys after the failure are skipped";
        std::string out;
        kelerr::Status lookup;
        fresh.Lookup("docdir", out, lookup);
        EXPECT_EQ(out, "/usr/share/doc") << c.why;
    }
}

TEST_F(RelocatedTable, LookupIsExactAndUnknownKeysFail) {
    for (const char* key : {"BINDIR", "bin", "bindir ", "", "nosuchdir"}) {
        // A failed lookup must leave the caller's string as it was, so it starts with a
        // recognisable value.
        std::string out = "untouched";
        kelerr::Status lookup;
        table.Lookup(key, out, lookup);
        EXPECT_EQ(lookup.GetCode(), kelapalerr_osFault) << key;
        EXPECT_EQ(out, "untouched") << key;
        EXPECT_STREQ(lookup.GetJson(), "{}") << "no location detail";
    }
    kelerr::Status held;
    held.SetCode(kelapalerr_memoryFull);
    std::string out;
    table.Lookup("bindir", out, held);
    EXPECT_EQ(out, "") << "a status holding an error skips the lookup";
}

TEST_F(RelocatedTable, AddAppendsAndTheFirstEqualKeyWins) {
    table.Add("extradir", "/opt/extra", status);
    table.Add("bindir", "/second/bin", status);
    EXPECT_EQ(Value("extradir"), "/opt/extra");
    EXPECT_EQ(Value("bindir"), "/usr/bin");
    // Add does not replace: the 19 defaults plus two entries make 21, and the second "bindir" is
    // stored but hidden behind the first.
    EXPECT_EQ(table.Entries().size(), 21u);
}

TEST(StandardPathDefaults, ResolveBelowTheSimulatedRoot) {
    keltest::ScopedEnv root("KELVORN_SYSROOT", std::string("/sim/root"));
    StandardPathTable table;
    kelerr::Status status;
    table.AddDefaults(status);
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // prefix test.
    for (const auto& entry : table.Entries()) EXPECT_EQ(entry.value.rfind("/sim/root/", 0), 0u) << entry.key;
}

// The process-wide table, built once per process: each case runs a fresh one.
class ProcessTable : public ::testing::Test {
protected:
    keltest::TempDir root;
    std::map<std::string, std::string> Environment() { return {{"KELVORN_SYSROOT", root.path()}}; }
    static constexpr const char* kKeys[] = {
        "prefixdir", "execprefixdir", "bindir", "sbindir", "libdir", "lib32dir", "lib64dir",
        "nativelibdir", "multiarchlibdir", "libexecdir", "sharedstatedir", "datarootdir", "datadir",
        "sysconfdir", "localstatedir", "runstatedir", "includedir", "docdir", "initddir"};
};

TEST_F(ProcessTable, WithoutRootEveryGetterGivesItsDefault) {
    keltest::ProbeAnswers answers = keltest::RunFolderProbe(root.path(), {});
    // Looks for the last key of the table first, so a probe that stopped early is reported here
    // instead of as a row of wrong values.
    ASSERT_EQ(answers.count("initddir"), 1u);
    for (const auto& standard : kelsysq::kStandardPathDefaults) {
        EXPECT_FALSE(answers[standard.key].failed) << standard.key;
        EXPECT_EQ(answers[standard.key].value, standard.folder) << standard.key;
    }
    EXPECT_EQ(answers["GetSysconfDir"].value, "/etc");
}

TEST_F(ProcessTable, RootWithoutRelocationFileMovesEveryDefaultBelowIt) {
    keltest::ProbeAnswers answers = keltest::RunFolderProbe(root.path(), Environment());
    for (const auto& standard : kelsysq::kStandardPathDefaults)
        EXPECT_EQ(answers[standard.key].value, root.path() + standard.folder) << standard.key;
}

TEST_F(ProcessTable, RelocationFileMovesListedKeys) {
    keltest::writeFile(root.file("kelrelocations.conf"),
                       "libdir=" KEL_BINARY_DIR "/lib\n"
                       "sysconfdir=" + root.path() + "/config\n");
    keltest::ProbeAnswers answers = keltest::RunFolderProbe(root.path(), Environment());
    // A relocated path is taken as written: it is not placed below the simulated root, unlike the
    // "bindir" default checked further down.
    EXPECT_EQ(answers["libdir"].value, KEL_BINARY_DIR "/lib");
    EXPECT_EQ(answers["sysconfdir"].value, root.path() + "/config");
    EXPECT_EQ(answers["GetSysconfDir"].value, root.path() + "/config");
    EXPECT_EQ(answers["bindir"].value, root.path() + "/usr/bin");
}

TEST_F(ProcessTable, OneFailedRelocationDisablesEveryGetter) {
    // "docdir" comes late in table order: earlier, already relocated keys fail too.
    keltest::writeFile(root.file("kelrelocations.conf"), "bindir=/opt/bin\ndocdir=relative/doc\n");
    keltest::ProbeAnswers answers = keltest::RunFolderProbe(root.path(), Environment());
    for (const char* key : kKeys) {
        EXPECT_TRUE(answers[key].failed) << key;
        EXPECT_EQ(answers[key].code, kelapalerr_resourceNotFound) << key;
    }
    EXPECT_EQ(answers["GetSysconfDir"].code, kelapalerr_resourceNotFound);
    EXPECT_FALSE(answers["rundir"].failed) << "folders outside the table still answer";
}

}  // namespace
