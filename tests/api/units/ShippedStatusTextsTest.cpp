// The status texts an installation ships (kelvornStatus.txt, written from the
// public status header at build time): every product status reads as a
// sentence, also where several constants share one code.
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/statustext/ErrorTextParser.h"
#include "kelvornStatus.h"

namespace {

const char kTexts[] = KEL_BINARY_DIR "/bin/kelvorn-example-status.txt";

struct tConstant {
    std::string name;
    int32_t code = 0;
};

// The product status constants of the public header, read from its text.
std::vector<tConstant> ProductStatusConstants() {
    std::ifstream header(KEL_SOURCE_DIR "/include/kelvornStatus.h");
    const std::regex constant(R"(^KELVORN_STATUS_CONST (kelvorn(Err|Warn)\w+) = (\(int32_t\))?(0x[0-9A-Fa-f]+);)");
    std::vector<tConstant> constants;
    std::string line;
    std::smatch match;
    while (std::getline(header, line)) {
        if (!std::regex_search(line, match, constant)) continue;
        const auto code = int32_t(uint32_t(std::stoul(match[4].str(), nullptr, 16)));
        if ((code & kelvornStatusFamilyMask) != (kelvornStatusFamily & kelvornStatusFamilyMask)) continue;
        constants.push_back({match[1].str(), code});
    }
    return constants;
}

// The description a code's text gives for one constant: texts read
// "description (name)", joined with "; or " where names share the code.
// Empty when the text does not name the constant with a description.
std::string DescriptionOf(const std::string& text, const std::string& name) {
    const std::regex entry(R"(\s*(.*?)\s*\((kelvorn\w+)\)(; or |$))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it) {
        if ((*it)[2].str() == name) return (*it)[1].str();
    }
    return "";
}

size_t WordCount(const std::string& text) {
    std::istringstream words(text);
    size_t count = 0;
    for (std::string word; words >> word;) ++count;
    return count;
}

TEST(ShippedStatusTexts, EveryProductStatusReadsAsASentenceThatNamesItsConstant) {
    const std::vector<tConstant> constants = ProductStatusConstants();
    ASSERT_GT(constants.size(), 100u) << "the header's constants were not found";
    std::string failures;
    for (const tConstant& constant : constants) {
        std::string text;
        ASSERT_EQ(vzErrorsParser::findErrorDescriptionInFile(kTexts, constant.code, text), 0) << kTexts;
        const std::string description = DescriptionOf(text, constant.name);
        // A sentence: some words that say what went wrong, not a name.
        if (WordCount(description) < 3 || description.rfind("kelvorn", 0) == 0) {
            failures += "\n  " + constant.name + ": \"" + text + "\"";
        }
    }
    EXPECT_TRUE(failures.empty()) << "statuses that read as a name or lack a sentence:" << failures;
}

// Statuses a caller meets on the bus API say what went wrong and what to do:
// each text holds the words that tell its case apart.
TEST(ShippedStatusTexts, BusStatusesSayWhatWentWrong) {
    const struct {
        const char* name;
        int32_t code;
        std::vector<const char*> words;
    } cases[] = {
        {"kelvornErrBadArgument", kelvornErrBadArgument, {"identifier", "range"}},
        // The waveform reads' answer to a time-out that is not a number.
        {"kelvornErrNullPointer", kelvornErrNullPointer, {"missing", "time-out", "not a number"}},
        {"kelvornErrTimeout", kelvornErrTimeout, {"time-out", "wait longer"}},
        {"kelvornErrFrameDataObject", kelvornErrFrameDataObject, {"twice", "used up"}},
        {"kelvornErrPduDataObject", kelvornErrPduDataObject, {"twice", "used up"}},
        {"kelvornErrStreamDataObject", kelvornErrStreamDataObject, {"used up", "clear"}},
        {"kelvornErrRemoteCall", kelvornErrRemoteCall, {"connection", "server"}},
        {"kelvornErrHwPortNotReady", kelvornErrHwPortNotReady, {"dongle", "cable"}},
        {"kelvornErrPduNotFrame", kelvornErrPduNotFrame, {"start bit", "update bit"}},
        {"kelvornErrHwDeviceNotOpen", kelvornErrHwDeviceNotOpen, {"gone", "removed"}},
        {"kelvornErrDeviceAccessDenied", kelvornErrDeviceAccessDenied, {"access", "device node"}},
        {"kelvornErrInterfaceConfigConflict", kelvornErrInterfaceConfigConflict, {"another session"}},
        {"kelvornErrQueueResizeCommitted", kelvornErrQueueResizeCommitted, {"this session", "qvStop"}},
        {"kelvornErrBitRateNotSupported", kelvornErrBitRateNotSupported, {"bit rate", "FlexRay 2500000"}},
        // A FlexRay cluster no controller runs: the parameter at fault.
        {"kelvornErrFlexRayChannels", kelvornErrFlexRayChannels, {"qvPropClst_FlexRayChannels"}},
        {"kelvornErrFlexRayCycle", kelvornErrFlexRayCycle, {"qvPropClst_FlexRayCycle", "16000"}},
        {"kelvornErrFlexRayMacroPerCycle", kelvornErrFlexRayMacroPerCycle, {"qvPropClst_FlexRayMacroPerCycle"}},
        {"kelvornErrFlexRayNumStatSlt", kelvornErrFlexRayNumStatSlt, {"qvPropClst_FlexRayNumStatSlt", "1023"}},
        {"kelvornErrFlexRayStatSlot", kelvornErrFlexRayStatSlot, {"qvPropClst_FlexRayStatSlot", "661"}},
        {"kelvornErrFlexRayPayldLenSt", kelvornErrFlexRayPayldLenSt, {"qvPropClst_FlexRayPayldLenSt", "254"}},
        {"kelvornErrFlexRayPayldLenDynMax", kelvornErrFlexRayPayldLenDynMax, {"qvPropClst_FlexRayPayldLenDynMax"}},
        {"kelvornErrFlexRayStaticSegment", kelvornErrFlexRayStaticSegment, {"static segment", "MacroPerCycle"}},
        {"kelvornErrFlexRayMinislot", kelvornErrFlexRayMinislot, {"qvPropClst_FlexRayMinislot"}},
        {"kelvornErrFlexRayDynamicSegment", kelvornErrFlexRayDynamicSegment, {"dynamic segment", "NumMinislt"}},
        {"kelvornErrFlexRayNumMinislt", kelvornErrFlexRayNumMinislt, {"qvPropClst_FlexRayNumMinislt", "2047"}},
        {"kelvornErrFlexRayNumCycles", kelvornErrFlexRayNumCycles, {"NUMBER-OF-CYCLES", "64"}},
        {"kelvornErrFlexRayMacrotick", kelvornErrFlexRayMacrotick, {"MACROTICK"}},
        {"kelvornErrFlexRayStaticFrame", kelvornErrFlexRayStaticFrame, {"qvPropClst_FlexRayStatSlot", "PayldLenSt"}},
        {"kelvornErrFlexRaySymWin", kelvornErrFlexRaySymWin, {"qvPropClst_FlexRaySymWin", "MacroPerCycle"}},
        {"kelvornErrFlexRayNIT", kelvornErrFlexRayNIT, {"qvPropClst_FlexRayNIT", "add up"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        ASSERT_EQ(vzErrorsParser::findErrorDescriptionInFile(kTexts, c.code, text), 0) << kTexts;
        const std::string description = DescriptionOf(text, c.name);
        for (const char* word : c.words) EXPECT_NE(description.find(word), std::string::npos) << text;
    }
}

}  // namespace
