// Every corpus LDF in a mode-12 session: signal values converted to frames
// and frames back to values, as ldfparser's encode_raw and decode_raw do
// for the same raw values.
//
// Left out by design: frames with byte-array signals (ldfparser's raw arrays
// are not single values), the diagnostic frames (ids 60 and 61), and payload
// bits no signal covers (the session keeps the frame's default payload there).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "ConversionTestSupport.h"
#include "support/SharedData.h"
#include "support/TestSupport.h"

namespace conversiontest {
namespace {

using nlohmann::json;

std::vector<std::string> corpusLdfFiles() {
    std::vector<std::string> files;
    // The list holds bare file names; the test body puts the corpus path in front again.
    const std::string dir = keltest::sharedCorpusDir() + "/ldf";
    // This runs while the parameterized tests are registered, outside any test body, so a missing
    // directory gives an empty list rather than the exception directory_iterator would throw.
    if (!std::filesystem::is_directory(dir)) return files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".ldf") files.push_back(e.path().filename().string());
    // The directory iterator has no fixed order; sorting keeps the order of the test cases the
    // same from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

class LdfConversionOracle : public testing::TestWithParam<std::string> {};

// One plan from the Python script feeds both directions. The way back starts from ldfparser's
// bytes, not from the frames this session just made, so the same mistake in both directions cannot
// cancel itself out.
TEST_P(LdfConversionOracle, SameFramesAndValuesAsLdfparser) {
    KEL_REQUIRE_SHARED_DATA();
    keltest::TempDir dir;
    const std::string database = dir.file("bus.ldf");
    std::filesystem::copy_file(keltest::sharedCorpusDir() + "/ldf/" + GetParam(), database);
    int status = 0;
    // Only standard output is captured, because all of it is parsed as JSON below; a Python
    // warning mixed into it would break the parse.
    const std::string out = keltest::runCommand(
        "PYTHONPATH='" + std::string(KEL_SHARED_DIR) + "/oracles/python' /usr/bin/python3 " KEL_SOURCE_DIR
        "/tests/plugin/conversion/ldf_conversion_oracle.py '" + database + "' 3 2>/dev/null",
        &status);
    ASSERT_EQ(status, 0) << out;
    const json plan = json::parse(out);
    ASSERT_FALSE(plan["frames"].empty());

    // Names and values grow in the same loop, so value n belongs to name n. A frame F with signals
    // a and b gives "F.a,F.b" and two values, and both conversions below rely on this order.
    std::string list;
    std::vector<double> values;
    for (const json& frame : plan["frames"]) {
        for (const json& signal : frame["signals"]) {
            list += (list.empty() ? "" : ",") + frame["name"].get<std::string>() + "." + signal["name"].get<std::string>();
            values.push_back(signal["physical"]);
        }
    }
    cConversionSessionRef session(database, list);
    ASSERT_GE(session.Status(), 0) << std::hex << session.Status();
    const auto n = static_cast<uint32_t>(values.size());

    // Values to frames: the bits the signals cover are ldfparser's.
    std::vector<uint8_t> buffer(plan["frames"].size() * 32);
    // A LIN payload has at most 8 bytes, so a raw frame takes 16 + 8 = 24 bytes and 32 for each
    // frame is enough. The call reports the part it filled, and only that part is unpacked.
    uint32_t bytes = 0;
    ASSERT_EQ(qvConvertSignalsToFramesSinglePoint(session.Ref(), values.data(), 8 * n, buffer.data(),
                                                  static_cast<uint32_t>(buffer.size()), &bytes),
              0);
    const std::vector<tFrame> frames = UnpackFrames(buffer.data(), bytes);
    // The loop pairs frames with the plan by position, so the counts must agree first; the
    // identifier check then shows that the order agrees too.
    ASSERT_EQ(frames.size(), plan["frames"].size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const json& p = plan["frames"][i];
        SCOPED_TRACE(p["name"].get<std::string>());
        EXPECT_EQ(frames[i].identifier, p["id"]);
        ASSERT_EQ(frames[i].payload.size(), p["length"]);
        for (std::size_t b = 0; b < frames[i].payload.size(); ++b) {
            // The mask has a 1 for each bit a signal covers. With mask 0x0F, 0xF5 here and 0x05
            // there compare equal, as the upper four bits are only default payload.
            const unsigned mask = p["mask"][b];
            EXPECT_EQ(frames[i].payload[b] & mask, unsigned(p["bytes"][b]) & mask) << "byte " << b;
        }
    }

    // ldfparser's frames to values: the physical values of its raw values.
    std::vector<tFrame> theirs;
    for (const json& p : plan["frames"]) {
        tFrame f;
        f.timestamp = 500;
        f.identifier = p["id"];
        f.type = 0x40;
        f.payload = p["bytes"].get<std::vector<uint8_t>>();
        theirs.push_back(f);
    }
    const std::vector<uint8_t> packed = PackFrames(theirs);
    // A value the call does not write stays at -1 and fails the comparison, unless -1 is what is
    // expected.
    std::vector<double> decoded(n, -1.0);
    std::vector<uint64_t> stamps(n, 0);
    ASSERT_EQ(qvConvertFramesToSignalsSinglePoint(session.Ref(), packed.data(), static_cast<uint32_t>(packed.size()),
                                                  decoded.data(), 8 * n, stamps.data(), 8 * n),
              0);
    // This index runs on across frames and is not reset for each one, as the values lie in the
    // order of the signal list.
    std::size_t i = 0;
    for (const json& frame : plan["frames"]) {
        for (const json& signal : frame["signals"]) {
            const std::string name = signal["name"];
            const double expected = signal["physical"];
            // The tolerance is relative above 1 and absolute below: 5000 may be off by 5e-6, 0.5
            // by 1e-9.
            EXPECT_NEAR(decoded[i], expected, 1e-9 * std::max(1.0, std::fabs(expected))) << name;
            EXPECT_EQ(frame["decoded"][name], signal["raw"]) << name << ": ldfparser reads its own bytes back";
            ++i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, LdfConversionOracle, testing::ValuesIn(keltest::sharedFilesOrPlaceholder(corpusLdfFiles())),
                         [](const testing::TestParamInfo<std::string>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "my-bus.v2.ldf" becomes "my_bus_v2". Names must also be unique: two
                             // files that differ only in the replaced characters would clash.
                             std::string name = std::filesystem::path(info.param).stem().string();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
}  // namespace conversiontest
