#include "ipstack/process/ProcessEntry.h"

#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "ipstack/ipc/IpcServerSignals.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

constexpr char kOwnOptions[] = "+dh";
constexpr char kUsage[] =
    "Usage: kelvrnipstackp [OPTIONS][--][ARGUMENTS]\n"
    "  -d, --daemon   use daemon(3) to run in the background\n"
    "  -h, --help     display this help and exit\n";
// The running image, whatever the working folder and PATH.
constexpr char kOwnImage[] = "/proc/self/exe";

enum class tOwnOptions { run, background, help, invalid };

tOwnOptions ParseOwnOptions(int argc, char** argv) {
    static const option longOptions[] = {
        {"daemon", no_argument, nullptr, 'd'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    bool background = false;
    int option = 0;
    while ((option = ::getopt_long(argc, argv, kOwnOptions, longOptions, nullptr)) != -1) {
        switch (option) {
            case 'd':
                background = true;
                break;
            case 'h':
                return tOwnOptions::help;
            default:
                return tOwnOptions::invalid;
        }
    }
    return background ? tOwnOptions::background : tOwnOptions::run;
}

// argv[0] and the arguments from the parser's index on, null-terminated. In
// background mode the "--" that ended the options stays in front of a
// remaining option, so the new image stops its own parsing there too.
std::vector<char*> StackArguments(int argc, char** argv, bool background) {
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

void WriteToPipe(int writeEnd, char byte) {
    while (::write(writeEnd, &byte, 1) < 0 && errno == EINTR) {
    }
}

// adpInit to adpCleanup; the exit status.
int RunLifeCycle(int argc, char** argv, int readEnd, int writeEnd) {
    if (adpInit(argc, argv) < 0) return 1;
    std::thread signalThread;
    try {
        signalThread = std::thread([readEnd] { SignalThreadMain(readEnd, [] { adpStop(); }); });
    } catch (const std::exception&) {
        adpCleanup();
        return 1;
    }
    const int32_t served = adpMain();
    WriteToPipe(writeEnd, 'e');
    signalThread.join();
    adpCleanup();
    return served < 0 ? 1 : 0;
}

}  // namespace

int RunStackProcess(int argc, char** argv, tStackProcessParts parts) {
    const tOwnOptions own = ParseOwnOptions(argc, argv);
    if (own == tOwnOptions::help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (own == tOwnOptions::invalid) {
        std::fprintf(stderr, "Try `%s --help' for more information.\n", argv[0]);
        return 1;
    }
    const bool background = own == tOwnOptions::background;
    std::vector<char*> arguments = StackArguments(argc, argv, background);
    if (background) {
        if (::daemon(0, 0) != 0) return 1;
        ::execv(kOwnImage, arguments.data());
        return 1;
    }

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return 1;
    SetSignalPipeWriteEnd(pipeEnds[1]);
    int exitStatus = 1;
    if (SetSignalHandlers(SignalHandler) == 0) {
        SetStackProcessParts(std::move(parts));
        exitStatus = RunLifeCycle(static_cast<int>(arguments.size()) - 1, arguments.data(), pipeEnds[0], pipeEnds[1]);
        SetSignalHandlers(nullptr);
        if (const int caught = GetCaughtSignal()) std::raise(caught);
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    return exitStatus;
}

}  // namespace nKELVRNIPSTACK_23_8
