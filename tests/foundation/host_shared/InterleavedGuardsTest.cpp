// Two libraries in one host program that closed its 0-2, each inside a call
// that opens descriptors out of its hands, at once: each carries its own copy
// of the code that keeps those descriptors above 2, and one library's call
// ending must not give the other's descriptors 0-2. The program pauses the
// calls where the libraries call opendir and getaddrinfo.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <semaphore.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace {

// A call paused inside a library: it says so, waits to go on, and then
// opens a descriptor as the code it stands for would.
struct tPause {
    tPause() {
        ::sem_init(&inside, 0, 0);
        ::sem_init(&go, 0, 0);
    }
    sem_t inside;
    sem_t go;
    bool paused = false;
    int landed = -1;  // the descriptor opened after going on
};

thread_local tPause* t_pause = nullptr;
// A probing thread opens a descriptor at each pause point instead.
thread_local bool t_probing = false;
std::atomic<int> g_probes{0};
std::atomic<int> g_landedLow{0};

// Whether this thread is one of the test's: it pauses or probes.
bool PauseHere() {
    if (t_probing) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ++g_probes;
        if (fd >= 0 && fd <= STDERR_FILENO) ++g_landedLow;
        if (fd >= 0) ::close(fd);
        return true;
    }
    tPause* const pause = t_pause;
    if (pause == nullptr) return false;
    t_pause = nullptr;
    pause->paused = true;
    ::sem_post(&pause->inside);
    while (::sem_wait(&pause->go) != 0) {
    }
    pause->landed = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (pause->landed >= 0) ::close(pause->landed);
    return true;
}

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) DIR* opendir(const char* path) {
    PauseHere();
    static const auto next = Next<DIR* (*)(const char*)>("opendir");
    return next(path);
}

extern "C" __attribute__((visibility("default"))) int getaddrinfo(const char* node, const char* service,
                                                                  const addrinfo* hints, addrinfo** result) {
    // The test's threads ask for a name that is not there.
    if (PauseHere()) return EAI_NONAME;
    static const auto next = Next<int (*)(const char*, const char*, const addrinfo*, addrinfo**)>("getaddrinfo");
    return next(node, service, hints, result);
}

namespace {

enum : int {
    kOk = 0,
    kNoLibrary = 10,
    kNotPaused = 16,       // a call ended without reaching its pause
    kProbeLanded = 17,     // calls in loops: a descriptor landed on 0-2
    kFewProbes = 18,       // calls in loops: they reached their C library calls too rarely
    kNotHeld = 11,         // a paused call found 0-2 free: no guard around it
    kFirstLanded = 12,     // the first call's descriptor landed on 0-2
    kSecondLanded = 13,    // the second's, after the first call's guard ended
    kLeftOpen = 14,        // 0-2 stayed taken after both calls
    kHostNotLowest = 15,   // the host's own next open did not get 0
};

using tCall = void (*)(void*);

struct tLibraryCall {
    const char* name;
    const char* library;
    const char* symbol;
    tCall call;
};

void StatusText(void* function) {
    char text[256];
    reinterpret_cast<void (*)(int32_t, uint32_t, char*)>(function)(-1, sizeof text, text);
}

void RemoteConnect(void* function) {
    uint32_t handle = 0;
    reinterpret_cast<int32_t (*)(const char*, uint32_t*)>(function)("paused.invalid", &handle);
}

bool AnyStandardFree() {
    for (int standard = 0; standard <= STDERR_FILENO; ++standard) {
        if (::fcntl(standard, F_GETFD) == -1) return true;
    }
    return false;
}

bool AnyStandardOpen() {
    for (int standard = 0; standard <= STDERR_FILENO; ++standard) {
        if (::fcntl(standard, F_GETFD) != -1) return true;
    }
    return false;
}

// Makes the call, paused where it reaches its C library call; a call that
// does not reach it says so as well.
void Run(const tLibraryCall& call, void* function, tPause& pause) {
    t_pause = &pause;
    call.call(function);
    if (t_pause != nullptr) {
        t_pause = nullptr;
        ::sem_post(&pause.inside);
    }
}

// Opens the calls' libraries, as a host that loads them at run time.
bool OpenLibraries(const tLibraryCall* const (&calls)[2], void* (&functions)[2], int report) {
    for (int n = 0; n < 2; ++n) {
        const std::string path = std::string(KEL_BINARY_DIR "/lib/") + calls[n]->library;
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        functions[n] = library != nullptr ? ::dlsym(library, calls[n]->symbol) : nullptr;
        if (functions[n] == nullptr) {
            ::dprintf(report, "%s: %s\n", calls[n]->library, ::dlerror());
            return false;
        }
    }
    return true;
}

// Once the calls ended: 0-2 closed as the host left them, its next open
// gets 0.
int StandardDescriptorsAsLeft() {
    if (AnyStandardOpen()) return kLeftOpen;
    return ::open("/dev/null", O_RDONLY) == STDIN_FILENO ? kOk : kHostNotLowest;
}

// In a child of its own: the first call pauses inside its library, the
// second inside the other; the first goes on and ends, then the second.
int Interleave(const tLibraryCall& first, const tLibraryCall& second, int report) {
    void* functions[2] = {};
    if (!OpenLibraries({&first, &second}, functions, report)) return kNoLibrary;
    for (int standard = 0; standard <= STDERR_FILENO; ++standard) ::close(standard);
    tPause pauses[2];
    std::thread firstThread([&] { Run(first, functions[0], pauses[0]); });
    ::sem_wait(&pauses[0].inside);
    const bool firstHeld = !AnyStandardFree();
    std::thread secondThread([&] { Run(second, functions[1], pauses[1]); });
    ::sem_wait(&pauses[1].inside);
    const bool secondHeld = !AnyStandardFree();
    ::sem_post(&pauses[0].go);
    firstThread.join();
    ::sem_post(&pauses[1].go);
    secondThread.join();
    if (!pauses[0].paused || !pauses[1].paused) return kNotPaused;
    if (!firstHeld || !secondHeld) return kNotHeld;
    if (pauses[0].landed <= STDERR_FILENO) return kFirstLanded;
    if (pauses[1].landed <= STDERR_FILENO) return kSecondLanded;
    return StandardDescriptorsAsLeft();
}

// In a child of its own: each call made in a loop of its own thread, at
// once; what the libraries' C library calls open meanwhile.
int BothInLoops(const tLibraryCall& first, const tLibraryCall& second, int report) {
    constexpr int kRounds = 200;
    void* functions[2] = {};
    if (!OpenLibraries({&first, &second}, functions, report)) return kNoLibrary;
    for (int standard = 0; standard <= STDERR_FILENO; ++standard) ::close(standard);
    const auto loop = [](const tLibraryCall& call, void* function) {
        t_probing = true;
        for (int round = 0; round < kRounds; ++round) call.call(function);
    };
    std::thread firstThread(loop, std::cref(first), functions[0]);
    std::thread secondThread(loop, std::cref(second), functions[1]);
    firstThread.join();
    secondThread.join();
    if (g_probes.load() < kRounds) {
        ::dprintf(report, "%d probes\n", g_probes.load());
        return kFewProbes;
    }
    if (g_landedLow.load() != 0) {
        ::dprintf(report, "%d of %d probes landed on 0-2\n", g_landedLow.load(), g_probes.load());
        return kProbeLanded;
    }
    return StandardDescriptorsAsLeft();
}

const tLibraryCall kStatusText{"a status text", "libkelvorn.so.1", "qvStatusToString", StatusText};
const tLibraryCall kRemoteConnect{"a remote connect", "libkelvornc.so.1", "qvcConnect", RemoteConnect};

// Runs `body` in a child of its own; its exit code, and what it reported.
std::pair<int, std::string> InChild(const std::function<int(int)>& body) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return {-1, "no pipe"};
    const int reportEnd = ::fcntl(pipeEnds[1], F_DUPFD_CLOEXEC, 10);
    ::close(pipeEnds[1]);
    const pid_t host = ::fork();
    if (host == 0) ::_exit(body(reportEnd));
    ::close(reportEnd);
    std::string report;
    char buffer[512];
    for (ssize_t got; host > 0 && (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        report.append(buffer, size_t(got));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    if (host < 0 || ::waitpid(host, &status, 0) != host) return {-1, "no child"};
    if (!WIFEXITED(status)) return {-1, "ended by signal " + std::to_string(WTERMSIG(status))};
    return {WEXITSTATUS(status), report};
}

TEST(InterleavedGuards, OneLibrarysCallEndingLeavesTheOthersDescriptorsAboveTheStandardOnes) {
    const struct {
        const tLibraryCall& first;
        const tLibraryCall& second;
    } rows[] = {{kRemoteConnect, kStatusText}, {kStatusText, kRemoteConnect}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.first.name) + ", then " + row.second.name);
        const auto [exitCode, report] = InChild([&](int report) { return Interleave(row.first, row.second, report); });
        EXPECT_EQ(exitCode, kOk) << report;
    }
}

TEST(InterleavedGuards, CallsOfBothLibrariesInLoopsAtOnceGetNoStandardDescriptor) {
    const auto [exitCode, report] =
        InChild([](int report) { return BothInLoops(kStatusText, kRemoteConnect, report); });
    EXPECT_EQ(exitCode, kOk) << report;
}

}  // namespace
