/*
 * Converts the independent reader's JSON text into FrameView and SignalView values, one frame per
 * array element with its signals nested inside, so that compareFrames can set them against the
 * model's own frames.
 */
#include "CanmatrixView.h"

#include <nlohmann/json.hpp>

namespace dbctest {

std::vector<FrameView> oracleFrames(const std::string& jsonText) {
    using nlohmann::json;
    const json doc = json::parse(jsonText);
    std::vector<FrameView> frames;
    for (const json& jf : doc) {
        FrameView f{jf["name"], jf["id"], jf["extended"], jf["size"], {}};
        for (const json& js : jf["signals"]) {
            SignalView v;
            v.name = js["name"];
            v.start = js["start"];
            v.length = js["length"];
            v.little = js["little"];
            v.isSigned = js["signed"];
            v.isFloat = js["float"];
            v.factor = js["factor"];
            v.offset = js["offset"];
            v.minimum = js["min"];
            v.maximum = js["max"];
            v.unit = js["unit"];
            // The JSON mux field has three forms: null gives -1, a string gives -2 whatever its
            // text, and a number such as 3 is kept as 3.
            if (js["mux"].is_null()) v.mux = -1;
            else if (js["mux"].is_string()) v.mux = -2;
            else v.mux = js["mux"];
            f.signals.push_back(v);
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

}  // namespace dbctest
