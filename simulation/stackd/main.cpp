// kelsim-stackd: a stand-in for the service daemon. Serves IpStackMgr on
// the daemon's endpoint (not multiplexed) until SIGINT or SIGTERM.
//   kelsim-stackd [-l LOG] [-e CODE]
// "-l" appends each default-stack and test-stack request to LOG; "-e" fails
// those requests with CODE.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <thrift/TOutput.h>
#include <thrift/server/TThreadedServer.h>

#include "ipstack/idl/IpcEndpoint.h"
#include "ipstack/idl/IpcTransport.h"
#include "simulation/stackd/tSimDaemon.h"

namespace {

namespace ipstack = nKELVRNIPSTACK_LIB_23_8;

int Usage(int code) {
    std::fprintf(code == 0 ? stdout : stderr, "usage: kelsim-stackd [-h] [-l LOG] [-e CODE]\n");
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    apache::thrift::GlobalOutput.setOutputFunction([](const char*) {});
    std::string logPath;
    int32_t failure = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-h") return Usage(0);
        if (argument == "-l" && i + 1 < argc) {
            logPath = argv[++i];
        } else if (argument == "-e" && i + 1 < argc) {
            char* end = nullptr;
            failure = static_cast<int32_t>(std::strtol(argv[++i], &end, 10));
            if (end == argv[i] || *end != '\0') return Usage(2);
        } else {
            return Usage(2);
        }
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    auto daemon = std::make_shared<kelsim::stackd::tSimDaemon>(logPath, failure);
    const auto socket = ipstack::MakeServedIpcServerSocket(ipstack::kIpStackMgrEndpoint);
    std::atomic<bool> listening{false};
    socket->setListenCallback([&listening](int) { listening = true; });
    apache::thrift::server::TThreadedServer server(std::make_shared<thrift::IpStackMgrProcessor>(daemon), socket,
                                                   ipstack::MakeIpcTransportFactory(),
                                                   ipstack::MakeIpcProtocolFactory());
    std::thread serving([&server] {
        try {
            server.serve();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kelsim-stackd: %s\n", e.what());
            std::exit(1);
        }
    });
    int caught = 0;
    sigwait(&signals, &caught);
    // A stop before the socket listens would be lost.
    while (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server.stop();
    serving.join();
    return 0;
}
