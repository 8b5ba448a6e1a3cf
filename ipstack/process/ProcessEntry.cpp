/*
 * Parses the process's own options, then prints the help, reports a usage error, hands over to a
 * background start, or runs the stack in the foreground. The foreground run takes adpInit, adpMain
 * and adpCleanup in that order on the calling thread, while a second thread waits on a pipe and
 * calls adpStop for a stop signal. The pipe and the parts are set up before adpInit.
 */
#include "ipstack/process/ProcessEntry.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

#include "ipstack/ipc/IpcServerSignals.h"
#include "ipstack/ipc/ProgramOptions.h"
#include "ipstack/ipc/ServerProcessLimits.h"
#include "ipstack/shared/ProcessEnd.h"
#include "ipstack/shared/ProcessFailure.h"
#include "ipstack/shared/StartupStderr.h"
#include "ipstack/xlator/ErrorText.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

constexpr char kUsage[] =
    "Usage: kelvrnipstackp [OPTIONS][--][ARGUMENTS]\n"
    "  -d, --daemon   use daemon(3) to run in the background\n"
    "  -h, --help     display this help and exit\n";

// adpInit to adpCleanup; the exit status.
int RunLifeCycle(int argc, char** argv, int readEnd, int writeEnd) {
    if (adpInit(argc, argv) < 0) return 1;
    std::thread signalThread;
    try {
        signalThread = std::thread([readEnd] {
            SignalThreadMain(readEnd, [] {
                nKELVRNIPSTACK_LIB_23_8::SetEndedBySignal();
                adpStop();
            });
        });
    } catch (const std::exception&) {
        // adpInit has already built the server, so this path must destroy it as well.
        adpCleanup();
        return 1;
    }
    const int32_t served = adpMain();
    // Wakes the signal thread when serving ended without a signal; otherwise the join below would
    // wait forever.
    WriteToSelfPipe(writeEnd, 'e');
    signalThread.join();
    adpCleanup();
    return served < 0 ? 1 : 0;
}

}  // namespace

int RunStackProcess(int argc, char** argv, tStackProcessParts parts) {
    nKELVRNIPSTACK_LIB_23_8::RestoreStartupStderr();
    nKELVRNIPSTACK_LIB_23_8::SetErrorSentence([](const kelerr::Status& status) {
        return nKELVRNIPSTACK_LIB_23_8::GetStatusErrorText(status, false, 0, false);
    });
    TakeBackgroundStart();
    const tProgramOptions own = ParseProgramOptions(argc, argv);
    if (own == tProgramOptions::help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (own == tProgramOptions::invalid) {
        std::fprintf(stderr, "Try `%s --help' for more information.\n", argv[0]);
        return 1;
    }
    const bool background = own == tProgramOptions::background;
    std::vector<char*> arguments = RemainingArguments(argc, argv, background);
    if (background) return StartInBackground(arguments);

    SetServerProcessLimits();
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return 1;
    SetSignalPipeWriteEnd(pipeEnds[1]);
    int exitStatus = 1;
    BlockStopSignals();
    if (SetSignalHandlers(SignalHandler) == 0) {
        SetStackProcessParts(std::move(parts));
        // The count leaves out the vector's last element: three elements give an argc of 2.
        exitStatus = RunLifeCycle(static_cast<int>(arguments.size()) - 1, arguments.data(), pipeEnds[0], pipeEnds[1]);
        SetSignalHandlers(nullptr);
    }
    UnblockStopSignals();
    // Raised only after the handlers were reset and the signals unblocked, so that the process
    // ends by the signal itself and its parent sees that instead of an exit status.
    if (const int caught = GetCaughtSignal()) std::raise(caught);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    return exitStatus;
}

}  // namespace nKELVRNIPSTACK_23_8
