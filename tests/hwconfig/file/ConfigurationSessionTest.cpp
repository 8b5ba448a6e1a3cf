// Sessions over a real "kelVorn.xml": loading, rewriting, locking and the
// sequence number shared between sessions and processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>

#include "hwconfig/HwConfigTestSupport.h"
#include "hwconfig/Protocol.h"
#include "hwconfig/cConfigurationSession.h"
#include "kelvornStatus.h"
#include "support/TestSupport.h"

namespace {

using hwconfigtest::kSampleFile;
using hwconfigtest::StatusOf;
using kelvrnhc::cConfigurationSession;
using kelvrnhc::kProtocolCan;
using kelvrnhc::kProtocolLin;

// Serial of the device in kSampleFile, which spells it "0x1A2B3C". The tests expect its port 1 to
// be CAN with number 1 and its port 2 to be LIN with number 4.
constexpr uint32_t kSerial = 0x1A2B3C;

// Returns the value of the first magnum attribute as text, or an empty string if there is none. It
// reads the raw file text rather than asking a session, so a test can compare what was written
// with what a session believes.
std::string MagnumOf(const std::string& text) {
    const size_t start = text.find("magnum=\"");
    if (start == std::string::npos) return {};
    // 8 is the length of magnum=" up to and including the opening quote.
    const size_t first = start + 8;
    return text.substr(first, text.find('"', first) - first);
}

// `text` with the first `from` replaced by `to`.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    // Text without a match comes back unchanged, so a pattern passed here has to match kSampleFile
    // to the letter, blanks included, for the edit to happen.
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Gives each test its own folder and a path in it where no file exists yet. Seed and Text go
// straight to the disk, past any session, so they can play the part of a hand edit and check what
// a session really wrote.
class ConfigurationSessionTest : public ::testing::Test {
protected:
    std::string Path() const { return dir.file("kelVorn.xml"); }
    std::string Text() const { return keltest::readFile(Path()); }
    void Seed(const std::string& text) const { keltest::writeFile(Path(), text); }
    bool Exists() const { return ::access(Path().c_str(), F_OK) == 0; }

    keltest::TempDir dir;
};

// Undoes one change in the sample, lets the session make that change again and expects the sample
// back: the alias returns and the magnum goes from 6 to 7.
TEST_F(ConfigurationSessionTest, FirstChangeWritesTheSampleByteForByte) {
    // The file of another session, one change before the sample.
    std::string seed = kSampleFile;
    // 16 is the length of the removed attribute with its leading blank. If the sample lacked the
    // text, find would give npos and replace would throw, so the test cannot run on with a wrong
    // seed.
    seed.replace(seed.find(" alias=\"Bench,3\""), 16, "");
    seed.replace(seed.find("magnum=\"7\""), 10, "magnum=\"6\"");
    Seed(seed);

    cConfigurationSession session(Path());
    session.SetAlias(kSerial, 2, "Bench,3");
    EXPECT_EQ(Text(), kSampleFile);
    // Reading the alias of a device that already has one is no change, so the file and its magnum
    // must stay as they are.
    EXPECT_EQ(session.GetAlias(kSerial, 2), "Bench,3");
    EXPECT_EQ(Text(), kSampleFile);
}

// GetAlias can write: for a device not yet known it makes a default alias and stores it, which
// here also creates the file.
TEST_F(ConfigurationSessionTest, MissingFileIsCreatedPrivateToWritersOnFirstChange) {
    cConfigurationSession session(Path());
    EXPECT_EQ(session.GetAlias(0x42, 0), "VORNDev1");
    ASSERT_TRUE(Exists());
    // The first write of a configuration started from nothing carries magnum 2, not 1.
    EXPECT_EQ(Text(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<KEL-Vorn_Hardware_Configuration version =\"1.0\" magnum=\"2\">\n"
              "  <Device serialnumber=\"0x42\" alias=\"VORNDev1\">\n"
              "  </Device>\n"
              "</KEL-Vorn_Hardware_Configuration>\n");
    struct stat info {};
    ASSERT_EQ(::stat(Path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST_F(ConfigurationSessionTest, LookupsNeitherCreateNorWriteTheFile) {
    cConfigurationSession session(Path());
    EXPECT_EQ(StatusOf([&] { session.FindPort(kProtocolCan, 1); }).GetCode(), kelvornErrInterfaceNotFound);
    EXPECT_EQ(StatusOf([&] { session.QueryPortNumber(kSerial, 1); }).GetCode(), kelvornErrInterfaceNotFound);
    EXPECT_FALSE(Exists());

    Seed(kSampleFile);
    // The result packs the port's index into the upper 32 bits and the serial into the lower 32.
    // Index 2 on 0x1A2B3C gives 0x2001A2B3C.
    EXPECT_EQ(session.FindPort(kProtocolLin, 4), (uint64_t{2} << 32) | kSerial);
    EXPECT_EQ(session.QueryPortNumber(kSerial, 1), 1u);
    EXPECT_EQ(Text(), kSampleFile);

    // Without a file the session answers from what it read last.
    ASSERT_EQ(::unlink(Path().c_str()), 0);
    EXPECT_EQ(session.QueryPortNumber(kSerial, 2), 4u);
    EXPECT_FALSE(Exists());
}

// A configuration started from nothing is first written with magnum 2, so a 1 in the file must not
// be mistaken for the state of a session that has read nothing yet.
TEST_F(ConfigurationSessionTest, FreshSessionReadsAFileWhoseMagnumIsOne) {
    std::string seed = kSampleFile;
    seed.replace(seed.find("magnum=\"7\""), 10, "magnum=\"1\"");
    Seed(seed);
    cConfigurationSession session(Path());
    EXPECT_EQ(session.QueryPortNumber(kSerial, 2), 4u);
    // And a change keeps what was read.
    session.ReassignMapping(kSerial, 1, 3);
    // The alias was only in the file, so it would be lost if the change had been written from an
    // empty memory.
    EXPECT_NE(Text().find("alias=\"Bench,3\""), std::string::npos);
    EXPECT_EQ(MagnumOf(Text()), "2");
}

// Runs changes and lookups alike against each broken text. All must fail with the same code, leave
// the file as it was and keep nothing in memory.
TEST_F(ConfigurationSessionTest, HandEditedFilesThatDoNotParseAreKeptAndReported) {
    struct Case {
        const char* name;
        std::string text;
        int32_t code;
    };
    // An unknown protocol number has a code of its own; the other cases count as a damaged file.
    const Case cases[] = {
        {"bad magnum", Replace(kSampleFile, "magnum=\"7\"", "magnum=\"x\""), kelvornErrAliasFileDamaged},
        {"port in the root",
         Replace(kSampleFile, "  <Device serialnumber=\"0x1A2B3C\" alias=\"Bench,3\">\n", ""), kelvornErrAliasFileDamaged},
        {"unknown protocol",
         Replace(kSampleFile, "protocol=\"3\"", "protocol=\"4\""),
         kelvornErrInterfaceNotFound},
        {"truncated", std::string(kSampleFile).substr(0, 150), kelvornErrAliasFileDamaged},
        // What an in-place rewrite killed before it shortened the file left.
        {"old tail after the closing tag", std::string(kSampleFile) + "ation>\n", kelvornErrAliasFileDamaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seed(c.text);
        // One session serves all six operations, so a failed read must not make the next operation
        // believe that the file has been read.
        cConfigurationSession session(Path());
        const std::function<void()> operations[] = {
            [&] { session.ReassignMapping(kSerial, 1, 9); },
            [&] { session.SetAlias(kSerial, 2, "Other"); },
            [&] { session.GetAlias(0x77, 0); },
            [&] { session.EnsurePort(0x77, 1, kProtocolCan); },
            [&] { session.FindPort(kProtocolCan, 1); },
            [&] { session.QueryPortNumber(kSerial, 1); },
        };
        for (const auto& operation : operations) {
            cEnsStatus status = StatusOf(operation);
            EXPECT_TRUE(status.IsFatal());
            EXPECT_EQ(status.GetCode(), c.code);
            EXPECT_EQ(status.GetComponent(), 10u);
        }
        EXPECT_EQ(Text(), c.text);
        // Devices that come before the faulty spot must not stay in memory, nor may device 0x77,
        // which two of the operations would have made.
        EXPECT_TRUE(session.GetStorage().GetDevices().empty());

        // Once the file is repaired, the session reads it whole.
        Seed(kSampleFile);
        EXPECT_EQ(session.QueryPortNumber(kSerial, 2), 4u);
        session.ReassignMapping(kSerial, 1, 9);
        // 7 + 1: the failed operations used up no sequence number.
        EXPECT_EQ(MagnumOf(Text()), "8");
        EXPECT_NE(Text().find("alias=\"Bench,3\""), std::string::npos);
    }
}

// A blank file is no configuration to a lookup; a change never writes over
// it (it may be a save between its truncation and its new text), and a
// change on a missing file that fails leaves no blank file behind.
TEST_F(ConfigurationSessionTest, BlankFileIsNoConfigurationAndNeverWrittenOver) {
    for (const char* text : {"", "\n", "  \n\n"}) {
        SCOPED_TRACE(testing::PrintToString(text));
        Seed(text);
        cConfigurationSession session(Path());
        // The same blank file gives two answers: a lookup finds no interface, while a change
        // reports damage because it would have to write over the file.
        EXPECT_EQ(StatusOf([&] { session.QueryPortNumber(kSerial, 1); }).GetCode(), kelvornErrInterfaceNotFound);
        EXPECT_EQ(StatusOf([&] { session.EnsurePort(kSerial, 1, kProtocolCan); }).GetCode(),
                  kelvornErrAliasFileDamaged);
        EXPECT_EQ(Text(), text);
    }
    ASSERT_EQ(::unlink(Path().c_str()), 0);
    cConfigurationSession session(Path());
    // There is no port to renumber, so the change fails, and the file must not appear as a side
    // effect. EnsurePort then succeeds on the same session and creates it.
    EXPECT_TRUE(StatusOf([&] { session.ReassignMapping(kSerial, 1, 3); }).IsFatal());
    EXPECT_FALSE(Exists());
    session.EnsurePort(kSerial, 1, kProtocolCan);
    EXPECT_EQ(MagnumOf(Text()), "2");
    EXPECT_EQ(session.QueryPortNumber(kSerial, 1), 1u);
}

// A hand save that truncates the file and then writes its text: a change
// that runs in between fails, and the saved text is what the file holds
// and what the next change builds on.
TEST_F(ConfigurationSessionTest, ChangeBetweenTruncationAndTextOfAHandSaveKeepsTheSave) {
    const std::string saved = Replace(kSampleFile, "portnumber=\"1\"", "portnumber=\"9\"");
    // None of these touches port 1 of kSerial, so the 9 expected there at the end can only come
    // from the hand save.
    const std::pair<const char*, std::function<void(cConfigurationSession&)>> changes[] = {
        {"EnsurePort", [](cConfigurationSession& s) { s.EnsurePort(0x77, 1, kProtocolCan); }},
        {"SetAlias", [](cConfigurationSession& s) { s.SetAlias(kSerial, 2, "Other"); }},
        {"GetAlias of a new device", [](cConfigurationSession& s) { s.GetAlias(0x77, 0); }},
        {"ReassignMapping", [](cConfigurationSession& s) { s.ReassignMapping(kSerial, 2, 12); }},
    };
    for (const char* gap : {"", "\n"}) {
        for (const auto& [name, change] : changes) {
            SCOPED_TRACE(std::string(name) + " after " + testing::PrintToString(gap));
            Seed(kSampleFile);
            cConfigurationSession session(Path());
            EXPECT_EQ(session.QueryPortNumber(kSerial, 1), 1u);

            // O_TRUNC empties the file at once, and the descriptor stays open across the change,
            // as with an editor that is halfway through saving.
            const int editor = ::open(Path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            ASSERT_GE(editor, 0);
            ASSERT_EQ(::write(editor, gap, std::strlen(gap)), static_cast<ssize_t>(std::strlen(gap)));
            EXPECT_EQ(StatusOf([&] { change(session); }).GetCode(), kelvornErrAliasFileDamaged);
            // Writing at offset 0 covers the gap text as well. Text then opens the file by its
            // path, so the check would also fail if the change had put a new file in place of the
            // one held open here.
            ASSERT_EQ(::pwrite(editor, saved.data(), saved.size(), 0), static_cast<ssize_t>(saved.size()));
            ::close(editor);
            EXPECT_EQ(Text(), saved);

            // The same change now succeeds on top of the saved text, and the magnum goes from the
            // saved 7 to 8, so the refused attempt was not counted.
            change(session);
            EXPECT_EQ(session.QueryPortNumber(kSerial, 1), 9u);
            EXPECT_EQ(MagnumOf(Text()), "8");
        }
    }
}

TEST_F(ConfigurationSessionTest, MagnumRulesAcrossWrites) {
    // 0 is stepped as if it were 1 and gives 2. The largest 32-bit value wraps to 1, leaving out
    // 0. Any other value goes up by one, as 41 does to 42.
    const std::pair<const char*, const char*> cases[] = {{"0", "2"}, {"4294967295", "1"}, {"41", "42"}};
    for (const auto& [before, after] : cases) {
        SCOPED_TRACE(before);
        Seed(Replace(kSampleFile, "magnum=\"7\"",
                                std::string("magnum=\"") + before + "\""));
        cConfigurationSession session(Path());
        // The sample uses the numbers 1 and 4, so 50 is a real change and forces a write.
        session.ReassignMapping(kSerial, 1, 50);
        EXPECT_EQ(MagnumOf(Text()), after);
        EXPECT_EQ(session.GetStorage().GetMagnum(), std::stoul(after));
    }
}

TEST_F(ConfigurationSessionTest, SessionsFollowEachOthersChanges) {
    Seed(kSampleFile);
    cConfigurationSession a(Path());
    cConfigurationSession b(Path());
    // Makes b read the file before a changes it, so the next answers from b show that it notices
    // the change and does not rely on its first read.
    EXPECT_EQ(b.QueryPortNumber(kSerial, 1), 1u);

    a.ReassignMapping(kSerial, 1, 5);
    EXPECT_EQ(b.QueryPortNumber(kSerial, 1), 5u);
    EXPECT_EQ(b.FindPort(kProtocolCan, 5), (uint64_t{1} << 32) | kSerial);

    // Changes of both land in the file: b re-reads before it writes.
    b.SetAlias(kSerial, 2, "Rig");
    a.EnsurePort(0x55, 1, kProtocolLin);
    cConfigurationSession c(Path());
    EXPECT_EQ(c.QueryPortNumber(kSerial, 1), 5u);
    EXPECT_EQ(c.GetAlias(kSerial, 2), "Rig");
    // Number 1 became free when a moved the CAN port to 5, and the new port takes it.
    EXPECT_EQ(c.QueryPortNumber(0x55, 1), 1u);
    // Three changes on one sequence, whichever session made them: 8 for a's renumbering, 9 for b's
    // alias, 10 for a's new port.
    EXPECT_EQ(MagnumOf(Text()), "10");
}

// A hand edit is seen whatever its magnum: kept, raised, or set to 0.
TEST_F(ConfigurationSessionTest, HandEditIsSeenWhateverItsMagnum) {
    // With "7" the text differs but the magnum does not, so comparing the magnum alone would miss
    // the edit.
    for (const char* magnum : {"7", "8", "0"}) {
        SCOPED_TRACE(magnum);
        Seed(kSampleFile);
        cConfigurationSession session(Path());
        EXPECT_EQ(session.QueryPortNumber(kSerial, 1), 1u);
        Seed(Replace(Replace(kSampleFile, "portnumber=\"1\"", "portnumber=\"9\""), "magnum=\"7\"",
                     std::string("magnum=\"") + magnum + "\""));
        EXPECT_EQ(session.QueryPortNumber(kSerial, 1), 9u);
    }
}

TEST_F(ConfigurationSessionTest, FailedChangeLeavesNothingBehindInMemory) {
    Seed(kSampleFile);
    cConfigurationSession session(Path());
    // Index 0 fails after the device has been made in memory.
    EXPECT_EQ(StatusOf([&] { session.EnsurePort(0x77, 0, kProtocolCan); }).GetKind(), cEnsStatus::kKindInternal);
    // This change writes out the whole configuration, so a device 0x77 left over from the failed
    // call would reach the file here.
    session.SetAlias(kSerial, 2, "Next");
    EXPECT_EQ(Text().find("0x77"), std::string::npos);
    EXPECT_EQ(MagnumOf(Text()), "8");
}

// Blanks after the closing tag (what an in-place rewrite pads with) read
// as the configuration before them.
TEST_F(ConfigurationSessionTest, BlanksAfterTheRootAreRead) {
    // Only blanks are accepted after the closing tag; other leftovers, such as "ation>", make the
    // file count as damaged.
    Seed(std::string(kSampleFile) + "      \n   \n");
    cConfigurationSession session(Path());
    EXPECT_EQ(session.QueryPortNumber(kSerial, 2), 4u);
    session.SetAlias(kSerial, 2, "Next");
    EXPECT_NE(Text().find("alias=\"Next\""), std::string::npos);
}

// After Close even lookups that the valid file could answer must fail, with an internal error and
// not one about the file.
TEST_F(ConfigurationSessionTest, ClosedSessionRefusesEverything) {
    Seed(kSampleFile);
    cConfigurationSession session(Path());
    session.Close();
    const std::function<void()> operations[] = {
        [&] { session.ReassignMapping(kSerial, 1, 9); }, [&] { session.GetAlias(kSerial, 2); },
        [&] { session.SetAlias(kSerial, 2, "X"); },      [&] { session.EnsurePort(kSerial, 3, kProtocolCan); },
        [&] { session.FindPort(kProtocolCan, 1); },      [&] { session.QueryPortNumber(kSerial, 1); },
    };
    for (const auto& operation : operations) {
        cEnsStatus status = StatusOf(operation);
        EXPECT_EQ(status.GetKind(), cEnsStatus::kKindInternal);
        EXPECT_EQ(status.GetFileId(), 2u);
    }
    EXPECT_EQ(Text(), kSampleFile);
}

TEST_F(ConfigurationSessionTest, PlantedSymlinkIsNotWrittenThrough) {
    const std::string target = dir.file("elsewhere.xml");
    keltest::writeFile(target, "keep");
    ASSERT_EQ(::symlink(target.c_str(), Path().c_str()), 0);
    cConfigurationSession session(Path());
    // The target is no XML, so the open error, in place of the damage code, shows that the link is
    // refused before its content is read.
    EXPECT_EQ(StatusOf([&] { session.SetAlias(kSerial, 1, "A"); }).GetCode(), kelvornErrAliasFileOpen);
    EXPECT_EQ(keltest::readFile(target), "keep");
}

TEST_F(ConfigurationSessionTest, MissingFolderIsAnOpenFailure) {
    // Constructing a session on a path that cannot be opened does not fail; the error comes with
    // the first change, and the folder is not created.
    cConfigurationSession session(dir.file("missing/kelVorn.xml"));
    EXPECT_EQ(StatusOf([&] { session.SetAlias(kSerial, 1, "A"); }).GetCode(), kelvornErrAliasFileOpen);
    EXPECT_FALSE(::access(dir.file("missing").c_str(), F_OK) == 0);
}

// Eight processes make five changes each to one file at the same time. A lost update would show in
// the magnum, a torn write in the XML check.
TEST_F(ConfigurationSessionTest, ForkedProcessesRenumberingKeepTheFileWhole) {
    constexpr int kProcesses = 8;
    constexpr int kRoundsEach = 5;
    Seed(kSampleFile);
    std::vector<pid_t> children;
    for (int child = 0; child < kProcesses; ++child) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The count travels to the parent as the exit status; at most 5, it fits. The child
            // leaves through _exit, which skips the destructors and the test reporting that belong
            // to the parent.
            int failures = 0;
            for (int round = 0; round < kRoundsEach; ++round) {
                // Every renumbering names a number no other one uses, so
                // each one changes the file.
                const uint32_t number = 10 + static_cast<uint32_t>(child * kRoundsEach + round);
                cConfigurationSession session(Path());
                // Rounds alternate between the two ports. Child 2 in round 3 gives port 3 % 2 + 1
                // = 2 the number 10 + 2 * 5 + 3 = 23.
                if (StatusOf([&] { session.ReassignMapping(kSerial, round % 2 + 1, number); }).IsFatal()) ++failures;
            }
            ::_exit(failures);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    int exitStatus = -1;
    // Checks the file with a parser other than the session's own. xmllint has to be installed, or
    // the exit status is not 0.
    const std::string report = keltest::runCommand("xmllint --noout '" + Path() + "' 2>&1", &exitStatus);
    EXPECT_EQ(exitStatus, 0) << report;
    // 7 + 8 * 5 = 47, so each of the 40 changes was counted exactly once.
    EXPECT_EQ(MagnumOf(Text()), std::to_string(7 + kProcesses * kRoundsEach));

    cConfigurationSession reader(Path());
    const uint32_t can = reader.QueryPortNumber(kSerial, 1);
    const uint32_t lin = reader.QueryPortNumber(kSerial, 2);
    // Which process writes last is not fixed, so only the lower bound shared by all the new
    // numbers can be checked.
    EXPECT_GE(can, 10u);
    EXPECT_GE(lin, 10u);
    EXPECT_EQ(reader.GetStorage().GetPorts().size(), 2u);
}

}  // namespace
