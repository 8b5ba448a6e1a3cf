/*
 * Runs a TCP echo between the product IP stack and a Linux socket over a TAP device.
 * RunProductIpStack first checks for the example's own system, the two helper programs and root,
 * and skips with 0 if one is absent. It then forks a child that enters a new network namespace,
 * wires the board's port to the TAP, opens a Linux listener and lets the stack connect to it. The
 * child's exit code carries the result back.
 */
#include "examples/ProductIpStack.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kelvrnipstack.h"

namespace kelexample {

namespace {

namespace fs = std::filesystem;

constexpr char kTap[] = "kex0";
// The stack's static address in kConfiguration lies in the same /24, so both ends reach each other
// without a router.
constexpr char kLinuxAddress[] = "192.0.2.1";
constexpr uint16_t kEchoPort = 7000;
const char kConfiguration[] = R"({"vornInterfaces": [{"name": "ENET1", "MACs": [{"VLANs": [{"name": "ENET1",
  "IPv4": {"mode": "static", "DAD": false,
           "staticAddresses": [{"address": "192.0.2.2", "subnetMask": "255.255.255.0"}]}}]}]}]})";

// Runs a program and waits; true when it exited with 0.
bool Run(std::vector<std::string> argv) {
    // `argv` is a copy, so its strings can serve as the writable arguments execv wants; the list
    // must end with a null pointer.
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char*> args;
        for (std::string& argument : argv) args.push_back(argument.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv failed; _exit leaves the stdio buffers copied from the parent
        // unflushed.
        _exit(127);
    }
    int status = 0;
    // `child > 0` comes first: after a failed fork, waitpid(-1) would wait for any child.
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string IpTool() { return access("/usr/sbin/ip", X_OK) == 0 ? "/usr/sbin/ip" : "/sbin/ip"; }

void PrintLastError(const char* call) {
    char text[256];
    std::printf("%s failed: %s\n", call, qvgetlasterrorstr(text, sizeof text));
}

// A Linux TCP echo server for one connection on the TAP's address.
int LinuxListener() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kEchoPort);
    inet_pton(AF_INET, kLinuxAddress, &address.sin_addr);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0) {
        std::perror("Linux listener");
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

void EchoOnce(int listener) {
    // Fails, and so ends the thread, when the listener is shut down before a connection came.
    const int connection = accept(listener, nullptr, nullptr);
    if (connection < 0) return;
    char buffer[64];
    const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
    if (n > 0) send(connection, buffer, static_cast<size_t>(n), 0);
    close(connection);
}

// In the step's own network namespace: the TAP with Linux's address, the
// stack process and the echo.
int EchoThroughTheStack() {
    const std::string kelsim = (fs::read_symlink("/proc/self/exe").parent_path() / "kelsim").string();
    // The order counts: the TAP must exist before it gets an address, and the address before
    // LinuxListener can bind to it.
    if (!Run({IpTool(), "link", "set", "lo", "up"}) ||
        !Run({kelsim, "connect", "example-ae", "0", std::string("tap:") + kTap}) ||
        !Run({IpTool(), "addr", "add", std::string(kLinuxAddress) + "/24", "dev", kTap}) ||
        !Run({IpTool(), "link", "set", kTap, "up"})) {
        std::printf("cannot wire ENET1 to a TAP\n");
        return 1;
    }
    const int listener = LinuxListener();
    if (listener < 0) return 1;
    // The listener is already open, so the stack's connect cannot come too early, even if the
    // thread has not reached accept.
    std::thread echo(EchoOnce, listener);

    int failed = 1;
    qvIpStackRef_t stack = 0;
    if (qvIpStackCreate("example", kConfiguration, &stack) != 0) {
        PrintLastError("qvIpStackCreate");
    } else {
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(kEchoPort);
        inet_pton(AF_INET, kLinuxAddress, &peer.sin_addr);
        qvsockaddr to{};
        std::memcpy(&to, &peer, sizeof peer);
        // The address is usable once ENET1 is ready for traffic.
        const int64_t socket = qvIpStackWaitForInterface(stack, "ENET1", 10000) == 0
                                   ? qvsocket(stack, QV_AF_INET, QV_SOCK_STREAM, QV_IPPROTO_TCP)
                                   : -1;
        char echoed[16] = {};
        if (socket < 0 || qvconnect(socket, &to, sizeof peer) != 0) {
            PrintLastError("connecting to Linux");
        } else if (qvsend(socket, "ping", 4, 0) == 4 && qvrecv(socket, echoed, sizeof echoed - 1, 0) == 4) {
            std::printf("TCP echo through kelvrnipstackp on ENET1 and Linux: %s\n", echoed);
            failed = 0;
        } else {
            PrintLastError("echo");
        }
        if (socket >= 0) qvclose(socket);
        qvIpStackClear(stack);
    }
    // Wakes the thread if it still waits in accept, as after a failed connect; otherwise join
    // would hang. The descriptor is closed only after the thread is done with it.
    shutdown(listener, SHUT_RDWR);
    echo.join();
    close(listener);
    return failed;
}

}  // namespace

int RunProductIpStack(bool ownSystem) {
    std::printf("\nProduct IP stack:\n");
    if (!ownSystem) {
        std::printf("skipped: it runs in the example's own simulated system (its Ethernet board)\n");
        return 0;
    }
    // With the error_code form a failing lookup becomes a skip instead of an exception.
    std::error_code error;
    const fs::path folder = fs::read_symlink("/proc/self/exe", error).parent_path();
    if (error || !fs::is_regular_file(folder / "kelvrnipstackp", error) || !fs::is_regular_file(folder / "kelsim", error)) {
        std::printf("skipped: kelvrnipstackp and kelsim are not next to the program\n");
        return 0;
    }
    if (geteuid() != 0) {
        std::printf("skipped: it needs root for a network namespace of its own and a TAP device\n");
        return 0;
    }
    // A child of its own: the namespace and the TAP go with it.
    std::fflush(stdout);
    // The flush just above keeps buffered text from being printed by both processes.
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNET) != 0) {
            std::printf("skipped: no network namespace here (%s)\n", std::strerror(errno));
            std::fflush(stdout);
            // Exit code 0 makes the parent count this as skipped, not failed.
            _exit(0);
        }
        const int result = EchoThroughTheStack();
        // _exit does not flush stdio, so lines still buffered in the child would be lost.
        std::fflush(stdout);
        _exit(result);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

}  // namespace kelexample
