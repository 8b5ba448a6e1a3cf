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

// Decodes each payload of a cantools_encode.py plan in the session and
// checks every listed signal ("frame.signal" in `names`, the session's
// order) against cantools' value and the frame's time stamp. Returns the
// number of values checked.
std::size_t CheckPlanDecodes(const cConversionSessionRef& session, const json& plan,
                             const std::vector<std::string>& names) {
    const auto n = static_cast<uint32_t>(names.size());
    uint64_t stamp = 1000;
    std::size_t checked = 0;
    for (const json& p : plan["frames"]) {
        const std::string frameName = p["name"];
        SCOPED_TRACE(frameName + " page of selector " +
                     (p["values"].contains("selector") ? p["values"]["selector"].dump() : "-"));
        tFrame f;
        f.timestamp = ++stamp;
        f.identifier = p["id"].get<uint32_t>() | (p["extended"].get<bool>() ? 0x20000000u : 0u);
        f.payload = p["payload"].get<std::vector<uint8_t>>();
        const std::vector<uint8_t> buffer = PackFrames({f});
        std::vector<double> values(n, -12345.0);
        std::vector<uint64_t> stamps(n, 0);
        EXPECT_EQ(qvConvertFramesToSignalsSinglePoint(session.Ref(), buffer.data(), static_cast<uint32_t>(buffer.size()),
                                                      values.data(), 8 * n, stamps.data(), 8 * n),
                  0);
        for (const auto& [signal, expected] : p["values"].items()) {
            const std::size_t at = std::find(names.begin(), names.end(), frameName + "." + signal) - names.begin();
            if (at == names.size()) continue;
            EXPECT_DOUBLE_EQ(values[at], expected.get<double>()) << signal;
            EXPECT_EQ(stamps[at], stamp) << signal;
            ++checked;
        }
    }
    return checked;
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
    EXPECT_GE(CheckPlanDecodes(session, plan, names), names.size());  // every value of every page
}

// The release 4 corpus file, patched to be convertible (FIBEX-ELEMENTS), in
// a mode-12 session: payloads cantools encodes from the original, CAN FD
// frames and multiplexer pages included, decode to cantools' values.
//
// Two faults of the file are mended in the session's copy (--pdu-lengths):
// - four PDU-TO-FRAME-MAPPINGs have no START-POSITION, so the reader writes
//   no start bit and the session cannot place those PDUs; the copy gives
//   them 0, the position cantools assumes;
// - the multiplexed PDU declares LENGTH 10 (bytes) in MultiplexedMessage, a
//   frame of 2 bytes (0xBFF63148 in the session); a PDU must fit its frame
//   and all it places lies in the first 2 bytes, so the copy gives it the
//   frame's 2 bytes (cantools goes by the frame length).
// Left out are the signals the reader does not convert (no system signal,
// a BASE-relative system signal, secured, container and NM PDUs, a PDU
// without PDU-TRIGGERING), Signal6, whose compu-method category is not one
// the reader knows (1:1 scaling), and Signal1: Message1 has 9 bytes and
// declares CAN FD for reception only, which the reader does not read, so it
// is a CAN 2.0 frame of 9 bytes, and 9 is no CAN FD length either: the
// session refuses it with 0xBFF6309F.
TEST(ArxmlConversionOracle, PatchedSystem42DecodesCantoolsPayloads) {
    KEL_REQUIRE_SHARED_DATA();
    keltest::TempDir dir;
    const std::string original = keltest::sharedCorpusDir() + "/arxml/system-4.2.arxml";
    const std::string database = dir.file("system.arxml");
    RunArxmlOracle("patch_ar3.py", "'" + original + "' '" + database + "' --pdu-lengths");
    const json plan = json::parse(RunArxmlOracle("cantools_encode.py", "'" + original + "'"), nullptr, false);
    ASSERT_TRUE(plan.is_object());
    const std::vector<std::string> skipped = {
        "message1_SeqCounter", "message1_CRC", "signal5", "signal3", "Signal2", "Signal2_1C", "Signal2_SM",
        "message3_CRC", "message3_SeqCounter", "Message3_Freshness", "Message3_Authenticator", "FireAlarm",
        "Signal6", "Signal1"};
    const auto converted = [&](const std::string& signal) {
        return std::find(skipped.begin(), skipped.end(), signal) == skipped.end();
    };

    std::vector<std::string> names;
    for (const json& frame : plan["frames"])
        for (const auto& [signal, value] : frame["values"].items()) {
            const std::string name = frame["name"].get<std::string>() + "." + signal;
            if (converted(signal) && std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
        }
    ASSERT_EQ(names.size(), 7u);  // MultiplexedMessage 6 (selector included), Signal4
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ",") + name;
    {
        cConversionSessionRef refused(database, list + ",Message1.Signal1");
        EXPECT_EQ(refused.Status(), kelvornErrPayloadLength) << std::hex << refused.Status();
    }
    cConversionSessionRef session(database, list);
    ASSERT_GE(session.Status(), 0) << std::hex << session.Status();
    EXPECT_GT(CheckPlanDecodes(session, plan, names), names.size());  // the multiplexed signals on several pages
}

}  // namespace
}  // namespace conversiontest
