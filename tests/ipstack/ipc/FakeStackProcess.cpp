/*
 * Runs kelsim-stackp as a child process for a test and reads back what it was asked to do. The
 * constructor writes the settings, with the log path added, to a temporary folder, starts the
 * program and, if asked, polls the kernel's socket table until the program listens. The call log
 * is read from its file anew on each request, so a test sees the lines written by then. Once Wait
 * has collected an exit status, the destructor no longer signals the pid, which the system may
 * have given to another process.
 */
#include "FakeStackProcess.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/NetNamespace.h"

namespace ipctest {

namespace {
// The flags of /proc/net/unix of a socket that listens (__SO_ACCEPTCON).
constexpr char kListeningFlags[] = "00010000";
}  // namespace

std::string UniqueStackName() {
    // The pid keeps test programs running side by side apart, and the counter keeps the names
    // within one program apart.
    static std::atomic<int> counter{0};
    return "ipc-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

tFakeStackProcess::tFakeStackProcess(const std::string& name, nlohmann::json settings, bool waitListening)
    : m_ipcName("kelvrnipstack:" + name), m_logPath(m_folder.file("calls.log")) {
    // The settings were taken by value, so adding the log path does not change the caller's
    // object.
    settings["log"] = m_logPath;
    const std::string settingsPath = m_folder.file("settings.json");
    keltest::writeFile(settingsPath, settings.dump());
    m_pid = keltest::StartProgram({KEL_BINARY_DIR "/bin/kelsim-stackp", "--", "-n", name, "-f", settingsPath},
                                  m_folder.file("output.txt"));
    if (waitListening && !WaitListening(10000)) throw std::runtime_error("kelsim-stackp does not listen");
}

tFakeStackProcess::~tFakeStackProcess() {
    // The test for a positive pid matters: kill with 0 or -1 would signal a whole group of
    // processes instead of one.
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGTERM);
        keltest::WaitProgram(m_pid, 10000);  // kills and reaps after the wait
    }
}

bool tFakeStackProcess::WaitListening(int timeoutMs) {
    const std::string wanted = "@" + m_ipcName;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The table is searched before the clock is looked at, so a timeout of 0 still makes one full
    // probe.
    do {
        // Opened again in every round to get the present state of the table.
        std::ifstream table("/proc/net/unix");
        std::string line;
        while (std::getline(table, line)) {
            // The path column: "@" and the name, padded with "@" for the NULs.
            const size_t at = line.find(wanted);
            // The name must end where the match ends. Looking for "ipc-test-7-1" would otherwise
            // also accept a line for "ipc-test-7-10", where the next character is "0".
            if (at == std::string::npos || (at + wanted.size() != line.size() && line[at + wanted.size()] != '@'))
                continue;
            // Bound is not enough: the flags column says it accepts connections.
            std::istringstream columns(line);
            std::string slot, references, protocol, flags;
            // The first four columns are read only to reach the flags; the slot is written with a
            // colon attached and still counts as one word.
            columns >> slot >> references >> protocol >> flags;
            if (flags == kListeningFlags) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

int tFakeStackProcess::Wait(int timeoutMs) {
    const int status = keltest::WaitProgram(m_pid, timeoutMs);
    if (status != -1) m_reaped = true;
    return status;
}

std::vector<std::string> tFakeStackProcess::Log() const { return ReadCallLog(m_logPath); }

std::vector<std::string> tFakeStackProcess::Calls(const std::string& method) const { return CallsOf(Log(), method); }

std::vector<std::string> ReadCallLog(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) lines.push_back(line);
    return lines;
}

// The blank after the name keeps "Attach" from matching "AttachClient pid=7"; the comparison with
// the whole line catches a call logged without arguments.
std::vector<std::string> CallsOf(const std::vector<std::string>& log, const std::string& method) {
    std::vector<std::string> calls;
    for (const std::string& line : log)
        if (line.rfind(method + " ", 0) == 0 || line == method) calls.push_back(line);
    return calls;
}

// Words are split at white space, so a value ends at the first blank. In "AttachClient pid=7
// root=1" the key "root" gives "1". The key has to start the word, and the first match wins.
std::string LogValue(const std::string& line, const std::string& key) {
    std::istringstream words(line);
    std::string word;
    while (words >> word)
        if (word.rfind(key + "=", 0) == 0) return word.substr(key.size() + 1);
    return "";
}

bool SharedMemoryExists(const std::string& name) {
    struct stat info {};
    // Linux keeps POSIX shared-memory objects as files in /dev/shm, without the leading slash, so
    // stat can tell without opening the object.
    return ::stat(("/dev/shm/" + (name.front() == '/' ? name.substr(1) : name)).c_str(), &info) == 0;
}

}  // namespace ipctest
