/*
 * Prepares the simulated root and the network namespace during static initialisation, then
 * supplies the tests with clients, paced child processes and views of /proc. The fake's settings
 * and call log are placed by the status file path of a client's IPC name, so a client is made
 * first, its settings are written next, and only then is its process started. Forked helpers are
 * paced over two pipes, where closing one end is the signal to stop. After each test the /proc
 * scan looks for children that ended without being reaped.
 */
#include "ProductStackFixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "ipstack/ipc/FakeStackProcess.h"
#include "ipstack/shared/utilities.h"

namespace producttest {

namespace {

// Made before any test runs and before the program starts a thread: the
// standard folders are read once per process.
struct tProgramRoot {
    keltest::TempDir folder;
    tProgramRoot() {
        const std::string multiarch = folder.file("multiarch");
        keltest::writeFile(folder.file("kelrelocations.conf"), "multiarchlibdir=" + multiarch + "\n");
        ::mkdir(multiarch.c_str(), 0755);
        ::mkdir((multiarch + "/kel-vorn").c_str(), 0755);
        if (::symlink(KEL_BINARY_DIR "/bin/kelsim-stackp", (multiarch + "/kel-vorn/kelvrnipstackp").c_str()) != 0)
            throw std::runtime_error("cannot install the stack program");
        ::mkdir(folder.file("tmp").c_str(), 0755);
        ::setenv("KELVORN_SYSROOT", folder.path().c_str(), 1);
        ::setenv("TMPDIR", folder.file("tmp").c_str(), 1);
    }
};

// A local static is built at its first use, so static initialisers of other files can call Root()
// in whatever order they run.
tProgramRoot& ProgramRoot() {
    static tProgramRoot root;
    return root;
}

// Reading the path forces the root into being before main. It stands above kInNamespace because
// initialisers within a file run from top to bottom.
[[maybe_unused]] const bool kRootReady = !ProgramRoot().folder.path().empty();
// Entering a namespace moves only the calling thread, and threads started later inherit it, so
// this has to happen before any are started.
[[maybe_unused]] const bool kInNamespace = keltest::EnterNetworkNamespace().entered;

// Expects a path that ends in ".json", since it cuts by length alone: "x.json" gives "x", from
// which "x.calls.log" and "x.kelsim.json" are made.
std::string WithoutJsonSuffix(std::string path) {
    const std::string suffix = ".json";
    if (path.size() >= suffix.size()) path.resize(path.size() - suffix.size());
    return path;
}

std::string FakeLogPath(const std::string& ipcName) { return WithoutJsonSuffix(GetStatusFilePath(ipcName)) + ".calls.log"; }

}  // namespace

const std::string& Root() { return ProgramRoot().folder.path(); }

std::string InstalledStackProgram() { return Root() + "/multiarch/kel-vorn/kelvrnipstackp"; }

// The process id keeps parallel runs apart and the counter keeps the tests of one run apart:
// "prod-4321-0", then "prod-4321-1".
std::string FreshStackName() {
    static std::atomic<int> counter{0};
    return "prod-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

void WriteFakeSettings(const std::string& ipcName, nlohmann::json settings) {
    // Replaces any "log" the caller gave, so that FakeCalls() reads the very file the fake is told
    // to write.
    settings["log"] = FakeLogPath(ipcName);
    keltest::writeFile(WithoutJsonSuffix(GetStatusFilePath(ipcName)) + ".kelsim.json", settings.dump());
}

std::vector<std::string> FakeCalls(const std::string& ipcName, const std::string& method) {
    return ipctest::CallsOf(ipctest::ReadCallLog(FakeLogPath(ipcName)), method);
}

void WriteStatusFileFor(const std::string& ipcName, int32_t code, const std::string& json) {
    keltest::writeFile(GetStatusFilePath(ipcName), std::to_string(code) + "\n" + json + "\n");
}

std::set<pid_t> ChildrenOfThisProcess() {
    std::set<pid_t> children;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return children;
    while (const dirent* entry = ::readdir(proc)) {
        // Entries such as "self" turn into 0 and are skipped.
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        std::getline(stat, text);
        // The program name in parentheses may itself hold blanks and parentheses, so the last one
        // counts: "42 (a) b) S 7" gives state S and parent 7. A process that vanished since the
        // listing leaves an empty text and is skipped.
        const size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent == ::getpid()) children.insert(pid);
    }
    ::closedir(proc);
    return children;
}

char ProcessState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return 0;
    const size_t close = text.rfind(')');
    // The state follows the parenthesis and one blank: in "42 (x) Z 7" the parenthesis is at 5 and
    // the letter at 7.
    if (close == std::string::npos || close + 2 >= text.size()) return 0;
    return text[close + 2];
}

std::vector<std::string> ProcFileStrings(pid_t pid, const char* file) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file, std::ios::binary);
    std::vector<std::string> strings;
    std::string item;
    while (std::getline(in, item, '\0')) strings.push_back(item);
    return strings;
}

int ReadByte(int fd) {
    char byte = 0;
    ssize_t n;
    do {
        n = ::read(fd, &byte, 1);
    } while (n == -1 && errno == EINTR);
    // The cast keeps a byte of 0xFF at 255, distinct from the -1 for an end of file or an error.
    return n == 1 ? static_cast<unsigned char>(byte) : -1;
}

void WriteByte(int fd, char byte) {
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
}

tForkedProcess::tForkedProcess(std::function<int(int goRead, int reportWrite)> body) {
    int go[2];
    int report[2];
    // Close-on-exec keeps launched programs from inheriting the pipe ends; a stray copy of the
    // write end of "go" would hide its end of file from the body.
    if (::pipe2(go, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    m_pid = ::fork();
    if (m_pid == 0) {
        ::close(go[1]);
        ::close(report[0]);
        int code = 100;
        // The child must leave through _exit alone. An exception would unwind into its copy of the
        // test run, and a normal exit would run the static destructors copied from the parent.
        try {
            code = body(go[0], report[1]);
        } catch (...) {
            code = 101;
        }
        ::_exit(code);
    }
    ::close(go[0]);
    ::close(report[1]);
    m_go = go[1];
    m_report = report[0];
    if (m_pid < 0) throw std::runtime_error("fork failed");
}

tForkedProcess::~tForkedProcess() { Finish(); }

void tForkedProcess::Go(char byte) { WriteByte(m_go, byte); }

int tForkedProcess::Report() { return ReadByte(m_report); }

int tForkedProcess::Finish() {
    // -2 means not yet waited for, so the destructor may call this again after a test did.
    if (m_exitCode != -2) return m_exitCode;
    // Closed before the wait, because a body that reads "go" until its end would otherwise never
    // return.
    if (m_go != -1) ::close(m_go);
    m_go = -1;
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(m_pid, &status, 0);
    } while (result == -1 && errno == EINTR);
    // Kept open until the process has ended, so that a late report does not hit a broken pipe.
    if (m_report != -1) ::close(m_report);
    m_report = -1;
    m_exitCode = result == m_pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m_exitCode;
}

void ProductStackTest::SetUp() { KEL_REQUIRE_NETNS(); }

void ProductStackTest::TearDown() {
    // Children that are still running pass; only those that ended unreaped fail the test.
    for (pid_t child : ChildrenOfThisProcess())
        EXPECT_NE(ProcessState(child), 'Z') << "zombie child " << child;
}

std::unique_ptr<tVornStackClient> ProductStackTest::NewClient(nlohmann::json settings,
                                                               tVornStackClient::tTimings timings) {
    auto client = std::make_unique<tVornStackClient>(1, FreshStackName(), timings);
    WriteFakeSettings(client->GetIpcName(), std::move(settings));
    return client;
}

std::unique_ptr<tVornStackClient> ProductStackTest::Started(nlohmann::json settings,
                                                             const std::string& configuration) {
    auto client = NewClient(std::move(settings));
    try {
        client->StartStackProcess(configuration);
    } catch (const kelerr::Exception& e) {
        ADD_FAILURE() << "start failed: " << e.GetCode() << " " << e.what();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "start failed: " << e.what();
    }
    // Handed back even after a failed start, which is recorded without stopping the test.
    return client;
}

void ProductStackTest::Close(tVornStackClient& client) {
    client.CloseClientResources();
    client.ReleaseStackProcess();
}

}  // namespace producttest
