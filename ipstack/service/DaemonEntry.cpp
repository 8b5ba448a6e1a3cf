/*
 * Takes the daemon from command line to exit status. RunDaemon answers help and bad options
 * itself, hands a background start to StartInBackground, and otherwise opens a self-pipe, installs
 * signal handlers and calls ServeWithSignalThread. There the calling thread serves in RunService
 * while a second thread gets the pipe's read end and StopService as its callback. Both threads use
 * g_service and g_stopEvent, so the order is fixed: InitService, thread start, RunService, join,
 * CleanupService.
 */
#include "ipstack/service/DaemonEntry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ipstack/ipc/IpcServerSignals.h"
#include "ipstack/ipc/ProgramOptions.h"
#include "ipstack/ipc/ServerProcessLimits.h"
#include "ipstack/service/ThrowDaemonStatus.h"
#include "ipstack/service/tIpcServerIpStackMgr.h"
#include "ipstack/shared/IpStackLocation.h"

namespace nKELVRNIPSTACKS_23_8 {

namespace {

// Signals, self-pipe and command line as the stack process has them.
namespace signals = nKELVRNIPSTACK_23_8;

constexpr char kUsage[] =
    "Usage: kelvrnipstackd [OPTIONS]\n"
    "  -d, --daemon   use daemon(3) to run in the background\n"
    "  -h, --help     display this help and exit\n";

// Has no lock of its own: it is set before the signal thread starts and reset after that thread is
// joined, so both threads may dereference it in between.
std::unique_ptr<tIpcServerIpStackMgr> g_service;

// Set once, never cleared.
struct tStopEvent {
    std::mutex mutex;
    std::condition_variable changed;
    bool set = false;
} g_stopEvent;

// For a catch block: "Error: " and the status JSON of the exception being
// handled on standard error; returns its code.
int ReportCurrentException(const kelerr::SourceLocation& location) {
    kelerr::Status status;
    try {
        throw;
    } catch (const kelerr::ExceptionBase& e) {
        status.Merge(e.GetStatus());
    } catch (const std::exception& e) {
        if (status.SetCodeWithLocation(kelvrnipstackErrInternal, location)) {
            status.AppendString("std_exception_what", e.what());
        }
    }
    // Only negative codes are failures, which is also how ServeWithSignalThread tests
    // InitService's result.
    if (status.GetCode() < 0) std::cerr << "Error: " << status.GetJson() << std::endl;
    return status.GetCode();
}

// Steps 6 to 9 of the life cycle; the exit status.
int ServeWithSignalThread(int readEnd, int writeEnd) {
    if (InitService() < 0) return 1;
    std::thread signalThread;
    try {
        signalThread = std::thread([readEnd] { signals::SignalThreadMain(readEnd, [] { StopService(); }); });
    } catch (const std::exception&) {
        CleanupService();
        return 1;
    }
    const bool served = RunService();
    signals::WriteToSelfPipe(writeEnd, 'e');
    // The join must precede CleanupService, since the signal thread may still be inside
    // StopService using g_service. The byte written above also reaches that thread when serving
    // failed without a signal.
    signalThread.join();
    CleanupService();
    return served ? 0 : 1;
}

}  // namespace

int InitService() {
    try {
        g_service = std::make_unique<tIpcServerIpStackMgr>();
        g_service->SetOnListening([] { signals::DetachWhenServing(); });
        return 0;
    } catch (...) {
        return ReportCurrentException(KELVRNIPSTACKD_LOCATION(kelvrnipstackErrInternal));
    }
}

bool RunService() {
    try {
        g_service->Serve();
        // Serving that ends unasked would leave the daemon deaf for good.
        if (!g_service->IsStopRequested()) {
            ThrowDaemonStatus(kelvrnipstackErrInternal, KELVRNIPSTACKD_LOCATION(kelvrnipstackErrInternal));
        }
    } catch (...) {
        ReportCurrentException(KELVRNIPSTACKD_LOCATION(kelvrnipstackErrInternal));
        return false;
    }
    // Serve may return while StopService is still at work on the other thread, so success is
    // reported only once the event is set. The predicate also covers an event set before this wait
    // began.
    std::unique_lock<std::mutex> lock(g_stopEvent.mutex);
    g_stopEvent.changed.wait(lock, [] { return g_stopEvent.set; });
    return true;
}

void StopService() {
    try {
        g_service->Stop();
    } catch (...) {
        ReportCurrentException(KELVRNIPSTACKD_LOCATION(kelvrnipstackErrInternal));
    }
    // Reached even when Stop threw; otherwise RunService could wait for the event forever.
    std::lock_guard<std::mutex> lock(g_stopEvent.mutex);
    g_stopEvent.set = true;
    g_stopEvent.changed.notify_all();
}

void CleanupService() { g_service.reset(); }

int RunDaemon(int argc, char** argv) {
    signals::TakeBackgroundStart();
    const signals::tProgramOptions options = signals::ParseProgramOptions(argc, argv);
    if (options == signals::tProgramOptions::help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options == signals::tProgramOptions::invalid) {
        std::fprintf(stderr, "Try `%s --help' for more information.\n", argv[0]);
        return 1;
    }
    const bool background = options == signals::tProgramOptions::background;
    std::vector<char*> arguments = signals::RemainingArguments(argc, argv, background);
    // Returns before this process has a pipe, handlers or a service object of its own.
    if (background) return signals::StartInBackground(arguments);

    signals::SetServerProcessLimits();
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return 1;
    signals::SetSignalPipeWriteEnd(pipeEnds[1]);
    int exitStatus = 1;
    signals::BlockStopSignals();
    if (signals::SetSignalHandlers(signals::SignalHandler) == 0) {
        exitStatus = ServeWithSignalThread(pipeEnds[0], pipeEnds[1]);
        signals::SetSignalHandlers(nullptr);
    }
    signals::UnblockStopSignals();
    // Comes after cleanup and unblocking: a signal raised while blocked would stay pending, and
    // the function would return exitStatus instead.
    if (const int caught = signals::GetCaughtSignal()) std::raise(caught);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    return exitStatus;
}

}  // namespace nKELVRNIPSTACKS_23_8
