// Session, hardware, configuration, time-stamp and status-text exports in a
// process that opens no session and no system.
#include <string>

#include <gtest/gtest.h>

#include "kelvorn.h"
#include "support/TestSupport.h"
#include "tests/api/support/ErrorLogFixture.h"
#include "tests/api/support/ApiTestEnvironment.h"

namespace {

// The references differ in form, yet with nothing open each must end in the same invalid-reference
// status. Calls that pass null and still expect this status, such as qvStopSelfTest, fix the order
// in which the lookup precedes the null check.
TEST(BeforeAnySession, SessionAndHardwareExportsAnswerInvalidReference) {
    uint32_t value = 0;
    bool passed = false;
    struct tCase {
        const char* name;
        tApiStatus status;
    };
    // The exports run while this array is initialised, in the order listed, and the loop below
    // just compares the stored statuses. A call that crashes would therefore do so before a case
    // name is printed.
    const tCase cases[] = {
        {"qvStart", qvStart(0x400001, 0)},
        {"qvClear", qvClear(0x400001)},
        {"qvReadFrame", qvReadFrame(0x700001, nullptr, 0, 0, nullptr)},
        {"qvReadStateTimeTrigger", qvReadStateTimeTrigger(0x700001, 0, 0, nullptr)},
        {"qvGetProperty session", qvGetProperty(0x400001, qvPropSession_Mode, 4, &value)},
        {"qvGetProperty system", qvGetProperty(0x1000000, qvPropSys_VerMajor, 4, &value)},
        {"qvGetProperty top byte 2", qvGetProperty(0x02000000, qvPropSys_VerMajor, 4, &value)},
        {"qvSetProperty system", qvSetProperty(0x1000011, 0x0013FFFE, 4, &value)},
        {"qvGetSubProperty system", qvGetSubProperty(0x1000000, 0, qvPropSession_Mode, 4, &value)},
        {"qvSystemClose", qvSystemClose(0x1000000)},
        {"qvBlink", qvBlink(0x1000011, 1)},
        {"qvBlink no-op modifier", qvBlink(0x1000011, 2)},
        {"qvStopSelfTest null", qvStopSelfTest(0x1000010, nullptr)},
        {"qvStopSelfTest", qvStopSelfTest(0x1000010, &passed)},
        {"qvProgressSelfTest null", qvProgressSelfTest(0x1000010, nullptr)},
        {"qvResetDevice", qvResetDevice(0x1000010)},
        {"qvAvalonRegRead", qvAvalonRegRead(0x1000010, 0, 0, &value)},
    };
    for (const tCase& c : cases) EXPECT_EQ(c.status, kelvornErrInvalidReference) << c.name;
    // The null checks that come before the lookup still come first.
    EXPECT_EQ(qvGetProperty(0x1000000, qvPropSys_VerMajor, 4, nullptr), kelvornErrNullPointer);
    EXPECT_EQ(qvGetPropertySize(0x1000000, qvPropSys_VerMajor, nullptr), kelvornErrNullPointer);
    // A null buffer with a size of 8 is refused before the lookup. The qvReadFrame call in the
    // table gives size 0 with its null buffer and gets as far as the lookup.
    EXPECT_EQ(qvReadFrame(0x400001, nullptr, 8, 0, nullptr), kelvornErrNullPointer);
}

TEST(TimestampExports, ConvertAndCheckTheirPlace) {
    uint64_t to = 99;
    // This input is the count of 100 ns steps that maps to 0 ns. One step less has no unsigned
    // result, so it is out of range and the output is set to 0, which the preset 99 makes visible.
    EXPECT_EQ(qvConvertTimestamp100nsTo1ns(116444736000000000ull, &to), 0);
    EXPECT_EQ(to, 0u);
    to = 99;
    EXPECT_EQ(qvConvertTimestamp100nsTo1ns(116444735999999999ull, &to), kelvornErrTimestampOutOfRange);
    EXPECT_EQ(to, 0u);
    EXPECT_EQ(qvConvertTimestamp100nsTo1ns(116444736000000001ull, nullptr), kelvornErrNullPointer);
    EXPECT_EQ(qvConvertTimestamp100nsTo1ns(1, nullptr), kelvornErrTimestampOutOfRange);  // the first error stays
    // The upper end fails as well: less the offset, the value times 100 is far beyond 64 bits.
    EXPECT_EQ(qvConvertTimestamp100nsTo1ns(UINT64_MAX, &to), kelvornErrTimestampOutOfRange);
    EXPECT_EQ(to, 0u);
    // 150 ns is 1.5 steps of 100 ns; the expected result ends in 2, so the fraction is not simply
    // cut off.
    EXPECT_EQ(qvConvertTimestamp1nsTo100ns(150, &to), 0);
    EXPECT_EQ(to, 116444736000000002ull);
    EXPECT_EQ(qvConvertTimestamp1nsTo100ns(150, nullptr), kelvornErrNullPointer);
}

TEST(ConfigurationExports, ForwardToTheStore) {
    EXPECT_EQ(qvCreateConfigurationSession(nullptr), kelvornErrNullPointer);
    void* session = nullptr;
    ASSERT_EQ(qvCreateConfigurationSession(&session), 0);
    ASSERT_NE(session, nullptr);
    const size_t rows = apitest::ErrorLogRows();
    EXPECT_EQ(qvDeviceGetAlias(session, 0x1234, 2, 0, nullptr, nullptr), kelvornErrNullPointer);
    EXPECT_EQ(apitest::ErrorLogRows(), rows);  // returned at once, not logged
    // The length argument, not the string's end, decides what is stored: 3 characters of
    // "BenchXYZ" give "Ben".
    EXPECT_EQ(qvDeviceSetAlias(session, 0x1234, 2, 3, "BenchXYZ"), 0);
    uint32_t size = 0;
    // With no buffer and size 0 the call reports the size needed, 3 characters plus the null. That
    // is why 8 bytes suffice below and 3 bytes are too small.
    EXPECT_EQ(qvDeviceGetAlias(session, 0x1234, 2, 0, nullptr, &size), 0);
    EXPECT_EQ(size, 4u);
    char alias[8] = {};
    EXPECT_EQ(qvDeviceGetAlias(session, 0x1234, 2, sizeof alias, alias, &size), 0);
    EXPECT_STREQ(alias, "Ben");
    EXPECT_EQ(qvDeviceGetAlias(session, 0x1234, 2, 3, alias, &size), kelvornErrBufferTooSmall);
    EXPECT_EQ(qvDeviceSetAlias(session, 0x1234, 2, 0, "A"), kelvornErrNullPointer);
    qvDestroyConfigurationSession(session);
}

TEST(StatusToStringExport, WritesTheTextOfACode) {
    keltest::writeFile(apitest::EnglishErrorFolder() + "/exports.err",
                       "<?xml version=\"1.0\">\n<keldocument>\n<kelerror code=\"-1074384875\">\nA pointer is "
                       "missing.\n</kelerror>\n</keldocument>\n");
    // The buffer starts with other text, so both results must come from the calls. The second code
    // has no entry in the file written above, and the message left by the first call must be
    // replaced by an empty string.
    char text[64] = "stale";
    qvStatusToString(kelvornErrNullPointer, sizeof text, text);
    EXPECT_STREQ(text, "A pointer is missing.");
    qvStatusToString(0x3FF63999, sizeof text, text);
    EXPECT_STREQ(text, "");
}

}  // namespace
