// kelsim-stackp: a stand-in for the stack process. Started as the real one
// ("--", "-n", name), it serves "ipccontrol", "ip" and "someip" on
// "\0kelvrnipstack:" + name, runs socket calls on host sockets, and ends
// when the last client leaves an initialised stack or on SIGINT/SIGTERM.
// "-f" names a settings file of fault switches; without it the file next
// to the stack's status file ("<status file>.kelsim.json") is read when
// present.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <thrift/TOutput.h>
#include <thrift/concurrency/ThreadFactory.h>
#include <thrift/server/TThreadedServer.h>

#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/idl/IpcTransport.h"
#include "ipstack/shared/IpStackConstants.h"
#include "ipstack/shared/IpStackLocation.h"
#include "ipstack/shared/StartupStderr.h"
#include "ipstack/shared/utilities.h"
#include "simulation/stackp/tSimHandlers.h"

namespace {

namespace ipstack = nKELVRNIPSTACK_LIB_23_8;
using namespace kelsim::stackp;

int Usage(int code) {
    std::fprintf(code == 0 ? stdout : stderr, "usage: kelsim-stackp [-d] [-h] -- -n NAME [-f SETTINGS]\n");
    return code;
}

class tSimProcessorFactory : public apache::thrift::TProcessorFactory {
public:
    explicit tSimProcessorFactory(tSimState& state) : m_state(state) {}
    std::shared_ptr<apache::thrift::TProcessor> getProcessor(const apache::thrift::TConnectionInfo&) override {
        return MakeConnectionProcessor(m_state);
    }

private:
    tSimState& m_state;
};

// Announces the end on SIGINT or SIGTERM. The signals are blocked in every
// thread (call before starting any other); the destructor releases the
// thread with kRelease when no signal came and joins it, so the state it
// announces to outlives it.
class tSignalThread {
public:
    static constexpr int kRelease = SIGUSR1;

    explicit tSignalThread(tSimState& state) {
        sigemptyset(&m_signals);
        sigaddset(&m_signals, SIGINT);
        sigaddset(&m_signals, SIGTERM);
        sigaddset(&m_signals, kRelease);
        pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
        m_thread = std::thread([this, &state] {
            int caught = 0;
            sigwait(&m_signals, &caught);
            if (caught == kRelease) return;
            m_signalled = true;
            state.Log("signal " + std::to_string(caught));
            state.AnnounceEnd();
        });
    }
    ~tSignalThread() {
        pthread_kill(m_thread.native_handle(), kRelease);
        m_thread.join();
    }
    tSignalThread(const tSignalThread&) = delete;
    tSignalThread& operator=(const tSignalThread&) = delete;

    bool Signalled() const { return m_signalled; }

private:
    sigset_t m_signals;
    std::atomic<bool> m_signalled{false};
    std::thread m_thread;
};

bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    ipstack::RestoreStartupStderr();
    apache::thrift::GlobalOutput.setOutputFunction([](const char*) {});
    std::string name;
    std::string settingsPath;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--" || argument == "-d") continue;
        if (argument == "-h") return Usage(0);
        if ((argument == "-n" || argument == "-f") && i + 1 < argc) {
            (argument == "-n" ? name : settingsPath) = argv[++i];
            continue;
        }
        return Usage(2);
    }
    if (name.empty()) return Usage(2);
    const std::string ipcName = std::string(ipstack::kIpcNamePrefix) + name;
    if (settingsPath.empty() && FileExists(DefaultSettingsPath(ipcName))) settingsPath = DefaultSettingsPath(ipcName);

    tSimSettings settings;
    try {
        if (!settingsPath.empty()) settings = ReadSimSettings(settingsPath);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelsim-stackp: %s\n", e.what());
        return 2;
    }
    if (settings.signalBeforeListen) {
        ::signal(*settings.signalBeforeListen, SIG_DFL);
        ::raise(*settings.signalBeforeListen);
    }
    if (settings.exitBeforeListen) {
        if (settings.exitBeforeListenCode) {
            kelerr::Status status;
            status.SetCode(*settings.exitBeforeListenCode);
            status.SetJson(settings.exitBeforeListenJson.c_str());
            ipstack::WriteStatusFile(ipcName, status);
        }
        return *settings.exitBeforeListen;
    }
    tSimState state(settings, ipcName);

    // Signals end the process through a thread of their own.
    tSignalThread signals(state);
    ::signal(SIGPIPE, SIG_IGN);

    if (settings.listenDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(settings.listenDelayMs));
    state.Log("listen");

    const auto socket = ipstack::MakeServedIpcServerSocket(ipcName);
    std::atomic<bool> listening{false};
    socket->setListenCallback([&listening](int) { listening = true; });
    apache::thrift::server::TThreadedServer server(std::make_shared<tSimProcessorFactory>(state), socket,
                                                   ipstack::MakeIpcTransportFactory(),
                                                   ipstack::MakeIpcProtocolFactory());
    std::atomic<bool> serveFailed{false};
    std::thread serving([&] {
        try {
            server.serve();
        } catch (const std::exception& e) {
            state.Log(std::string("serve failed: ") + e.what());
            serveFailed = true;
            state.AnnounceEnd();
        }
    });
    state.WaitForEnd();
    // A stop before the socket listens would be lost.
    while (!listening && !serveFailed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server.stop();
    serving.join();
    state.Log("stopped");
    // As the stack process: a name another process serves keeps its file.
    if (serveFailed && !ipstack::IsEndpointServed(ipcName)) {
        kelerr::Status status;
        status.SetCodeWithLocation(kelvrnipstackErrInternal, KELVRNIPSTACKP_LOCATION(kelvrnipstackErrInternal));
        ipstack::WriteStatusFile(ipcName, status);
    }
    const bool failed = serveFailed || state.Failed();
    while (settings.stayAfterLastClient && !failed && !signals.Signalled()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    state.RemoveBlocks();
    return failed ? 1 : 0;
}
