#pragma once
// Runs the stand-in remote server (build/bin/kelsim-rpcd) on this process's
// server address, under the current environment (KELVORN_SYSROOT
// included), and stops it at the end of the scope.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace keltest {

class RpcdProcess {
public:
    // Starts the server with the given switches and waits until it listens;
    // throws std::runtime_error when it does not start.
    explicit RpcdProcess(const std::vector<std::string>& switches = {});
    // The same on another loopback address; `inChild` runs in the server's
    // process before it starts (ids, limits).
    RpcdProcess(const std::vector<std::string>& switches, const std::string& address,
                const std::function<void()>& inChild = {});
    ~RpcdProcess();
    RpcdProcess(const RpcdProcess&) = delete;
    RpcdProcess& operator=(const RpcdProcess&) = delete;

    const std::string& address() const { return address_; }
    uint16_t rpcPort() const { return rpcPort_; }
    pid_t pid() const { return pid_; }
    // Stops the server now (SIGTERM) and waits for it.
    void stop();

private:
    std::string address_;
    pid_t pid_ = -1;
    uint16_t rpcPort_ = 0;
};

}  // namespace keltest
