// Call logging through the logging tool's test double, and tracing.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kelvorn.h"
#include "tests/api/scenarios/child/ScenarioSupport.h"

namespace {

using namespace apiscenario;

// Checks the text that API calls leave in the logging tool's record and in the trace logs. Each
// test makes a few calls, reads the text back whole and searches it for the lines it expects or
// must not find. A file that can't be opened reads as empty text, so a test for missing lines
// needs other proof that the tool was there at all. The tracing test expects the reference 400001,
// which is the first one a process hands out, so it can't follow another session.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string ToolRecord() {
    const char* path = std::getenv("KELSCOPELOG_RECORD_FILE");
    return path ? ReadWhole(path) : std::string();
}

// Everything the trace library wrote into the log folder.
std::string TraceLogs() {
    std::string all;
    const char* folder = std::getenv("APITEST_LOG_FOLDER");
    if (!folder) return all;
    // The iterator's order is unspecified, so the pieces may be joined in any order and callers
    // can only search for text within one file. The prefix leaves out the error log and the
    // settings file, which sit in the same folder.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("vornTraceLog_", 0) == 0) all += ReadWhole(entry.path());
    return all;
}

TEST(Scenario, CallLogRecordsInputsOutputsAndStatus) {
    tSessionRef ref = 0;
    ASSERT_EQ(qvCreateSession("db", "Cluster", nullptr, "CAN1", qvMode_FrameInStream, &ref), 0);
    const std::string record = ToolRecord();
    // For text arguments the third number is the length without the terminator: "db" gives 2,
    // "Cluster" 7, the null list 0 and "CAN1" 4. Indices restart at 0 for the returns, and the two
    // End lines carry the totals, 6 and 2. The reference's place is logged first as an 8-byte
    // pointer, then as the 4-byte value stored there.
    const std::string expected =
        "GetCookie 47 0 1 qvCreateSession\n"
        "SetParamElementSize 0 1 2 (DatabaseName) 90\n"
        "SetParamElementSize 1 1 7 (ClusterName) 90\n"
        "SetParamElementSize 2 1 0 (List) 90\n"
        "SetParamElementSize 3 1 4 (Interface) 90\n"
        "SetParamElementSize 4 4 4 Mode 71\n"
        "SetParamElementSize 5 8 8 r_pSessionRef 82\n"
        "EndParams cookie 6\n"
        "SetReturnElementSize 0 4 4 *r_pSessionRef 82\n"
        "SetFuncReturnElementSize 1 4 4 l_ExternalStatus 75 1\n"
        "EndReturns cookie 2\n"
        "FreeCookie cookie\n";
    EXPECT_NE(record.find(expected), std::string::npos) << record;
    // A missing GetVersion also fails here, because npos is larger than any position.
    EXPECT_LT(record.find("GetVersion"), record.find("GetCookie"));

    // Property ids go to the log by name when they have one.
    uint32_t value = 0;
    EXPECT_EQ(qvGetProperty(ref, qvPropSession_Mode, 4, &value), 0);
    EXPECT_EQ(qvGetProperty(ref, 0x0010ABCD, 4, &value), 0);
    // The record is only appended to, so cutting off the length seen earlier leaves just the two
    // property reads. The first logs "qvPropSession_Mode", 18 characters of size 1; the second has
    // no name and logs its 4-byte id.
    const std::string more = ToolRecord().substr(record.size());
    EXPECT_NE(more.find("SetParamElementSize 1 1 18 propertyName 79\n"), std::string::npos) << more;
    EXPECT_NE(more.find("SetParamElementSize 1 4 4 PropertyID 71\n"), std::string::npos) << more;
    EXPECT_NE(more.find("SetReturnElementSize 0 4 4 u32Value 71\n"), std::string::npos) << more;

    // A failing call reports its status as not successful.
    const size_t before = ToolRecord().size();
    EXPECT_EQ(qvStart(0x400099, 0), 0);  // the recording plug-in takes any handle
    EXPECT_EQ(qvStart(0x500001, 0), kelvornErrInvalidReference);
    const std::string failing = ToolRecord().substr(before);
    // The last number is the success flag: 0 here, against 1 in the record of the session creation
    // above.
    EXPECT_NE(failing.find("l_ExternalStatus 75 0\n"), std::string::npos) << failing;

    // Conversions log "From" and "l_To" but are not traced.
    uint64_t to = 0;
    EXPECT_EQ(qvConvertTimestamp1nsTo100ns(50, &to), 0);
    const std::string conversion = ToolRecord();
    // The input is the single parameter. The output place is not logged as one; its value appears
    // among the returns.
    EXPECT_NE(conversion.find("SetParamElementSize 0 8 8 From 71\nEndParams cookie 1\n"
                              "SetReturnElementSize 0 8 8 l_To 71\n"),
              std::string::npos);
}

TEST(Scenario, AnOldLoggingToolLogsNothing) {
    tSessionRef ref = 0;
    ASSERT_EQ(qvCreateSession("db", "Cluster", nullptr, "CAN1", qvMode_FrameInStream, &ref), 0);
    ASSERT_EQ(qvClear(ref), 0);
    const std::string record = ToolRecord();
    // Shows that the tool was loaded and asked for its version, so the missing GetCookie means it
    // was turned down rather than absent.
    EXPECT_NE(record.find("GetVersion"), std::string::npos);
    EXPECT_EQ(record.find("GetCookie"), std::string::npos) << record;
}

TEST(Scenario, TracedExportsReachTheTraceLog) {
    tSessionRef ref = 0;
    ASSERT_EQ(qvCreateSession("db.dbc", "Cluster", "F1", "CAN1", qvMode_FrameInStream, &ref), 0);
    ASSERT_EQ(qvWait(ref, 3, 9, 0.5, nullptr), 0);
    const std::string logs = TraceLogs();
    EXPECT_NE(logs.find("qvCreateSession"), std::string::npos) << logs;
    EXPECT_NE(logs.find("DatabaseName db.dbc"), std::string::npos) << logs;
    // The log prints the reference in hex without a prefix.
    EXPECT_NE(logs.find("r_pSessionRef 400001"), std::string::npos) << logs;
    EXPECT_NE(logs.find("qvWait"), std::string::npos) << logs;
    EXPECT_NE(logs.find("Timeout 0.5"), std::string::npos) << logs;
}

TEST(Scenario, WithTracingOffTheApiWritesNoTraceRecord) {
    tSessionRef ref = 0;
    ASSERT_EQ(qvCreateSession("db.dbc", "Cluster", "F1", "CAN1", qvMode_FrameInStream, &ref), 0);
    ASSERT_EQ(qvFlush(ref), 0);
    const std::string logs = TraceLogs();
    // 8 is the API's number in the components setting, and a record of it would start a line with
    // "* 8 ". The checks hold for empty logs too, as may happen in the run without a settings
    // file.
    EXPECT_EQ(logs.find("\n* 8 "), std::string::npos) << logs;
    EXPECT_EQ(logs.find("qvCreateSession"), std::string::npos) << logs;
    EXPECT_EQ(logs.find("qvFlush"), std::string::npos) << logs;
}

}  // namespace
