/*
 * Starts a Python process as the client's peer and talks to it through files in a temporary
 * directory. The constructor writes the script, forks, and waits for a "ready" line that carries
 * the port. Afterwards the peer's record file is the only source of what it saw, and signals are
 * the only control over it.
 */
#include "WireOracle.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace keltest {

namespace {

std::string addressWithFirst(unsigned first) {
    const unsigned pid = static_cast<unsigned>(::getpid());
    // Process id 74565 is 0x012345, so with 64 as the first number this gives 127.65.35.69. The
    // top part adds at most 63, which keeps the ranges from 64, 128 and 192 apart.
    return "127." + std::to_string(first + ((pid >> 16) & 0x3F)) + "." + std::to_string((pid >> 8) & 0xFF) + "." +
           std::to_string(pid & 0xFF);
}

}  // namespace

std::string oracleAddress() {
    return addressWithFirst(64);
}

std::string silentAddress() {
    return addressWithFirst(128);
}

std::string serverAddress() {
    return addressWithFirst(192);
}

WireOracle::WireOracle(const nlohmann::json& script, const std::string& address) : address_(address) {
    // Must be written before the fork, since the child gets only the path.
    writeFile(dir_.file("script.json"), script.dump());
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    const std::string program = KEL_SOURCE_DIR "/tests/remote/support/wire_oracle.py";
    const std::string scriptPath = dir_.file("script.json");
    const std::string recordPath = dir_.file("record.jsonl");
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl("/usr/bin/python3", "python3", program.c_str(), address_.c_str(), scriptPath.c_str(),
                recordPath.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    pollfd entry{out[0], POLLIN, 0};
    // A read may bring only part of the line, so pieces are collected until the newline, the end
    // of the output, or ten seconds of silence.
    while (line.find('\n') == std::string::npos && ::poll(&entry, 1, 10000) > 0) {
        char buffer[64];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    if (line.rfind("ready ", 0) != 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        throw std::runtime_error("wire oracle did not start on " + address_ + ": " + line);
    }
    rpcPort_ = static_cast<uint16_t>(std::stoul(line.substr(6)));
}

WireOracle::~WireOracle() {
    // A stopped process doesn't act on SIGTERM until it is continued. Without the SIGCONT, waitpid
    // would hang after stopServing().
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::kill(pid_, SIGCONT);
        ::waitpid(pid_, nullptr, 0);
    }
}

void WireOracle::stopServing() {
    ::kill(pid_, SIGSTOP);
    // Stopped once waitpid reports it.
    int status = 0;
    ::waitpid(pid_, &status, WUNTRACED);
}

void WireOracle::continueServing() {
    ::kill(pid_, SIGCONT);
}

// Reads the record file again from the start on each call, one JSON object per line, so a later
// call also sees newer events. A file that can't be opened gives an empty list.
std::vector<nlohmann::json> WireOracle::events(const std::string& kind) const {
    std::vector<nlohmann::json> found;
    std::ifstream in(dir_.file("record.jsonl"));
    std::string line;
    while (std::getline(in, line)) {
        nlohmann::json entry = nlohmann::json::parse(line);
        if (entry["event"] == kind) found.push_back(std::move(entry));
    }
    return found;
}

std::vector<uint8_t> fromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    // Takes digits in pairs and ignores a last odd one: "abc" gives the single byte 0xab.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// High half first, in lower case: 0x1F becomes "1f". Tests compare these texts as strings, so the
// case of the digits matters.
std::string toHex(const void* data, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<const uint8_t*>(data)[i];
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0xF]);
    }
    return hex;
}

}  // namespace keltest
