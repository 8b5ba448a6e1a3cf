#pragma once
// Fault switches of the simulated stack process, read from a JSON file
// before it listens.
#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace kelsim::stackp {

struct tSimSettings {
    int listenDelayMs = 0;                 // pause before listening
    std::optional<int> exitBeforeListen;   // exit code, nothing served
    // With exitBeforeListen: the status file written before the exit.
    std::optional<int32_t> exitBeforeListenCode;
    std::string exitBeforeListenJson = "{}";
    std::optional<int> signalBeforeListen;  // ends by this signal, nothing served
    // Exit after the first AttachClient has been answered, leaving a status
    // file with this code and JSON detail; later ones are answered
    // "shutting down".
    std::optional<int32_t> exitAfterFirstAttachCode;
    std::string exitAfterFirstAttachJson = "{}";
    // With exitAfterFirstAttachCode: run on until killed instead of exiting,
    // as a process that ends slowly.
    bool exitAfterFirstAttachLingers = false;
    // With exitAfterFirstAttachCode: the first AttachClient gets no answer;
    // the connection ends as the process does.
    bool exitAfterFirstAttachUnanswered = false;
    std::optional<int32_t> attachError;    // AttachClient answers IpcException
    std::optional<int64_t> serverPid;      // answered instead of our own pid
    std::set<std::string> emptyReplies;    // methods answered with an empty result
    bool stayAfterLastClient = false;      // close the socket but keep running
    std::string logPath;                   // log of served calls, "" for none
};

// Reads `path`; an unreadable or malformed file throws std::runtime_error.
tSimSettings ReadSimSettings(const std::string& path);

// Where a stack of this IPC name looks for its settings when the command
// line names none: the status file's folder and name, ".kelsim.json".
std::string DefaultSettingsPath(const std::string& ipcName);

}  // namespace kelsim::stackp
