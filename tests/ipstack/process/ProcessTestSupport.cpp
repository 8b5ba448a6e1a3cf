#include "ProcessTestSupport.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <sstream>

#include "foundation/status/kelerrStatus.h"
#include "ipstack/shared/StatusFileReader.h"
#include "support/NetNamespace.h"
#include "support/Wait.h"

namespace processtest {

namespace {
// Before any thread starts: the namespace applies to the calling thread.
[[maybe_unused]] const bool kInNamespace = keltest::EnterNetworkNamespace().entered;

// Socket inodes of the descriptors of `pid`.
std::set<std::string> SocketInodesOf(pid_t pid) {
    std::set<std::string> inodes;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return inodes;
    while (const dirent* entry = ::readdir(dir)) {
        char target[128] = {};
        const std::string link = folder + "/" + entry->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        const std::string text(target, n > 0 ? static_cast<size_t>(n) : 0);
        if (text.rfind("socket:[", 0) == 0) inodes.insert(text.substr(8, text.size() - 9));
    }
    ::closedir(dir);
    return inodes;
}
}  // namespace

std::string FreshName(const std::string& tag) {
    static std::atomic<int> counter{0};
    return "proc-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + tag;
}

bool IsUniqueIpcName(const std::string& text) {
    static const std::regex pattern("kelvrnipstack:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    return std::regex_match(text, pattern);
}

std::set<std::string> ServedNamesOf(pid_t pid) {
    const std::set<std::string> inodes = SocketInodesOf(pid);
    std::set<std::string> names;
    std::ifstream table("/proc/net/unix");
    std::string line;
    std::getline(table, line);  // header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, references, protocol, flags, type, state, inode, path;
        fields >> slot >> references >> protocol >> flags >> type >> state >> inode;
        std::getline(fields >> std::ws, path);
        // Listening (flag __SO_ACCEPTCON) abstract sockets of the process.
        if (inodes.count(inode) == 0 || path.empty() || path[0] != '@' || flags != "00010000") continue;
        path.erase(0, 1);
        while (!path.empty() && path.back() == '@') path.pop_back();
        names.insert(path);
    }
    return names;
}

std::string WaitForServedName(pid_t pid) {
    std::string name;
    WaitWhileProgressing(pid, [&] {
        const std::set<std::string> names = ServedNamesOf(pid);
        if (names.size() == 1) name = *names.begin();
        return !name.empty();
    });
    return name;
}

void ProcessTest::SetUp() { KEL_REQUIRE_NETNS(); }

tProgramRun& ProcessTest::Start(const std::string& tag, const std::vector<std::string>& arguments,
                                const std::string& program, const std::string& argv0) {
    const std::string folder = m_folder.file("run-" + tag);
    ::mkdir(folder.c_str(), 0755);
    auto run = std::make_unique<tProgramRun>(program, arguments, Tmpdir(tag), folder, argv0);
    tProgramRun& started = *run;
    m_runs[tag] = std::move(run);
    return started;
}

bool ProcessTest::LetGo(tProgramRun& run) {
    const bool asked = WaitWhileProgressing(run.Pid(), [&] { return !run.Output().empty() || run.Ended(); });
    if (!asked || run.Ended()) return false;
    run.Type("\n");
    return true;
}

std::string ProcessTest::StartServing(const std::string& tag, const std::string& name) {
    tProgramRun& run = Start(tag, {"--", "-n", name, "-w"});
    if (!LetGo(run)) return {};
    return WaitForServedName(run.Pid());
}

std::string ProcessTest::Tmpdir(const std::string& tag) {
    const std::string folder = m_folder.file("tmp-" + tag);
    ::mkdir(folder.c_str(), 0755);
    return folder;
}

std::string ProcessTest::File(const std::string& name, const std::string& content) {
    keltest::writeFile(m_folder.file(name), content);
    return m_folder.file(name);
}

kelerr::Status ProcessTest::ReadStatusFileOf(const std::string& tag, const std::string& ipcName) {
    keltest::ScopedEnv tmpdir("TMPDIR", Tmpdir(tag));
    kelerr::Status status;
    nKELVRNIPSTACK_LIB_23_8::ReadStatusFile(ipcName, status);
    return status;
}

}  // namespace processtest
