#include "ipstack/ipc/ProgramOptions.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nKELVRNIPSTACK_23_8 {

namespace {

// The running image, whatever the working folder and PATH.
constexpr char kOwnImage[] = "/proc/self/exe";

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

void RestartInBackground(std::vector<char*>& arguments) {
    if (::daemon(0, 0) != 0) return;
    ::execv(kOwnImage, arguments.data());
}

void WriteToSelfPipe(int writeEnd, char byte) {
    while (::write(writeEnd, &byte, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace nKELVRNIPSTACK_23_8
