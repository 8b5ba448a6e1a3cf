// A user who may not open the automotive-Ethernet board's device node: the
// public API's reads of the board's ports and sessions on them, and the
// stack process's lookup of a port, say that access to the device was
// denied (the lookup naming the node) instead of that there is no such
// port. Both run in a fresh
// program of that user's (this process holds the board open as root).
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "examples/SimulatedInstallation.h"
#include "kelvornStatus.h"
#include "support/TestSupport.h"
#include "tests/plugin/endtoend/SimulatedBusFixture.h"

namespace {

constexpr uid_t kRoot = 0;
constexpr uid_t kNobody = 65534;
constexpr const char kFreshBoard[] = "e2e-ae-fresh";
constexpr const char kFreshBus[] = "e2e-ae-fresh-bus";
const std::string kLookupProgram = std::string(KEL_BINARY_DIR) + "/bin/interface-lookup-program";

// The build tree may sit in a folder other users cannot enter (a checkout
// below /root): the program and the libraries it loads are linked, or
// copied, into a folder of their own that every user may read.
class tReachableProgram {
public:
    tReachableProgram() {
        namespace fs = std::filesystem;
        char pattern[] = "/tmp/kel-lookup-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return;
        m_folder = pattern;
        std::error_code error;
        fs::permissions(m_folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec,
                        error);
        fs::create_directory(m_folder / "lib", error);
        bool placed = !error && Place(kLookupProgram, m_folder / "program");
        for (const fs::directory_entry& entry : fs::directory_iterator(std::string(KEL_BINARY_DIR) + "/lib", error))
            placed = placed && Place(entry.path(), m_folder / "lib" / entry.path().filename());
        m_ready = placed && !error;
    }
    ~tReachableProgram() {
        std::error_code error;
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder, error);
    }
    bool Ready() const { return m_ready; }
    std::string Program() const { return (m_folder / "program").string(); }
    std::string Libraries() const { return (m_folder / "lib").string(); }

private:
    static bool Place(const std::filesystem::path& from, const std::filesystem::path& to) {
        namespace fs = std::filesystem;
        std::error_code error;
        if (fs::is_symlink(from)) {
            fs::copy_symlink(from, to, error);
            return !error;
        }
        if (!fs::is_regular_file(from)) return true;
        fs::create_hard_link(from, to, error);
        if (!error) return true;
        error.clear();
        fs::copy_file(from, to, error);
        return !error;
    }

    std::filesystem::path m_folder;
    bool m_ready = false;
};

class DeniedDevice : public e2etest::SimulatedBusFixture {
protected:
    void SetUp() override {
        SimulatedBusFixture::SetUp();
        if (HasFatalFailure()) return;
        if (!keltest::isRoot()) GTEST_SKIP() << "needs root to run the lookup as user nobody";
        UseEthernetBoard();
        // The simulated root stands for "/": others may pass it.
        ASSERT_EQ(::chmod(Root().c_str(), 0755), 0);
    }

    // What the lookup program prints for `name`, run as `user` (whose
    // group has the same number); "" when it did not run.
    static std::string LookUpAs(uid_t user, const std::string& name) {
        static const tReachableProgram program;
        if (!program.Ready()) return "";
        // Built before the fork: the child only calls what is safe there.
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (std::strncmp(*entry, "LD_LIBRARY_PATH=", 16) != 0) environment.emplace_back(*entry);
        environment.push_back("LD_LIBRARY_PATH=" + program.Libraries());
        std::vector<char*> envp;
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        const std::string path = program.Program();
        char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(name.c_str()), nullptr};
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0) return "";
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(pipe[1], STDOUT_FILENO);
            if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(100);
            ::execve(path.c_str(), argv, envp.data());
            ::_exit(127);
        }
        ::close(pipe[1]);
        std::string line;
        char buffer[512];
        for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) line.append(buffer, static_cast<size_t>(n));
        ::close(pipe[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
        return line;
    }
};

TEST_F(DeniedDevice, LookupSaysAccessWasDeniedAndNamesTheNode) {
    struct tCase {
        const char* what;
        uid_t user;
        const char* name;
        int32_t code;
        bool namesNode;
        int32_t nameRead;  // the public API's answer to reading a port's name
        int32_t session;   // and to a session on the named port
        bool freshBoard;   // a board no scan that could open it has seen is present
    };
    const tCase cases[] = {
        {"root finds the port", kRoot, "ENET1", 0, false, 0, 0, false},
        {"root, a name no port has", kRoot, "ENET9", kelvornErrInterfaceNotFound, false, 0,
         kelvornErrInterfaceNotFound, false},
        {"nobody, the board's port", kNobody, "ENET1", kelvornErrDeviceAccessDenied, true,
         kelvornErrDeviceAccessDenied, kelvornErrDeviceAccessDenied, false},
        // Without reading the board's ports, nobody cannot tell a name it lacks.
        {"nobody, a name no port has", kNobody, "ENET9", kelvornErrDeviceAccessDenied, true,
         kelvornErrDeviceAccessDenied, kelvornErrInterfaceNotFound, false},
        // A board not yet in the configuration file: its ports have no
        // numbers this user could learn, so any name may be one of them.
        {"nobody, a port of a board not yet configured", kNobody, "ENET3", kelvornErrDeviceAccessDenied, true,
         kelvornErrDeviceAccessDenied, kelvornErrDeviceAccessDenied, true},
        {"nobody, a name no configured port has", kNobody, "ENET9", kelvornErrDeviceAccessDenied, true,
         kelvornErrDeviceAccessDenied, kelvornErrDeviceAccessDenied, true},
    };
    const std::string nodes = Root() + "/dev/kel/";
    bool freshBoardAdded = false;
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.freshBoard && !freshBoardAdded) {
            // Added after every run that could open it: no scan has listed it.
            std::string error;
            ASSERT_TRUE(kelexample::AddTwoPortBoard("ae", kFreshBoard, kFreshBus, error)) << error;
            freshBoardAdded = true;
        }
        ASSERT_FALSE(!c.freshBoard && freshBoardAdded) << "rows without the fresh board come first";
        const std::string node = nodes + (c.freshBoard ? "" : e2etest::kEthernetBoard);
        const std::string output = LookUpAs(c.user, c.name);
        const size_t end = output.find('\n');
        ASSERT_NE(end, std::string::npos) << "program output: " << output;
        const std::string line = output.substr(0, end);
        int code = 1;
        int nameRead = 1;
        int session = 1;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d", &code), 1) << "program output: " << output;
        ASSERT_EQ(std::sscanf(output.c_str() + end + 1, "%d %d", &nameRead, &session), 2)
            << "program output: " << output;
        EXPECT_EQ(code, c.code) << line;
        EXPECT_EQ(line.find("access to the device node " + node) != std::string::npos, c.namesNode) << line;
        EXPECT_EQ(nameRead, c.nameRead) << output;
        EXPECT_EQ(session, c.session) << output;
    }
}

}  // namespace
