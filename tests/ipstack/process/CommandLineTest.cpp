// The command line of kelvrnipstackp, one table: every row runs at the same
// time, so the rows that serve share one first-client window.
#include <cctype>
#include <csignal>
#include <map>
#include <set>
#include <string>

#include "ProcessTestSupport.h"

namespace processtest {
namespace {

using namespace std::chrono_literals;

// The help rows compare it with the whole of standard output, so a changed space or line break
// here fails them.
const std::string kUsage =
    "Usage: kelvrnipstackp [OPTIONS][--][ARGUMENTS]\n"
    "  -d, --daemon   use daemon(3) to run in the background\n"
    "  -h, --help     display this help and exit\n";
// The rows put the refused option in quotes and a line break before it, as in "'n'\n", so they
// check the end of one message line together with this whole line.
const std::string kTryHelp = "Try `" + kProgram + " --help' for more information.\n";
const std::string kOptionList = "IP stack name";
// Picks how a row is checked while it runs: no leaves it out of the name watch, named compares the
// served name with the row's own argument, and unique checks just the form of the name.
enum class tServes { no, named, unique };

struct tRow {
    std::string what;
    std::vector<std::string> arguments;
    int exitCode;                  // -1: ends by SIGTERM, sent once the serving rows ended
    std::string output;            // standard output, exactly
    std::string errorsStart;       // standard error begins with it
    std::string errorsHas;         // ... and holds it
    tServes serves = tServes::no;  // what /proc/net/unix shows while it runs
    std::string input = "";        // typed once it runs
};

// Works in phases over all rows: start them, collect the served names while they run, check those
// names, wait for the rows that end by themselves, then check exit, output and files. The names
// have to be collected first, since /proc/net/unix shows nothing of a run that has ended.
TEST_F(ProcessTest, CommandLineTable) {
    const std::string served = FreshName("served");
    const std::string waiting = FreshName("waiting");
    const std::vector<tRow> rows = {
        {"-- -n NAME: serves, the first-client watch ends it", {"--", "-n", served}, 0, "", "", "", tServes::named},
        {"-w: waits for a key, then serves until stopped",
         {"--", "-n", waiting, "-w"},
         -1,
         "Press enter to continue... \n",
         "",
         "",
         tServes::named,
         "\n"},
        {"a name in mixed case serves it lower-cased, as the library looks for it",
         {"--", "-n", "Mixed-" + FreshName("case")},
         0,
         "",
         "",
         "",
         tServes::named},
        {"an abbreviated long option", {"--", "--na", FreshName("abbreviated")}, 0, "", "", "", tServes::named},
        {"an empty name serves a unique name", {"--", "-n", ""}, 0, "", "", "", tServes::unique},
        {"no name serves a unique name", {"--"}, 0, "", "", "", tServes::unique},
        {"-n without -- is an unknown option of the program", {"-n", "Stack1"}, 1, "", "", "'n'\n" + kTryHelp},
        {"an unknown long option", {"--bogus"}, 1, "", "", "'--bogus'\n" + kTryHelp},
        {"-h", {"-h"}, 0, kUsage, "", ""},
        {"--help, whatever follows", {"--help", "--", "-n", "x"}, 0, kUsage, "", ""},
        {"-i with -c", {"--", "-i", "ENET1", "-c", "/nonexistent"}, 1, "",
         "Config file and interface cannot be used simultaneously\n", "Config file and interface cannot be used simultaneously\n"},
        {"an unreadable -c file", {"--", "-c", "/nonexistent/config.json"}, 1, "", "Error opening config file\n",
         "Error opening config file\n"},
        {"an unknown stack option", {"--", "--bogus"}, 1, "", "Error: ", kOptionList},
        {"a stack option without its value", {"--", "-n"}, 1, "", "Error: ", kOptionList},
        {"a stack option twice", {"--", "-n", "a", "-n", "b"}, 1, "", "Error: ", kOptionList},
        {"a value given to wait", {"--", "--wait=1"}, 1, "", "Error: ", kOptionList},
        {"an argument holding a message placeholder", {"--", "-w%original_token%"}, 1, "", "Error: ", kOptionList},
    };
    const auto tag = [](size_t i) { return "row" + std::to_string(i); };
    for (size_t i = 0; i < rows.size(); ++i) Start(tag(i), rows[i].arguments);
    // While they run. Every serving row is watched at once: each ends at its
    // own first-client window.
    std::map<size_t, std::string> servedNames;
    // The poll below runs many times; this keeps a row's input from being typed more than once.
    std::set<size_t> typed;
    // The result is not checked here: a named row still without a name after kRunCap has no entry
    // in servedNames, and the comparison below then fails on an empty name.
    keltest::waitFor([&] {
        size_t pending = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].serves == tServes::no || servedNames.count(i) != 0) continue;
            tProgramRun& run = Run(tag(i));
            // Output means the prompt is out, so the key is typed to a program that already waits
            // for it.
            if (!rows[i].input.empty() && typed.count(i) == 0 && !run.Output().empty()) {
                run.Type(rows[i].input);
                typed.insert(i);
            }
            const std::set<std::string> names = ServedNamesOf(run.Pid());
            // No name yet, or several at once, keeps the row pending until exactly one shows.
            if (names.size() == 1) {
                servedNames[i] = *names.begin();
            } else {
                ++pending;
            }
        }
        return pending == 0;
    }, kRunCap);
    for (size_t i = 0; i < rows.size(); ++i) {
        const tRow& row = rows[i];
        SCOPED_TRACE(row.what);
        if (row.serves == tServes::no) continue;
        const std::string name = servedNames[i];
        if (row.serves == tServes::unique) {
            EXPECT_TRUE(IsUniqueIpcName(name)) << name;
        } else {
            // A named row must hold its name as the third argument, after "--" and the option. For
            // "Mixed-case1" the expected name is "kelvrnipstack:mixed-case1".
            std::string lowered = row.arguments[2];
            // std::tolower is undefined for negative values other than EOF, hence the cast to
            // unsigned char first.
            for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_EQ(name, "kelvrnipstack:" + lowered);
        }
    }
    // Waiting for these rows first gives the -w row time to pass the same first-client window, so
    // that finding it still running below means something.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].exitCode >= 0) Run(tag(i)).WaitForEnd();
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        const tRow& row = rows[i];
        SCOPED_TRACE(row.what);
        tProgramRun& run = Run(tag(i));
        if (row.exitCode < 0) {
            EXPECT_FALSE(run.Ended()) << "it outlived the first-client window";
            run.Signal(SIGTERM);
            ASSERT_TRUE(run.WaitForEnd()) << run.Activity();
            EXPECT_EQ(run.EndSignal(), SIGTERM);
        } else {
            ASSERT_TRUE(run.Ended()) << run.Activity();
            EXPECT_EQ(run.ExitCode(), row.exitCode);
        }
        EXPECT_EQ(run.Output(), row.output);
        const std::string errors = run.Errors();
        // An empty errorsStart or errorsHas matches any text, so rows that expect silence need the
        // exact comparison further down.
        EXPECT_EQ(errors.rfind(row.errorsStart, 0), 0u) << errors;
        EXPECT_NE(errors.find(row.errorsHas), std::string::npos) << errors;
        if (row.errorsStart.empty() && row.errorsHas.empty()) {
            EXPECT_EQ(errors, "");
        }
        if (row.serves != tServes::no && row.exitCode == 0) {
            EXPECT_GE(run.RunTime(), kFirstClientWindow) << "the watch stops it no earlier than five seconds";
        }
        // Each row has a temporary folder of its own, by its tag, so a file found here comes from
        // this row.
        EXPECT_EQ(FilesIn(Tmpdir(tag(i))), std::set<std::string>{}) << "no status file";
    }
}

}  // namespace
}  // namespace processtest
