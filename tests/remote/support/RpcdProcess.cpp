/*
 * Forks and runs the server program with its standard output on a pipe, and takes the line it
 * prints as the sign that it is listening. The port in that line becomes rpcPort_. From then on
 * pid_ alone tells whether there is a child to stop.
 */
#include "RpcdProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "WireOracle.h"

namespace keltest {

namespace {

// A sanitized server on a loaded machine may take a while to start.
constexpr int kStartWaitMs = 60000;

// The first line the server prints, or "" when none comes in time.
std::string ReadLine(int fd) {
    std::string line;
    char c = 0;
    while (line.size() < 512) {
        // The time limit applies to each byte, not to the line. A timeout or end of file returns
        // what has arrived so far.
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, kStartWaitMs) <= 0) break;
        if (::read(fd, &c, 1) != 1 || c == '\n') break;
        line += c;
    }
    return line;
}

}  // namespace

RpcdProcess::RpcdProcess(const std::vector<std::string>& switches) : RpcdProcess(switches, serverAddress()) {}

RpcdProcess::RpcdProcess(const std::vector<std::string>& switches, const std::string& address,
                         const std::function<void()>& inChild)
    : address_(address) {
    const std::string program = std::string(KEL_BINARY_DIR) + "/bin/kelsim-rpcd";
    std::vector<std::string> args = {program, address_};
    args.insert(args.end(), switches.begin(), switches.end());
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        // Runs after standard output has moved to the pipe, so anything it prints there would be
        // read as the server's line.
        if (inChild) inChild();
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    const std::string line = ReadLine(out[0]);
    ::close(out[0]);
    const size_t at = line.rfind("RPC port ");
    if (pid_ < 0 || at == std::string::npos) {
        // A constructor that throws gets no destructor call, so the child is ended here.
        stop();
        throw std::runtime_error("kelsim-rpcd did not start on " + address_ + ": \"" + line + "\"");
    }
    // "RPC port " is 9 characters long; the number after it is the port.
    rpcPort_ = static_cast<uint16_t>(std::stoul(line.substr(at + 9)));
}

RpcdProcess::~RpcdProcess() { stop(); }

void RpcdProcess::stop() {
    // Makes a second call harmless. It also matters for a failed fork, as kill with -1 would
    // signal every process this one may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

}  // namespace keltest
