/*
 * Interposes posix_spawn and waitpid for the whole program, so that process starts and ends are
 * recorded whichever code calls them. A spawn of the stack program takes a slot in a global table,
 * and a later waitpid fills in that slot's status. Begin() remembers how many slots were taken and
 * points the sanitizer's log into a fresh folder; End() restores the environment, then judges the
 * slots taken since and the reports found. Begin() must therefore run before the test starts its
 * processes.
 */
#include "ipstack/e2e/StackProcessEndings.h"

#include <dirent.h>
#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/Wait.h"

namespace {

// Stack processes spawned by this program, and their wait statuses once
// reaped: fixed slots, written without a lock (a forked child may reap).
constexpr size_t kSlots = 4096;
// Counts on past kSlots once the table is full, so readers clamp it before they index.
std::atomic<size_t> g_spawned{0};
std::atomic<pid_t> g_pids[kSlots];
std::atomic<int> g_statuses[kSlots];
std::atomic<bool> g_reaped[kSlots];

// The leading slash in the name makes the whole last path component match: "/bin/kelvrnipstackp"
// does, "/bin/xkelvrnipstackp" does not.
bool IsStackProgram(const char* path) {
    const char name[] = "/kelvrnipstackp";
    const size_t length = std::strlen(path);
    return length >= sizeof name - 1 && std::strcmp(path + length - (sizeof name - 1), name) == 0;
}

void NoteReaped(pid_t pid, int status) {
    const size_t spawned = std::min(g_spawned.load(), kSlots);
    for (size_t i = 0; i < spawned; ++i) {
        if (g_pids[i].load() != pid) continue;
        // The status goes in before the flag, so a reader that sees g_reaped set also finds the
        // status.
        g_statuses[i].store(status);
        g_reaped[i].store(true);
    }
}

std::string ReadReports(const std::string& folder) {
    std::string reports;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return reports;
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strncmp(entry->d_name, "report.", 7) != 0) continue;
        reports += "--- " + std::string(entry->d_name) + "\n" + keltest::readFile(folder + "/" + entry->d_name);
    }
    ::closedir(listing);
    return reports;
}

std::string Describe(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "wait status " + std::to_string(status);
}

// An end a test brings about (a stop, a kill) or a clean exit.
bool IsOrderlyEnd(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status) == 0;
    // A signal such as SIGSEGV or SIGABRT is not in this list and counts as a crash.
    return WIFSIGNALED(status) &&
           (WTERMSIG(status) == SIGTERM || WTERMSIG(status) == SIGKILL || WTERMSIG(status) == SIGINT);
}

}  // namespace

extern "C" int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                           const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
    using tSpawn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                           char* const[], char* const[]);
    // RTLD_NEXT finds the next definition after this one; a plain call by name would recurse.
    static const auto real = reinterpret_cast<tSpawn>(::dlsym(RTLD_NEXT, "posix_spawn"));
    pid_t spawned = -1;
    const int result = real(&spawned, path, actions, attributes, argv, envp);
    if (result == 0 && IsStackProgram(path)) {
        const size_t slot = g_spawned.fetch_add(1);
        if (slot < kSlots) g_pids[slot].store(spawned);
    }
    if (pid != nullptr) *pid = spawned;
    return result;
}

extern "C" pid_t waitpid(pid_t pid, int* status, int options) {
    using tWait = pid_t (*)(pid_t, int*, int);
    static const auto real = reinterpret_cast<tWait>(::dlsym(RTLD_NEXT, "waitpid"));
    // A local status lets the end be noted even when the caller passes null.
    int own = 0;
    const pid_t result = real(pid, &own, options);
    // A result of 0 (WNOHANG, nothing ended) and stopped or continued children leave the table
    // alone.
    if (result > 0 && (WIFEXITED(own) || WIFSIGNALED(own))) NoteReaped(result, own);
    if (status != nullptr) *status = own;
    return result;
}

namespace e2etest {

void tStackProcessChecks::Begin() {
    m_reports.emplace();
    m_expected.clear();
    m_firstSpawn = g_spawned.load();
    const char* options = std::getenv("ASAN_OPTIONS");
    m_hadOptions = options != nullptr;
    m_options = options != nullptr ? options : "";
    // An existing "a=1" becomes "a=1:log_path=<folder>/report"; the sanitizer appends the process
    // id, giving the "report." prefix that ReadReports looks for.
    const std::string mine = *m_options + (m_options->empty() ? "" : ":") + "log_path=" + m_reports->file("report");
    ::setenv("ASAN_OPTIONS", mine.c_str(), 1);
}

void tStackProcessChecks::End() {
    if (!m_reports) return;
    // Tells a variable that was unset from one that was set but empty.
    if (m_hadOptions)
        ::setenv("ASAN_OPTIONS", m_options->c_str(), 1);
    else
        ::unsetenv("ASAN_OPTIONS");
    const size_t spawned = std::min(g_spawned.load(), kSlots);
    for (size_t i = m_firstSpawn; i < spawned; ++i) {
        const pid_t pid = g_pids[i].load();
        // One that ended and nobody reaped yet is reaped here.
        int status = 0;
        // This resolves to the waitpid above, which fills the slot; the status is then read from
        // there.
        if (!g_reaped[i].load()) waitpid(pid, &status, WNOHANG);
        if (!g_reaped[i].load()) continue;  // still running: the test left it
        status = g_statuses[i].load();
        const auto expected = m_expected.find(pid);
        // With 1 expected, exit status 1 passes here, while 2 or a crash goes on to the general
        // check.
        if (expected != m_expected.end() && WIFEXITED(status) && WEXITSTATUS(status) == expected->second) continue;
        if (!IsOrderlyEnd(status)) ADD_FAILURE() << "stack process " << pid << " ended with " << Describe(status);
    }
    const std::string reports = ReadReports(m_reports->path());
    if (!reports.empty()) ADD_FAILURE() << "sanitizer reports of the programs the test started:\n" << reports;
    // Makes a second End() without a new Begin() return at once.
    m_reports.reset();
}

}  // namespace e2etest
