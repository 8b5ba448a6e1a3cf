#pragma once
// Reading configuration texts in tests: the record of a good text, and the
// code and detail of a rejected one.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "foundation/status/kelerrStatus.h"
#include "ipstack/shared/tIpStackConfigReader.h"

namespace ipconfigtest {

using nKELVRNIPSTACK_LIB_23_8::tIpStackConfig;

// The record read from `text`; a failure fails the test with its detail.
inline tIpStackConfig Read(const std::string& text) {
    tIpStackConfig config;
    try {
        nKELVRNIPSTACK_LIB_23_8::tIpStackConfigReader::Parse(text, config);
    } catch (const kelerr::ExceptionBase& error) {
        ADD_FAILURE() << "rejected with " << error.GetCode() << ": " << error.what() << "\n" << text;
    }
    return config;
}

struct tRejection {
    int32_t code = 0;
    nlohmann::json detail;
};

// The report of a rejected text; code 0 when the text was accepted.
inline tRejection Reject(const std::string& text) {
    tIpStackConfig config;
    try {
        nKELVRNIPSTACK_LIB_23_8::tIpStackConfigReader::Parse(text, config);
    } catch (const kelerr::ExceptionBase& error) {
        return {error.GetCode(), nlohmann::json::parse(error.what())};
    }
    return {};
}

// The report items in short: "usage=value" for a text, "usage=value:type"
// for a number, joined by " | ".
inline std::string ItemsOf(const nlohmann::json& detail) {
    std::string out;
    if (!detail.contains("translator_info")) return out;
    for (const nlohmann::json& item : detail["translator_info"]["ordered_data"]) {
        if (!out.empty()) out += " | ";
        out += item["usage"].get<std::string>() + "=";
        const std::string type = item["value_type"].get<std::string>();
        if (type == "string") {
            out += item["value"].get<std::string>();
        } else {
            out += item["value"].dump() + ":" + type;
        }
    }
    return out;
}

// A document with one interface ENET1 whose only MAC is `mac`.
inline std::string WithMac(const std::string& mac) {
    return R"({"vornInterfaces":[{"name":"ENET1","MACs":[)" + mac + "]}]}";
}
// A document whose only VLAN is `vlan`.
inline std::string WithVlan(const std::string& vlan) { return WithMac(R"({"VLANs":[)" + vlan + "]}"); }
// A document with no interfaces and the proxy server `proxy`.
inline std::string WithProxy(const std::string& proxy) {
    return R"({"vornInterfaces":[],"proxyServers":[)" + proxy + "]}";
}

}  // namespace ipconfigtest
