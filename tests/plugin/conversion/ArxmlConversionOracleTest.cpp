// The release 3 corpus file, patched to be convertible, in a mode-12
// session: payloads cantools encodes from the original, multiplexer pages
// included, decode to cantools' values. Signals are named after their
// system signal, the multiplexer "selector"; the alternatives' own selector
// mappings ("MultiplexedSelector", once per page) are not listed, their
// name being taken twice in the frame. The file's PDU LENGTHs (3 and 10)
// are not bit counts, so the reader refuses them and a PDU without length
// has no room for signals: the copy gives each its frame's length in bits.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "ConversionTestSupport.h"
#include "support/SharedData.h"
#include "support/TestSupport.h"

namespace conversiontest {
namespace {

using nlohmann::json;

std::string RunArxmlOracle(const std::string& script, const std::string& arguments) {
    int status = 0;
    const std::string out = keltest::runCommand("PYTHONPATH='" + std::string(KEL_SHARED_DIR) +
                                                    "/oracles/python' /usr/bin/python3 " KEL_SOURCE_DIR
                                                    "/tests/database/autosar/oracle/" +
                                                    script + " " + arguments + " 2>&1",
                                                &status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

TEST(ArxmlConversionOracle, PatchedSystem323DecodesCantoolsPayloads) {
    KEL_REQUIRE_SHARED_DATA();
    keltest::TempDir dir;
    const std::string original = keltest::sharedCorpusDir() + "/arxml/system-3.2.3.arxml";
    const std::string database = dir.file("system.arxml");
    RunArxmlOracle("patch_ar3.py", "'" + original + "' '" + database + "' --pdu-lengths");
    const json plan = json::parse(RunArxmlOracle("cantools_encode.py", "'" + original + "'"), nullptr, false);
    ASSERT_TRUE(plan.is_object());
    ASSERT_EQ(plan["frames"].size(), 3u);  // two pages of "Multiplexed", "Status"

    // Every signal once, in the order first met.
    std::vector<std::string> names;
    for (const json& frame : plan["frames"])
        for (const auto& [signal, value] : frame["values"].items()) {
            const std::string name = frame["name"].get<std::string>() + "." + signal;
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ",") + name;
    cConversionSessionRef session(database, list);
    ASSERT_GE(session.Status(), 0) << std::hex << session.Status();
    const auto n = static_cast<uint32_t>(names.size());

    uint64_t stamp = 1000;
    for (const json& p : plan["frames"]) {
        const std::string frameName = p["name"];
        SCOPED_TRACE(frameName + " page of selector " + (p["values"].contains("selector") ? p["values"]["selector"].dump() : "-"));
        tFrame f;
        f.timestamp = ++stamp;
        f.identifier = p["id"].get<uint32_t>() | (p["extended"].get<bool>() ? 0x20000000u : 0u);
        f.payload = p["payload"].get<std::vector<uint8_t>>();
        const std::vector<uint8_t> buffer = PackFrames({f});
        std::vector<double> values(n, -12345.0);
        std::vector<uint64_t> stamps(n, 0);
        ASSERT_EQ(qvConvertFramesToSignalsSinglePoint(session.Ref(), buffer.data(), static_cast<uint32_t>(buffer.size()),
                                                      values.data(), 8 * n, stamps.data(), 8 * n),
                  0);
        for (const auto& [signal, expected] : p["values"].items()) {
            const std::size_t at = std::find(names.begin(), names.end(), frameName + "." + signal) - names.begin();
            EXPECT_DOUBLE_EQ(values[at], expected.get<double>()) << signal;
            EXPECT_EQ(stamps[at], stamp) << signal;
        }
    }
}

}  // namespace
}  // namespace conversiontest
