// Names of property ids in the call log, and the choice of the logging mode
// by the tool's version (the tool's test double is in the library path).
#include <cstdlib>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "api/calllog/CallLog.h"
#include "api/calllog/PropertyNames.h"
#include "kelvornProperties.h"
#include "support/TestSupport.h"

namespace {

TEST(PropertyNames, AnswerTheNameOfKnownIdsOnly) {
    EXPECT_STREQ(nVORNAPI120::qvPropNameOf(0x00010001), "qvPropClst_BaudRate");
    EXPECT_STREQ(nVORNAPI120::qvPropNameOf(0x03120003), "qvPropDev_Name");
    EXPECT_STREQ(nVORNAPI120::qvPropNameOf(0x03130002), "qvPropIntf_Name");
    EXPECT_STREQ(nVORNAPI120::qvPropNameOf(0x06110002), "qvPropSys_DevRefs");
    EXPECT_STREQ(nVORNAPI120::qvPropNameOf(qvPropSession_IntfBaudRate64), "qvPropSession_IntfBaudRate64");
    EXPECT_EQ(nVORNAPI120::qvPropNameOf(0x12345678), nullptr);
    EXPECT_EQ(nVORNAPI120::qvPropNameOf(0), nullptr);
    EXPECT_LE(nVORNAPI120::PropertyNameCount(), 410u);
}

// Every property id the public header defines is named in the call log by
// its own name, except internal ids and those the header marks as having no
// call-log name.
TEST(PropertyNames, EveryPublicPropertyIdHasItsName) {
    std::istringstream header(keltest::readFile(std::string(KEL_SOURCE_DIR) + "/include/kelvornProperties.h"));
    const std::string prefix = "KELVORN_PROP_CONST ";
    size_t checked = 0;
    for (std::string line; std::getline(header, line);) {
        // KELVORN_PROP_CONST qvPropClass_Name = 0x...u;  [comment]
        if (line.rfind(prefix + "qvProp", 0) != 0) continue;
        const size_t equals = line.find(" = ");
        ASSERT_NE(equals, std::string::npos) << line;
        const std::string name = line.substr(prefix.size(), equals - prefix.size());
        if (name.rfind("qvPropType", 0) == 0 || name.rfind("qvPropInternal", 0) == 0) continue;
        if (line.find("no call-log name") != std::string::npos) continue;
        const uint32_t id = static_cast<uint32_t>(std::stoul(line.substr(equals + 3), nullptr, 16));
        const char* logged = nVORNAPI120::qvPropNameOf(id);
        EXPECT_STREQ(logged, name.c_str()) << std::hex << id;
        ++checked;
    }
    EXPECT_EQ(checked, nVORNAPI120::PropertyNameCount()) << "every name in the table is a public id";
}

class CallLogMode : public testing::Test {
protected:
    void TearDown() override { nVORNAPI120::ResetCallLogModeForTest(); }
};

TEST_F(CallLogMode, DependsOnTheToolVersion) {
    keltest::ScopedEnv mode("KELSCOPELOG_MODE", "1");
    struct tCase {
        const char* version;
        bool on;
    };
    for (const tCase& c : {tCase{"2.4", false}, tCase{"2.5", true}, tCase{"3.0", true}, tCase{"1.9", false}}) {
        keltest::ScopedEnv version("KELSCOPELOG_VERSION", std::string(c.version));
        nVORNAPI120::ResetCallLogModeForTest();
        EXPECT_EQ(kelScopeLog_CheckVersion(), !c.on) << c.version;
        EXPECT_EQ(nVORNAPI120::IsCallLoggingOn(), c.on) << c.version;
    }
}

TEST_F(CallLogMode, TheToolsModeWordDecidesAndTheCheckRunsOnce) {
    keltest::ScopedEnv version("KELSCOPELOG_VERSION", std::string("3.0"));
    keltest::ScopedEnv off("KELSCOPELOG_MODE", std::string("0"));
    nVORNAPI120::RunCallLogVersionCheckOnce();
    EXPECT_FALSE(nVORNAPI120::IsCallLoggingOn());
    keltest::ScopedEnv on("KELSCOPELOG_MODE", std::string("1"));
    nVORNAPI120::RunCallLogVersionCheckOnce();  // already ran
    EXPECT_FALSE(nVORNAPI120::IsCallLoggingOn());
}

}  // namespace
