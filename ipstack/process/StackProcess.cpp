#include "ipstack/process/StackProcess.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>

#include <boost/interprocess/exceptions.hpp>

#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/ipc/ProgramOptions.h"
#include "ipstack/process/StackOptions.h"
#include "ipstack/shared/IpStackConstants.h"
#include "ipstack/shared/IpStackLocation.h"
#include "ipstack/shared/InternalError.h"
#include "ipstack/shared/ProcessFailure.h"
#include "ipstack/shared/StackName.h"
#include "ipstack/shared/UniqueName.h"
#include "ipstack/shared/utilities.h"

namespace nKELVRNIPSTACK_23_8 {

namespace {

using nKELVRNIPSTACK_LIB_23_8::kIpcNamePrefix;

constexpr auto kFirstClientWindow = std::chrono::seconds(5);
constexpr auto kWatchPause = std::chrono::milliseconds(10);

// Lives until the process ends: a detached stop thread may still use it
// while the main thread returns.
struct tProcessState {
    std::mutex lock;  // adpStop and adpCleanup over server and stopping
    std::string ipcName;
    std::atomic<tIpcServer*> server{nullptr};
    bool stopping = false;
    bool wait = false;
    // Set once the server listens on the name: from then on the status
    // file of the name is this process's.
    std::atomic<bool> ownsName{false};
    tStackProcessParts parts;
};

tProcessState& State() {
    static tProcessState* state = new tProcessState;
    return *state;
}

// A process that never served its name writes the name's status file only
// while no other process serves it: a failed second start leaves the
// running stack's file alone.
void PrintAndWrite(const kelerr::Status& status) {
    nKELVRNIPSTACK_LIB_23_8::PrintProcessError(status);
    const tProcessState& state = State();
    if (state.ownsName.load() || !nKELVRNIPSTACK_LIB_23_8::IsEndpointServed(state.ipcName))
        nKELVRNIPSTACK_LIB_23_8::WriteStatusFile(state.ipcName, status);
}

// The server listens: the name is this process's. A status file of an
// earlier process of the name would be taken for this one's.
void OwnName() {
    tProcessState& state = State();
    state.ownsName.store(true);
    nKELVRNIPSTACK_LIB_23_8::RemoveStatusFile(state.ipcName);
    DetachWhenServing();
}

void SetStandardException(kelerr::Status& status, const std::exception& e) {
    if (status.SetCodeWithLocation(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal))) {
        status.AppendString("std_exception_what", e.what());
    }
}

// For a catch block of adpMain: the exception being handled, as a status.
void CurrentServeFailure(kelerr::Status& status) {
    try {
        throw;
    } catch (const kelerr::ExceptionBase& e) {
        status.Merge(e.GetStatus());
    } catch (const boost::interprocess::interprocess_exception& e) {
        if (status.SetCodeWithLocation(kelvrnipstackErrIpcBroken, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrIpcBroken))) {
            nKELVRNIPSTACK_LIB_23_8::AppendInternalError(status, static_cast<int>(e.get_error_code()), e.what(),
                                                         "boost::interprocess");
        }
    } catch (const std::exception& e) {
        SetStandardException(status, e);
    }
}

// Ends at `done`, or after the first-client window, stopping the server
// when no client process is attached then.
void FirstClientWatch(const std::atomic<bool>& done) {
    if (State().wait) return;
    const auto deadline = std::chrono::steady_clock::now() + kFirstClientWindow;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kWatchPause);
        if (done.load()) return;
    }
    tIpcServer* server = State().server.load();
    if (server != nullptr && server->GetNumClientProcesses() == 0) server->Stop();
}

// Blocks until a character can be read from standard input, or its end.
void WaitForKeypress() {
    std::cout << "Press enter to continue... " << std::endl;
    std::cin.get();
}

}  // namespace

void SetStackProcessParts(tStackProcessParts parts) { State().parts = std::move(parts); }

std::string GetIpcName() { return State().ipcName; }

int32_t adpInit(int argc, char** argv) {
    tProcessState& state = State();
    kelerr::Status status;
    try {
        tStackOptions options;
        if (!ParseStackOptions(argc, argv, options, std::cerr)) return kelvrnipstackErrInternal;
        if (options.configPath && options.interfaceName) {
            std::cerr << "Config file and interface cannot be used simultaneously" << std::endl;
            return kelvrnipstackErrInternal;
        }
        tIpStackConfig config;
        if (!LoadConfiguration(options, config, std::cerr)) return kelvrnipstackErrInternal;
        if (options.wait) {
            state.wait = true;
            WaitForKeypress();
        }
        // The name as the client library looks for it.
        state.ipcName = options.name.empty()
                            ? nKELVRNIPSTACK_LIB_23_8::MakeUniqueName()
                            : kIpcNamePrefix + nKELVRNIPSTACK_LIB_23_8::LowerCasedStackName(options.name);
        nKELVRNIPSTACK_LIB_23_8::SetProcessIpcName(state.ipcName);
        auto server = std::make_unique<tIpcServer>(state.ipcName, [] { adpStop(); }, state.parts.stackFactory);
        server->SetOnListening(OwnName);
        // Without a handler of its own the server serves its standard "ip" handler.
        if (state.parts.ipStackHandlerFactory) server->SetIpStackHandlerFactory(state.parts.ipStackHandlerFactory);
        {
            std::lock_guard<std::mutex> lock(state.lock);
            state.server = server.release();
        }
        if (!config.vornInterfaces.empty()) state.server.load()->InitializeIpStack(config);
        return 0;
    } catch (const kelerr::ExceptionBase& e) {
        status.Merge(e.GetStatus());
    } catch (const std::exception& e) {
        SetStandardException(status, e);
    }
    if (status.IsFatal()) {
        PrintAndWrite(status);
        adpCleanup();
    }
    return status.GetCode();
}

int32_t adpMain() {
    kelerr::Status status;
    std::atomic<bool> done{false};
    std::future<void> watch;
    try {
        watch = std::async(std::launch::async, [&done] { FirstClientWatch(done); });
        State().server.load()->Serve();
    } catch (...) {
        CurrentServeFailure(status);
    }
    done.store(true);
    if (watch.valid()) {
        try {
            watch.get();
        } catch (...) {
            CurrentServeFailure(status);
        }
    }
    if (status.IsFatal()) PrintAndWrite(status);
    return status.IsFatal() ? status.GetCode() : 0;
}

void adpStop() noexcept {
    tProcessState& state = State();
    kelerr::Status status;
    try {
        std::unique_lock<std::mutex> lock(state.lock);
        if (state.stopping) return;
        state.stopping = true;
        if (tIpcServer* server = state.server.load()) server->Stop();
    } catch (const kelerr::ExceptionBase& e) {
        status.Merge(e.GetStatus());
    } catch (const std::exception& e) {
        SetStandardException(status, e);
    }
    if (status.IsFatal()) PrintAndWrite(status);
}

void adpCleanup() noexcept {
    tProcessState& state = State();
    std::lock_guard<std::mutex> lock(state.lock);
    delete state.server.exchange(nullptr);
}

}  // namespace nKELVRNIPSTACK_23_8
