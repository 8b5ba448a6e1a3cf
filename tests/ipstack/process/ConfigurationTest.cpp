// The configuration a run starts with, and the status files that failing
// runs leave: each is read back by the client's reader as the status the
// run printed, its source files named without their folders.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <nlohmann/json.hpp>

#include "ProcessTestSupport.h"
#include "ipstack/shared/utilities.h"
#include "kelvrnipstackStatus.h"

namespace processtest {
namespace {

using namespace std::chrono_literals;

// What a failing run printed: "Error: " and the JSON detail on the first
// line, the library's sentence for the status on the lines after it.
nlohmann::json PrintedDetail(const tProgramRun& run) {
    const std::string errors = run.Errors();
    const std::string prefix = "Error: ";
    const size_t end = errors.find('\n');
    // A null result is not an object, so the callers' is_object() check fails and shows what was
    // printed.
    if (errors.rfind(prefix, 0) != 0 || end == std::string::npos) return nullptr;
    // With exceptions off, text that is not JSON gives a discarded value, which is no object
    // either; the test then fails at its own check instead of by a throw.
    return nlohmann::json::parse(errors.substr(prefix.size(), end - prefix.size()), nullptr, false);
}

// Takes everything after the first line break, which may be several lines; without a line break
// there is no sentence and the answer is empty.
std::string PrintedSentence(const tProgramRun& run) {
    const std::string errors = run.Errors();
    const size_t end = errors.find('\n');
    return end == std::string::npos ? "" : errors.substr(end + 1);
}

// The detail as the status file holds it: every source file by its name,
// without the build's folders.
nlohmann::json AsWritten(nlohmann::json detail) {
    // Walks objects and arrays to any depth and changes the members in place. The detail came by
    // value, so the caller's printed one keeps its full paths.
    if (detail.is_object()) {
        for (auto& [key, member] : detail.items()) {
            if (key == "file" && member.is_string()) {
                const std::string path = member.get<std::string>();
                // "ipstack/process/a.cpp" becomes "a.cpp". Without a slash rfind gives npos, and
                // npos + 1 wraps to 0, so the name stays whole.
                member = path.substr(path.rfind('/') + 1);
            } else {
                member = AsWritten(member);
            }
        }
    } else if (detail.is_array()) {
        for (nlohmann::json& item : detail) item = AsWritten(item);
    }
    return detail;
}

// One failing start and what it must leave: the code in its status file, the name that file is
// found by, and optional texts to look for in the printed report.
struct tFailure {
    std::string what;
    std::vector<std::string> arguments;
    int32_t code;
    std::string ipcName;  // of the status file; "" for the empty name
    std::string elaboration = "";  // a term of the translator's report
    std::string sentence = "";     // what the printed sentence holds
};

// A missing translator_info or ordered_data counts as an empty list and gives false. The detail
// itself must be an object, since value() throws on any other type; the test asserts that before
// it calls this.
bool HasElaboration(const nlohmann::json& detail, const std::string& term) {
    const nlohmann::json items = detail.value("translator_info", nlohmann::json::object()).value("ordered_data",
                                                                                                 nlohmann::json::array());
    for (const nlohmann::json& item : items)
        if (item.value("type", "") == "elaboration" && item.value("usage", "") == term) return true;
    return false;
}

// Ties three views of one failure together: the detail on standard error, the status file read
// back through the client's reader, and the code the row expects. The printed detail, with its
// paths shortened, has to equal the written one.
TEST_F(ProcessTest, EveryFailureIsPrintedWrittenAndReadBack) {
    // The file is well-formed JSON, but it holds a number where the other configurations here have
    // a list, so it is refused for its type and not its syntax.
    const std::string unknownType = File("unknown-type.json", R"({"vornInterfaces": 5})");
    // The lines are read as one text: a number split over two lines stays two.
    const std::string splitNumber = File("split-number.json",
                                         "{\"vornInterfaces\": [{\"name\": \"E\", \"MACs\": [{\"VLANs\": "
                                         "[{\"isTagged\": true, \"id\": 1\n2}]}]}]}\n");
    // Sixteen characters, one more than the 15 that the expected sentence allows.
    const std::string vlanName =
        File("vlan-name.json", R"({"vornInterfaces": [{"name": "E", "MACs": [{"VLANs": [{"name": ")" +
                                   std::string(16, 'v') + R"("}]}]}]})");
    const std::string named = FreshName("nostack");
    // The 150 letters alone exceed the 108 bytes that a Unix socket address has for its path on
    // Linux. The name is well formed otherwise, so the run gets as far as serving, and the status
    // file carries the full name.
    const std::string longName = FreshName(std::string(150, 'l'));
    const std::vector<tFailure> failures = {
        {"a refused configuration: the name is not formed yet",
         {"--", "-c", unknownType, "-n", FreshName("x")},
         kelvrnipstackErrConfigWrongType,
         ""},
        {"a number split over two lines", {"--", "-c", splitNumber}, kelvrnipstackErrConfigNotJson, ""},
        {"-i without the daemon: no stack instance id for the generated MAC; the report names the daemon",
         {"--", "-i", "ENET1", "-n", named},
         kelvrnipstackErrIpcBroken,
         "kelvrnipstack:" + named,
         "ipstack_kElaborationNoDaemon",
         "The IP-stack daemon kelvrnipstackd does not run"},
        {"a VLAN name too long",
         {"--", "-c", vlanName},
         kelvrnipstackErrConfigNameTooLong,
         "",
         "",
         "VLAN name must be 15 characters or less."},
        {"a name too long for a socket address: serving fails", {"--", "-n", longName},
         kelvrnipstackErrInternal, "kelvrnipstack:" + longName},
    };
    // All runs start before the first is waited for, so they spend their time side by side. The
    // tag "f" plus the index ties a run to its row and its temporary folder.
    for (size_t i = 0; i < failures.size(); ++i) Start("f" + std::to_string(i), failures[i].arguments);
    for (size_t i = 0; i < failures.size(); ++i) {
        const tFailure& failure = failures[i];
        SCOPED_TRACE(failure.what);
        const std::string tag = "f" + std::to_string(i);
        tProgramRun& run = Run(tag);
        ASSERT_TRUE(run.WaitForEnd()) << run.Activity();
        EXPECT_EQ(run.ExitCode(), 1);
        const nlohmann::json printed = PrintedDetail(run);
        ASSERT_TRUE(printed.is_object()) << run.Errors();
        EXPECT_EQ(printed.value("component", ""), "kelvrnipstackp");
        // The printed path keeps its folders from "ipstack/" on, while the status file has the
        // bare name; AsWritten bridges the two in the comparison below.
        EXPECT_EQ(printed.value("file", "").rfind("ipstack/", 0), 0u) << "a path inside the tree: " << printed.dump();
        if (!failure.elaboration.empty()) {
            EXPECT_TRUE(HasElaboration(printed, failure.elaboration)) << printed.dump();
        }
        const std::string sentence = PrintedSentence(run);
        EXPECT_NE(sentence.find('\n'), std::string::npos) << "a sentence follows: " << run.Errors();
        // A row without a sentence of its own passes here, as an empty text is found in any
        // string; the checks around this one still apply to it.
        EXPECT_NE(sentence.find(failure.sentence), std::string::npos) << sentence;
        EXPECT_EQ(sentence.find("ipstack_k"), std::string::npos) << "no internal key: " << sentence;
        const kelerr::Status written = ReadStatusFileOf(tag, failure.ipcName);
        EXPECT_EQ(written.GetCode(), failure.code);
        // Compares parsed values, so the order of members and the spacing may differ between the
        // printed and the written text.
        EXPECT_EQ(nlohmann::json::parse(written.GetJson()), AsWritten(printed));
        keltest::ScopedEnv tmpdir("TMPDIR", Tmpdir(tag));
        const std::string file = nKELVRNIPSTACK_LIB_23_8::GetStatusFilePath(failure.ipcName);
        // Exactly one file, under the name the library looks for: a temporary file left beside it
        // would fail here too.
        EXPECT_EQ(FilesIn(Tmpdir(tag)), std::set<std::string>{file.substr(file.rfind('/') + 1)});
    }
}

// A start that does not get the name writes nothing of it: the status
// file of the name stays the serving process's, whether the second start
// fails in the foreground or in the background.
TEST_F(ProcessTest, NameAlreadyServedEndsWithOneAndLeavesTheNamesStatusFile) {
    const std::string name = FreshName("twice");
    const std::string ipcName = "kelvrnipstack:" + name;
    // The first run must already serve before a second one starts; otherwise the two would race
    // for the name and either could lose.
    ASSERT_EQ(StartServing("first", name), ipcName);
    tProgramRun& first = Run("first");
    const std::string configuration = File("twice.json", R"({"vornInterfaces": []})");

    // The same refusal on three ways in: without a configuration, with one, and with one in the
    // background.
    const std::vector<std::pair<std::string, std::vector<std::string>>> seconds = {
        {"second", {"--", "-n", name}},
        {"second-configured", {"--", "-n", name, "-c", configuration}},
        {"second-background", {"-d", "--", "-n", name, "-c", configuration}},
    };
    for (const auto& [tag, arguments] : seconds) {
        SCOPED_TRACE(tag);
        tProgramRun& second = Start(tag, arguments);
        ASSERT_TRUE(second.WaitForEnd()) << second.Activity();
        // For the -d row this is the exit code of the command that was started, so a failure in
        // the background still has to reach it, along with the printed detail.
        EXPECT_EQ(second.ExitCode(), 1) << "serving failed";
        const nlohmann::json printed = PrintedDetail(second);
        ASSERT_TRUE(printed.is_object()) << second.Errors();
        EXPECT_TRUE(printed.contains("std_exception_what"));
        // Each second run has its own temporary folder, so even a status file written under the
        // shared name would show up here.
        EXPECT_EQ(FilesIn(Tmpdir(tag)), std::set<std::string>{});
    }

    EXPECT_FALSE(first.Ended()) << "the first keeps serving";
    // Being alive is not enough: the name must still be held by the first process after three
    // others tried to take it.
    EXPECT_EQ(ServedNamesOf(first.Pid()), std::set<std::string>{ipcName});
    first.Signal(SIGTERM);
    ASSERT_TRUE(first.WaitForEnd()) << first.Activity();
    EXPECT_EQ(first.EndSignal(), SIGTERM);
    EXPECT_EQ(FilesIn(Tmpdir("first")), std::set<std::string>{});
}

// Prepares two folders before the runs start: one holds a plain file at the status file's path,
// the other a symbolic link at that path. Serving must remove the first and leave the second.
TEST_F(ProcessTest, LeftoverStatusFileOfTheNameGoesLinksStay) {
    const std::string leftover = FreshName("leftover");
    const std::string linked = FreshName("linked");
    // Holds the same text as the plain leftover, so the two cases differ just in the link.
    const std::string target = File("target", "-13018\n{}");
    {
        // The path is asked for with TMPDIR set to the folder the run will get, so that the file
        // lies where that run looks for it.
        keltest::ScopedEnv tmpdir("TMPDIR", Tmpdir("leftover"));
        keltest::writeFile(nKELVRNIPSTACK_LIB_23_8::GetStatusFilePath("kelvrnipstack:" + leftover), "-13018\n{}");
    }
    {
        keltest::ScopedEnv tmpdir("TMPDIR", Tmpdir("linked"));
        ASSERT_EQ(::symlink(target.c_str(), nKELVRNIPSTACK_LIB_23_8::GetStatusFilePath("kelvrnipstack:" + linked).c_str()),
                  0);
    }
    tProgramRun& first = Start("leftover", {"--", "-n", leftover});
    tProgramRun& second = Start("linked", {"--", "-n", linked});
    ASSERT_FALSE(WaitForServedName(first.Pid()).empty()) << first.Errors() << first.Output();
    ASSERT_FALSE(WaitForServedName(second.Pid()).empty()) << second.Errors() << second.Output();
    // The leftover goes once the run listens, a moment after the name shows.
    keltest::waitFor([&] { return FilesIn(Tmpdir("leftover")).empty(); });
    // The wait above does not fail the test by itself; this check does, and it shows which files
    // are still there.
    EXPECT_EQ(FilesIn(Tmpdir("leftover")), std::set<std::string>{});
    EXPECT_EQ(FilesIn(Tmpdir("linked")).size(), 1u) << "a link is left alone";
    // Together with the count above: the link was neither removed nor followed, since its target
    // still has the text it began with.
    EXPECT_EQ(keltest::readFile(target), "-13018\n{}");
    first.Signal(SIGTERM);
    second.Signal(SIGTERM);
    EXPECT_TRUE(first.WaitForEnd()) << first.Activity();
    EXPECT_TRUE(second.WaitForEnd()) << second.Activity();
}

struct tRecorded {
    std::string what;
    std::vector<std::string> arguments;
    std::string records;  // what the stack printed
};

// Runs the recording program in place of the usual one; it prints what the stack was asked to
// make, so each configuration can be compared as a line of text.
TEST_F(ProcessTest, ConfigurationReachesTheStackBeforeServing) {
    const std::string multiLine = File("multi-line.json", R"({
  "vornInterfaces": [{
    "name": "ENET2",
    "MACs": [{"address": "generated",
              "VLANs": [{"isTagged": true, "id": 12,
                         "IPv4": {"mode": "static",
                                  "staticAddresses": [{"address": "192.168.1.2", "subnetMask": "255.255.255.0"}]}}]}]
  }]
}
)");
    // An empty list is a valid configuration: the run still serves a name and ends with 0, but
    // records nothing.
    const std::string noInterface = File("no-interface.json", R"({"vornInterfaces": []})");
    const std::vector<tRecorded> rows = {
        {"-i generates an untagged interface with generated addresses", {"--", "-i", "ENET1"},
         "interface ENET1 mac generated vlan untagged ipv4 10.0.0.1/255.0.0.0\n"},
        {"-c with a file over several lines", {"--", "-c", multiLine},
         "interface ENET2 mac generated vlan 12 ipv4 192.168.1.2/255.255.255.0\n"},
        {"-c without interfaces makes no stack", {"--", "-c", noInterface}, ""},
    };
    for (size_t i = 0; i < rows.size(); ++i) Start("r" + std::to_string(i), rows[i].arguments, kRecordingProgram);
    // The names are read for all rows before any end is waited for, because without a client the
    // runs stop by themselves and their names go with them. No row passes -n, so each name must be
    // a unique one.
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].what);
        EXPECT_TRUE(IsUniqueIpcName(WaitForServedName(Run("r" + std::to_string(i)).Pid())));
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].what);
        tProgramRun& run = Run("r" + std::to_string(i));
        ASSERT_TRUE(run.WaitForEnd()) << run.Activity();
        EXPECT_EQ(run.ExitCode(), 0) << "no client came";
        // An exact comparison, so a second interface or a repeated record would fail as well as a
        // wrong address.
        EXPECT_EQ(run.Output(), rows[i].records);
        EXPECT_EQ(run.Errors(), "");
        EXPECT_EQ(FilesIn(Tmpdir("r" + std::to_string(i))), std::set<std::string>{});
    }
}

}  // namespace
}  // namespace processtest
