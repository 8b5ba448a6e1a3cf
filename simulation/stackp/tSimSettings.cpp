/*
 * Loads the simulation's settings from a JSON file and works out where that file lies by default.
 * The two functions are independent: ReadSimSettings does not fall back on DefaultSettingsPath, so
 * a caller who wants the default passes it in. Missing optional keys keep their defaults, while an
 * unreadable file, malformed JSON or a value that does not convert ends in an exception, so a
 * caller gets whole settings or none.
 */
#include "simulation/stackp/tSimSettings.h"

#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "ipstack/shared/utilities.h"

namespace kelsim::stackp {

tSimSettings ReadSimSettings(const std::string& path) {
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot read settings " + path);
    const nlohmann::json json = nlohmann::json::parse(file);
    if (!json.is_object()) throw std::runtime_error("settings are not a JSON object: " + path);
    tSimSettings settings;
    settings.listenDelayMs = json.value("listenDelayMs", 0);
    if (json.contains("exitBeforeListen")) settings.exitBeforeListen = json.at("exitBeforeListen").get<int>();
    if (json.contains("signalBeforeListen")) settings.signalBeforeListen = json.at("signalBeforeListen").get<int>();
    if (json.contains("exitBeforeListenStatus")) {
        // Once the object is present its code is required, as in exitAfterFirstAttach below: at
        // throws without it, whereas a missing json text becomes an empty JSON object.
        const nlohmann::json& status = json.at("exitBeforeListenStatus");
        settings.exitBeforeListenCode = status.at("code").get<int32_t>();
        settings.exitBeforeListenJson = status.value("json", std::string("{}"));
    }
    if (json.contains("exitAfterFirstAttach")) {
        const nlohmann::json& exit = json.at("exitAfterFirstAttach");
        settings.exitAfterFirstAttachCode = exit.at("code").get<int32_t>();
        settings.exitAfterFirstAttachJson = exit.value("json", std::string("{}"));
        settings.exitAfterFirstAttachLingers = exit.value("lingers", false);
        settings.exitAfterFirstAttachUnanswered = exit.value("unanswered", false);
    }
    if (json.contains("attachError")) settings.attachError = json.at("attachError").get<int32_t>();
    if (json.contains("serverPid")) settings.serverPid = json.at("serverPid").get<int64_t>();
    if (json.contains("emptyReplies"))
        settings.emptyReplies = json.at("emptyReplies").get<std::set<std::string>>();
    settings.stayAfterLastClient = json.value("stayAfterLastClient", false);
    settings.logPath = json.value("log", std::string());
    return settings;
}

std::string DefaultSettingsPath(const std::string& ipcName) {
    std::string path = nKELVRNIPSTACK_LIB_23_8::GetStatusFilePath(ipcName);
    const std::string suffix = ".json";
    if (path.size() >= suffix.size()) path.resize(path.size() - suffix.size());
    return path + ".kelsim.json";
}

}  // namespace kelsim::stackp
