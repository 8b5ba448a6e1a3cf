#include "ipstack/ipc/ProgramOptions.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace nKELVRNIPSTACK_23_8 {

namespace {

// The running image, whatever the working folder and PATH.
constexpr char kOwnImage[] = "/proc/self/exe";
// The descriptor of the starter's wait, in the environment of a program
// started in the background.
constexpr char kBackgroundVariable[] = "KELVRNIPSTACK_BACKGROUND_FD";
constexpr char kServing = 's';

// The write end of the starter's wait; -1 when there is none.
std::atomic<int> g_starterWait{-1};

ssize_t ReadRetrying(int fd, char* byte) {
    ssize_t n;
    do {
        n = ::read(fd, byte, 1);
    } while (n < 0 && errno == EINTR);
    return n;
}

}  // namespace

tProgramOptions ParseProgramOptions(int argc, char** argv) {
    static const option longOptions[] = {
        {"daemon", no_argument, nullptr, 'd'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    bool background = false;
    int option = 0;
    while ((option = ::getopt_long(argc, argv, "+dh", longOptions, nullptr)) != -1) {
        switch (option) {
            case 'd':
                background = true;
                break;
            case 'h':
                return tProgramOptions::help;
            default:
                return tProgramOptions::invalid;
        }
    }
    return background ? tProgramOptions::background : tProgramOptions::run;
}

std::vector<char*> RemainingArguments(int argc, char** argv, bool background) {
    int first = optind;
    if (background && first < argc && first > 1 && std::strcmp(argv[first - 1], "--") == 0 &&
        argv[first][0] == '-' && argv[first][1] != '\0') {
        --first;
    }
    std::vector<char*> arguments{argv[0]};
    for (int i = first; i < argc; ++i) arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    return arguments;
}

// The starter's wait is a socket pair, not a pipe: the program's "serving"
// byte goes out with MSG_NOSIGNAL, so a starter that ended first costs the
// program no SIGPIPE.
int StartInBackground(std::vector<char*>& arguments) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 1;
    const pid_t child = ::fork();
    if (child == 0) {
        // The write end is the one descriptor handed on.
        const int handed = ::fcntl(ends[1], F_DUPFD, 3);
        if (handed == -1 || ::setsid() == -1) ::_exit(1);
        ::setenv(kBackgroundVariable, std::to_string(handed).c_str(), 1);
        ::execv(kOwnImage, arguments.data());
        ::_exit(1);
    }
    ::close(ends[1]);
    char byte = 0;
    const bool serving = child > 0 && ReadRetrying(ends[0], &byte) == 1 && byte == kServing;
    ::close(ends[0]);
    if (child <= 0) return 1;
    if (serving) return 0;
    int status = 0;
    while (::waitpid(child, &status, 0) == -1 && errno == EINTR) {
    }
    return 1;
}

void TakeBackgroundStart() {
    const char* value = std::getenv(kBackgroundVariable);
    if (value == nullptr) return;
    char* end = nullptr;
    const long fd = std::strtol(value, &end, 10);
    ::unsetenv(kBackgroundVariable);
    if (end == value || *end != '\0' || fd < 3 || ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC) == -1) return;
    g_starterWait.store(static_cast<int>(fd));
}

void DetachWhenServing() noexcept {
    const int fd = g_starterWait.exchange(-1);
    if (fd == -1) return;
    if (::chdir("/") != 0) {
        // The folder only matters to what resolves paths, all done by now.
    }
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null != -1) {
        for (int standard = 0; standard <= 2; ++standard) ::dup2(null, standard);
        ::close(null);
    }
    while (::send(fd, &kServing, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
    ::close(fd);
}

void WriteToSelfPipe(int writeEnd, char byte) {
    while (::write(writeEnd, &byte, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace nKELVRNIPSTACK_23_8
