/*
 * Moves the reaction to SIGINT and SIGTERM out of the signal handler: SignalHandler notes the
 * signal and writes one byte to a pipe, and SignalThreadMain, waiting on the other end, calls the
 * stop function on its own thread. The write end must be set before SignalHandler can run, since
 * until then the byte goes to descriptor -1 and is lost. BlockStopSignals has to come before
 * SignalThreadMain starts, which unblocks just the signals recorded there.
 */
#include "ipstack/ipc/IpcServerSignals.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace nKELVRNIPSTACK_23_8 {

namespace {

std::atomic<int> g_caughtSignal{0};
std::atomic<int> g_writeEnd{-1};

static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");

// The stop signals BlockStopSignals blocked (those not blocked before). Set
// before the signal thread starts, read after.
sigset_t g_blockedStopSignals;

bool Install(int signalNumber, tSignalHandler handler) {
    struct sigaction action{};
    action.sa_handler = handler != nullptr ? handler : SIG_DFL;
    sigemptyset(&action.sa_mask);
    // Without SA_RESTART a blocking read that is interrupted can return EINTR, which is why the
    // signal thread repeats its read.
    action.sa_flags = 0;
    return ::sigaction(signalNumber, &action, nullptr) == 0;
}

}  // namespace

void BlockStopSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &stop, &before);
    sigemptyset(&g_blockedStopSignals);
    for (const int signalNumber : {SIGINT, SIGTERM})
        if (sigismember(&before, signalNumber) == 0) sigaddset(&g_blockedStopSignals, signalNumber);
}

void UnblockStopSignals() { ::pthread_sigmask(SIG_UNBLOCK, &g_blockedStopSignals, nullptr); }

int SetSignalHandlers(tSignalHandler handler) {
    if (!Install(SIGINT, handler)) return 1;
    if (!Install(SIGTERM, handler)) return 1;
    return 0;
}

void SetSignalPipeWriteEnd(int descriptor) { g_writeEnd = descriptor; }

int GetCaughtSignal() { return g_caughtSignal; }

void ResetCaughtSignal() { g_caughtSignal = 0; }

void SignalHandler(int signalNumber) {
    // The interrupted code may not have looked at its own errno yet, so the write's value must not
    // replace it.
    const int savedErrno = errno;
    g_caughtSignal = signalNumber;
    const char byte = 's';
    while (::write(g_writeEnd, &byte, 1) < 0 && errno == EINTR) {
    }
    errno = savedErrno;
}

void SignalThreadMain(int readEnd, const std::function<void()>& stopProcess) {
    UnblockStopSignals();
    char byte = 0;
    ssize_t count = 0;
    do {
        count = ::read(readEnd, &byte, 1);
    } while (count < 0 && errno == EINTR);
    if (count == 1 && byte == 's' && stopProcess) stopProcess();
}

}  // namespace nKELVRNIPSTACK_23_8
