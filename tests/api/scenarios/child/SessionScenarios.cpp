// Sessions through the driver manager and the recording plug-ins.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kelvorn.h"
#include "tests/api/scenarios/child/ScenarioSupport.h"

namespace {

using namespace apiscenario;

// Makes API calls while recording test modules stand behind the driver manager, then compares
// their text with lines built by Line. Calls returns what a module has recorded, Clear empties it
// before the step under test, and FailNext sets the status a plug-in reports next. A session
// reference carries its plug-in in bits 20 to 23, 4 for the session plug-in and 7 for the Ethernet
// one, and the plug-in's own handle in the other bits: 0x400001 is handle 1. Handles count up for
// the life of the process, so tests that expect fixed references must run in a fresh one.
constexpr tApiStatus kOk = 0;

TEST(Scenario, FirstSessionLoadsThePlugInsAndMakesReferences) {
    // Nothing is acquired before the first session (the library may already
    // be mapped as a needed library of the API).
    EXPECT_EQ(Calls(kSessionPlugIn).find("Acquire"), std::string::npos);
    tSessionRef ref = 0;
    ASSERT_EQ(qvCreateSession("db.dbc", "Cluster", "Frame1,Frame2", "CAN1", qvMode_FrameInStream, &ref), kOk);
    EXPECT_EQ(ref, 0x400001u);
    // The first creation causes both lines: the plug-in is acquired once, then asked for the
    // session. "CAN1" has been split into protocol 1 and number 1 by the time it arrives.
    EXPECT_EQ(Calls(kSessionPlugIn), Line("Acquire 1 8 services") +
                                         Line("CreateSession request=0 protocol=1 number=1 size=64") +
                                         Line("  params=0 monitor=0 mode=6 db=db.dbc cluster=Cluster "
                                              "list=Frame1,Frame2 refs=0:(nil) error=0"));
    // The Ethernet plug-in is acquired along with the other, although a CAN session never uses it.
    EXPECT_EQ(Calls(kEthernetPlugIn), Line("Acquire 1 8 services"));
    // Clearing drops the recorded text but not the handle count, so the next session is 0x400002.
    Clear(kSessionPlugIn);

    // The same through the twin, and by references.
    ASSERT_EQ(qvhdnCreateSessionNoError(":memory:", nullptr, "", "can2", qvMode_SignalInWaveform, &ref), kOk);
    EXPECT_EQ(ref, 0x400002u);
    // The expected text contains this array's address, which shows that the plug-in gets the
    // caller's pointer itself and not a copy. The two calls pass counts of 2 and 1 over the same
    // array.
    const uint32_t dbRefs[2] = {0x21000001, 0x31000002};
    ASSERT_EQ(qvCreateSessionByRef(2, dbRefs, "LIN4", qvMode_FrameOutQueued, &ref), kOk);
    EXPECT_EQ(ref, 0x400003u);
    ASSERT_EQ(qvhdnCreateSessionByRefNoError(1, dbRefs, "FlexRay2", qvMode_SignalInSinglePoint, &ref), kOk);
    EXPECT_EQ(ref, 0x400004u);
    // All three creations since the last Clear, in call order. "can2" arrives as protocol 1 number
    // 2, "LIN4" as 3 and 4, "FlexRay2" as 2 and 2. Creation by reference sets params=1 and leaves
    // the names null.
    EXPECT_EQ(Calls(kSessionPlugIn),
              Line("CreateSession request=0 protocol=1 number=2 size=64") +
                  Line("  params=0 monitor=0 mode=1 db=:memory: cluster=(null) list= refs=0:(nil) error=0") +
                  Line("CreateSession request=0 protocol=3 number=4 size=64") +
                  Line("  params=1 monitor=0 mode=10 db=(null) cluster=(null) list=(null) refs=2:%p error=0",
                       static_cast<const void*>(dbRefs)) +
                  Line("CreateSession request=0 protocol=2 number=2 size=64") +
                  Line("  params=1 monitor=0 mode=0 db=(null) cluster=(null) list=(null) refs=1:%p error=0",
                       static_cast<const void*>(dbRefs)));
    Clear(kSessionPlugIn);

    // A conversion session needs no interface; an error session carries its code.
    ASSERT_EQ(qvCreateSession(":can_fd:", "", "", nullptr, qvMode_SignalConversionSinglePoint, &ref), kOk);
    EXPECT_EQ(ref, 0x400005u);
    ASSERT_EQ(qvCreateSession(":can_fd:", "", "", "garbage", qvMode_SignalConversionSinglePoint, &ref), kOk);
    EXPECT_EQ(ref, 0x400006u);
    ASSERT_EQ(qvhdnCreateErrorSession(int32_t(0xBFF63099), &ref), kOk);
    EXPECT_EQ(ref, 0x400007u);
    // The conversion mode turns the call into request=2 with protocol and number 0, and the
    // interface is not parsed: null and "garbage" give the same record. The error session's code
    // is printed as a signed number, so 0xBFF63099 shows as -1074384743.
    EXPECT_EQ(Calls(kSessionPlugIn),
              Line("CreateSession request=2 protocol=0 number=0 size=64") +
                  Line("  params=0 monitor=0 mode=12 db=:can_fd: cluster= list= refs=0:(nil) error=0") +
                  Line("CreateSession request=2 protocol=0 number=0 size=64") +
                  Line("  params=0 monitor=0 mode=12 db=:can_fd: cluster= list= refs=0:(nil) error=0") +
                  Line("CreateSession request=1 protocol=0 number=0 size=64") +
                  Line("  params=2 monitor=0 mode=0 db=(null) cluster=(null) list=(null) refs=0:(nil) "
                       "error=-1074384743"));

    // The Ethernet plug-in numbers its own handles.
    ASSERT_EQ(qvCreateSession("db", "c", "l", "enet3/monitor", qvMode_FrameInStream, &ref), kOk);
    // Handle 1 again, after seven sessions of the other plug-in.
    EXPECT_EQ(ref, 0x700001u);
    // "enet3/monitor" is split into protocol 6, number 3 and the monitor flag, which the next
    // check finds in the parameter line.
    EXPECT_NE(Calls(kEthernetPlugIn).find("CreateSession request=0 protocol=6 number=3"), std::string::npos);
    EXPECT_NE(Calls(kEthernetPlugIn).find("params=0 monitor=1 mode=6"), std::string::npos);
}

struct tNameCase {
    const char* name;
    tApiStatus status;
    // Compared only when status is kOk; refused names carry zeros. Protocol 6 also tells the test
    // to look in the Ethernet plug-in's record.
    uint32_t protocol, number, monitor;
};

// The rows pin the parser's edge cases. Case does not matter, but a leading space is refused.
// After CAN, spaces before the number and letters behind it are tolerated, and the number is read
// as signed, so "CAN-1" arrives as 0xFFFFFFFF while 0 or no number is refused. ENET is stricter:
// behind its number only "/MONITOR" may follow, with a space before it allowed. CAN and LIN names
// refuse that suffix. Null has a status of its own.
const tNameCase kNames[] = {
    {"CAN1", kOk, 1, 1, 0},
    {"can12", kOk, 1, 12, 0},
    {"Lin3", kOk, 3, 3, 0},
    {"LIN0", kelvornErrInterfaceNotFound, 0, 0, 0},
    {"FLEXRAY2", kOk, 2, 2, 0},
    {"FlexRay7", kOk, 2, 7, 0},
    {"ENET1", kOk, 6, 1, 0},
    {"ENET1/MONITOR", kOk, 6, 1, 1},
    {"enet2/monitor", kOk, 6, 2, 1},
    {"ENET3 /MONITOR", kOk, 6, 3, 1},
    {"ENET3/MONITOR/MONITOR", kelvornErrInterfaceNotFound, 0, 0, 0},
    {"ENET1/MONITORX", kelvornErrInterfaceNotFound, 0, 0, 0},
    {"ENET1/MON", kelvornErrInterfaceNotFound, 0, 0, 0},
    {"ENET1x", kelvornErrInterfaceNotFound, 0, 0, 0},
    {"CAN 1", kOk, 1, 1, 0},
    {"CAN3 ", kOk, 1, 3, 0},
    {"CAN1xyz", kOk, 1, 1, 0},
    {"CAN-1", kOk, 1, 0xFFFFFFFFu, 0},
    {"CAN0", kelvornErrInterfaceNotFound, 0, 0, 0},
    {"CAN", kelvornErrInterfaceNotFound, 0, 0, 0},
    {"CANFD1", kelvornErrInterfaceNotFound, 0, 0, 0},
    {"CAN1/MONITOR", kelvornErrInterfaceNotFound, 0, 0, 0},
    {"LIN2 /monitor", kelvornErrInterfaceNotFound, 0, 0, 0},
    {"FR1", kelvornErrInterfaceNotFound, 0, 0, 0},
    {"", kelvornErrInterfaceNotFound, 0, 0, 0},
    {" CAN1", kelvornErrInterfaceNotFound, 0, 0, 0},
    {nullptr, kelvornErrNullPointer, 0, 0, 0},
};

TEST(Scenario, InterfaceNamesReachThePlugIn) {
    tSessionRef ref = 0;
    ASSERT_EQ(qvCreateSession("db", "c", "l", "CAN1", qvMode_FrameInStream, &ref), kOk);  // loads the plug-ins
    for (const tNameCase& c : kNames) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        // Both records are emptied in each round, because the check for refused names expects them
        // to be empty together.
        Clear(kSessionPlugIn);
        Clear(kEthernetPlugIn);
        // A marker no creation would return, so an untouched place can be told from one that was
        // written or zeroed.
        ref = 0x12345;
        EXPECT_EQ(qvCreateSession("db", "c", "l", c.name, qvMode_FrameInQueued, &ref), c.status);
        const std::string calls = Calls(c.protocol == 6 ? kEthernetPlugIn : kSessionPlugIn);
        if (c.status != kOk) {
            // A refused name must reach neither plug-in, so the two records are joined and
            // compared with nothing.
            EXPECT_EQ(Calls(kSessionPlugIn) + Calls(kEthernetPlugIn), "");
            EXPECT_EQ(ref, 0x12345u);  // left alone when the name is refused
            continue;
        }
        // The shift drops the handle, whose value depends on how many names came before: 0x700001
        // >> 20 is 7.
        EXPECT_EQ(ref >> 20, c.protocol == 6 ? 7u : 4u);
        // Only the first recorded line is compared whole. The parameter line behind it is searched
        // for its leading fields, up to the list.
        EXPECT_EQ(calls.substr(0, calls.find('\n') + 1),
                  Line("CreateSession request=0 protocol=%u number=%u size=64", c.protocol, c.number));
        const std::string params =
            "  params=0 monitor=" + std::to_string(c.monitor) + " mode=7 db=db cluster=c list=l ";
        EXPECT_NE(calls.find(params), std::string::npos) << calls;
    }
}

// Fixes the order of work in a creation: the plug-ins are loaded before the reference's place is
// checked, so the call fails and still leaves an Acquire line. No CreateSession line may follow
// it.
TEST(Scenario, ANullReferencePlaceStillLoadsThePlugIns) {
    EXPECT_EQ(qvCreateSession("db", "c", "l", "CAN1", qvMode_FrameInStream, nullptr), kelvornErrNullPointer);
    EXPECT_TRUE(IsLoaded(kSessionPlugIn));
    EXPECT_EQ(Calls(kSessionPlugIn), Line("Acquire 1 8 services"));
    EXPECT_EQ(qvhdnCreateErrorSession(5, nullptr), kelvornErrNullPointer);
}

// Calls one export after another on one session and compares the complete record of each. The
// sizes and timeouts differ from argument to argument, so two swapped arguments would change the
// text.
TEST(Scenario, EveryExportReachesItsSlotWithItsArgumentsInOrder) {
    tSessionRef ref = 0;
    ASSERT_EQ(qvCreateSession("db", "c", "l", "CAN1", qvMode_FrameInStream, &ref), kOk);
    ASSERT_EQ(ref, 0x400001u);
    char frames[64] = {};
    char bytes[16] = {};
    double values[4] = {};
    uint64_t stamps[4] = {};
    uint32_t pairs[2] = {};
    uint32_t count = 0;
    uint64_t start = 0;
    double delta = 0;
    int32_t fault = 0;
    // The hdn variants take arrays of buffer pointers. Their expected text holds the address of
    // the outer array, not of the buffers in it.
    double* valueBuffers[1] = {values};
    uint64_t* stampBuffers[1] = {stamps};
    const double* constValueBuffers[1] = {values};
    const uint64_t* constStampBuffers[1] = {stamps};
    uint32_t state[6] = {};
    // Copies as const void*, the form %p can take; a double* or uint64_t* would not match the
    // format that Line is declared to check.
    const void* f = frames;
    const void* b = bytes;
    const void* v = values;
    const void* s = stamps;
    const void* p = pairs;
    const void* n = &count;

    // The call runs later, in the loop, while the expected text is built together with the table.
    // That works because the session already exists and the locals keep their addresses; the
    // lambdas capture them by reference, so they must outlive the table.
    struct tCase {
        const char* name;
        std::function<tApiStatus()> call;
        std::string expected;
    };
    // The leading 1 in each line is the handle, what remains of 0x400001 without the plug-in's
    // digit. The record need not follow the export's parameter order: qvWriteSignalXY takes the
    // timeout 0.75 second and the pairs last, but the record shows the pairs first and the timeout
    // at the end. The row for qvClear stands last since it closes the session.
    const std::vector<tCase> cases = {
        {"qvReadFrame", [&] { return qvReadFrame(ref, frames, 64, 1.5, &count); },
         Line("ReadFrame 1 %p 64 %p 1.5", f, n)},
        {"qvhdnReadFrame", [&] { return qvhdnReadFrame(ref, frames, 64, 3, 2.5, &count); },
         Line("hdnReadFrame 1 %p 64 3 %p 2.5", f, n)},
        {"qvWriteFrame", [&] { return qvWriteFrame(ref, frames, 48, -1.0); }, Line("WriteFrame 1 %p 48 -1", f)},
        {"qvReadSignalSinglePoint", [&] { return qvReadSignalSinglePoint(ref, values, 32, stamps, 24); },
         Line("ReadSignalSinglePoint 1 %p 32 %p 24", v, s)},
        {"qvWriteSignalSinglePoint", [&] { return qvWriteSignalSinglePoint(ref, values, 16); },
         Line("WriteSignalSinglePoint 1 %p 16", v)},
        {"qvReadSignalWaveform", [&] { return qvReadSignalWaveform(ref, 0.25, &start, &delta, values, 32, &count); },
         Line("ReadSignalWaveform 1 %p %p %p 32 %p 0.25", static_cast<void*>(&start), static_cast<void*>(&delta), v,
              n)},
        {"qvWriteSignalWaveform", [&] { return qvWriteSignalWaveform(ref, 0.5, values, 24); },
         Line("WriteSignalWaveform 1 %p 24 0.5", v)},
        {"qvReadSignalXY", [&] { return qvReadSignalXY(ref, &start, values, 32, stamps, 24, pairs, 8); },
         Line("ReadSignalXY 1 %p %p 32 %p 24 %p 8", static_cast<void*>(&start), v, s, p)},
        {"qvWriteSignalXY", [&] { return qvWriteSignalXY(ref, 0.75, values, 32, stamps, 24, pairs, 8); },
         Line("WriteSignalXY 1 %p 8 %p 32 %p 24 0.75", p, v, s)},
        {"qvhdnReadSignalWaveform",
         [&] { return qvhdnReadSignalWaveform(ref, 1.25, &start, &delta, valueBuffers, 32, &count); },
         Line("hdnReadSignalWaveform 1 %p %p %p 32 %p 1.25", static_cast<void*>(&start), static_cast<void*>(&delta),
              static_cast<void*>(valueBuffers), n)},
        {"qvhdnWriteSignalWaveform", [&] { return qvhdnWriteSignalWaveform(ref, 1.75, constValueBuffers, 16); },
         Line("hdnWriteSignalWaveform 1 %p 16 1.75", static_cast<const void*>(constValueBuffers))},
        {"qvhdnReadSignalXY",
         [&] { return qvhdnReadSignalXY(ref, &start, valueBuffers, 32, stampBuffers, 24, pairs, 8); },
         Line("hdnReadSignalXY 1 %p %p 32 %p 24 %p 8", static_cast<void*>(&start), static_cast<void*>(valueBuffers),
              static_cast<void*>(stampBuffers), p)},
        {"qvhdnWriteSignalXY",
         [&] { return qvhdnWriteSignalXY(ref, 2.25, pairs, 8, constValueBuffers, 32, constStampBuffers, 24); },
         Line("hdnWriteSignalXY 1 %p 8 %p 32 %p 24 2.25", p, static_cast<const void*>(constValueBuffers),
              static_cast<const void*>(constStampBuffers))},
        {"qvConvertFramesToSignalsSinglePoint",
         [&] { return qvConvertFramesToSignalsSinglePoint(ref, frames, 64, values, 32, stamps, 24); },
         Line("ConvertFramesToSignalsSinglePoint 1 %p 64 %p 32 %p 24", f, v, s)},
        {"qvConvertSignalsToFramesSinglePoint",
         [&] { return qvConvertSignalsToFramesSinglePoint(ref, values, 32, frames, 64, &count); },
         Line("ConvertSignalsToFramesSinglePoint 1 %p 32 %p 64 %p", v, f, n)},
        {"qvConvertFramesToByteArraySinglePoint",
         [&] { return qvConvertFramesToByteArraySinglePoint(ref, frames, 64, bytes, 16); },
         Line("ConvertFramesToByteArraySinglePoint 1 %p 64 %p 16", f, b)},
        {"qvConvertByteArrayToFramesSinglePoint",
         [&] { return qvConvertByteArrayToFramesSinglePoint(ref, bytes, 16, frames, 64, &count); },
         Line("ConvertByteArrayToFramesSinglePoint 1 %p 16 %p 64 %p", b, f, n)},
        {"qvStart", [&] { return qvStart(ref, 2); }, Line("Start 1 2")},
        {"qvStop", [&] { return qvStop(ref, 1); }, Line("Stop 1 1")},
        {"qvFlush", [&] { return qvFlush(ref); }, Line("Flush 1")},
        {"qvWait", [&] { return qvWait(ref, 3, 9, 0.125, &count); }, Line("Wait 1 3 9 %p 0.125", n)},
        {"qvReadState", [&] { return qvReadState(ref, 0x1234, 24, state, &fault); },
         Line("ReadState 1 0x1234 24 %p %p", static_cast<void*>(state), static_cast<void*>(&fault))},
        {"qvWriteState", [&] { return qvWriteState(ref, 0x4321, 8, state); },
         Line("WriteState 1 0x4321 8 %p", static_cast<void*>(state))},
        {"qvConnectTerminals", [&] { return qvConnectTerminals(ref, "StartTrigger", "FrontPanel0"); },
         Line("ConnectTerminals 1 StartTrigger FrontPanel0")},
        {"qvDisconnectTerminals", [&] { return qvDisconnectTerminals(ref, "A", nullptr); },
         Line("DisconnectTerminals 1 A (null)")},
        {"qvhdnCreateVzTiming_FlexRayMacrotick", [&] { return qvhdnCreateVzTiming_FlexRayMacrotick(ref, "tick", -4); },
         Line("hdnCreateVzTiming_FlexRayMacrotick 1 tick -4")},
        {"qvGetPropertySize", [&] { return qvGetPropertySize(ref, qvPropSession_Mode, &count); },
         Line("GetPropertySize 1 0x100004 %p", n)},
        {"qvGetProperty", [&] { return qvGetProperty(ref, qvPropSession_IntfName, 64, frames); },
         Line("GetProperty 1 0x3100013 64 %p", f)},
        {"qvSetProperty", [&] { return qvSetProperty(ref, qvPropSession_ResampRate, 8, values); },
         Line("SetProperty 1 0x1100007 8 %p", v)},
        {"qvSetProperty without value", [&] { return qvSetProperty(ref, qvPropSession_IntfName, 9, nullptr); },
         Line("SetProperty 1 0x3100013 9 (nil)")},
        {"qvGetSubPropertySize", [&] { return qvGetSubPropertySize(ref, 2, 0x00100083, &count); },
         Line("GetSubPropertySize 1 2 0x100083 %p", n)},
        {"qvGetSubProperty", [&] { return qvGetSubProperty(ref, 3, 0x09100099, 8, stamps); },
         Line("GetSubProperty 1 3 0x9100099 8 %p", s)},
        {"qvSetSubProperty", [&] { return qvSetSubProperty(ref, 4, 0x03100086, 5, "abcd"); },
         Line("SetSubProperty 1 4 0x3100086 5 %p", static_cast<const void*>("abcd"))},
        {"qvReadFrame with no buffer and size 0", [&] { return qvReadFrame(ref, nullptr, 0, 0.0, nullptr); },
         Line("ReadFrame 1 (nil) 0 (nil) 0")},
        {"qvClear", [&] { return qvClear(ref); }, Line("CloseSession 1")},
    };
    // The record is emptied before each call and compared as a whole, so an extra call into the
    // plug-in fails the test as much as a wrong one.
    for (const tCase& c : cases) {
        Clear(kSessionPlugIn);
        EXPECT_EQ(c.call(), kOk) << c.name;
        EXPECT_EQ(Calls(kSessionPlugIn), c.expected) << c.name;
    }
    // Outputs come back from the plug-in untouched.
    count = 0;
    // The session was closed by the last row above, but the recording module accepts any handle,
    // so the call still succeeds. The count was reset to 0 because earlier rows had already
    // written to it.
    ASSERT_EQ(qvReadFrame(ref, frames, 64, 0, &count), kOk);
    EXPECT_EQ(count, apitest::kWrittenU32);
    uint32_t size = 0;
    ASSERT_EQ(qvGetPropertySize(ref, qvPropSession_Mode, &size), kOk);
    EXPECT_EQ(size, apitest::kWrittenU32);
}

// Both sessions are valid and no status is injected, so each refusal below comes from the pointer
// checks alone.
TEST(Scenario, PointerChecksComeBeforeTheSession) {
    tSessionRef ref = 0;
    ASSERT_EQ(qvCreateSession("db", "c", "l", "CAN1", qvMode_FrameInStream, &ref), kOk);
    tSessionRef enet = 0;
    ASSERT_EQ(qvCreateSession("db", "c", "l", "ENET1", qvMode_FrameInStream, &enet), kOk);
    Clear(kSessionPlugIn);
    Clear(kEthernetPlugIn);
    char buffer[8];
    uint32_t count = 0;
    // The size matters: a null buffer with size 1 is refused, while the table of the previous test
    // has the same export accept null pointers with size 0.
    EXPECT_EQ(qvReadFrame(ref, nullptr, 1, 0, &count), kelvornErrNullPointer);
    EXPECT_EQ(qvReadFrame(ref, buffer, 1, 0, nullptr), kelvornErrNullPointer);
    EXPECT_EQ(qvWriteFrame(ref, nullptr, 1, 0), kelvornErrNullPointer);
    EXPECT_EQ(qvGetProperty(ref, qvPropSession_Mode, 4, nullptr), kelvornErrNullPointer);
    EXPECT_EQ(qvGetPropertySize(ref, qvPropSession_Mode, nullptr), kelvornErrNullPointer);
    // Here the missing count is refused even with size 0, unlike in qvReadFrame.
    EXPECT_EQ(qvhdnReadFrameEthernet(enet, buffer, 0, 0, nullptr), kelvornErrNullPointer);
    EXPECT_EQ(qvhdnReadFrameEthernet(enet, nullptr, 2, 0, &count), kelvornErrNullPointer);
    // The API refuses these calls itself; nothing gets as far as a plug-in.
    EXPECT_EQ(Calls(kSessionPlugIn) + Calls(kEthernetPlugIn), "");
    // The hidden read is not checked.
    EXPECT_EQ(qvhdnReadFrame(ref, nullptr, 5, 1, 0, nullptr), kOk);
    EXPECT_EQ(Calls(kSessionPlugIn), Line("hdnReadFrame 1 (nil) 5 1 (nil) 0"));
}

TEST(Scenario, EthernetExportsNeedEthernetSessions) {
    tSessionRef can = 0;
    tSessionRef enet = 0;
    ASSERT_EQ(qvCreateSession("db", "c", "l", "CAN1", qvMode_FrameInStream, &can), kOk);
    ASSERT_EQ(qvCreateSession("db", "c", "l", "ENET2", qvMode_FrameInStream, &enet), kOk);
    ASSERT_EQ(enet, 0x700001u);
    char headers[32];
    uint32_t count = 0;
    uint8_t state[24];
    Clear(kSessionPlugIn);
    Clear(kEthernetPlugIn);
    // The four calls name a live CAN session, so the refusal is about its kind and not about the
    // reference.
    EXPECT_EQ(qvhdnReadFrameEthernet(can, headers, 2, 1.0, &count), kelvornErrNotSupported);
    EXPECT_EQ(qvhdnWriteFrameEthernet2(can, headers, 2, 1.0), kelvornErrNotSupported);
    EXPECT_EQ(qvReadStateTimeTrigger(can, 1.0, 24, state), kelvornErrNotSupported);
    EXPECT_EQ(qvFutureTimeTrigger(can, 123456789012ull, 2), kelvornErrNotSupported);
    EXPECT_EQ(Calls(kSessionPlugIn) + Calls(kEthernetPlugIn), "");

    EXPECT_EQ(qvhdnReadFrameEthernet(enet, headers, 2, 1.0, &count), kOk);
    EXPECT_EQ(qvhdnWriteFrameEthernet2(enet, headers, 3, 2.0), kOk);
    EXPECT_EQ(qvReadStateTimeTrigger(enet, 0.5, 24, state), kOk);
    // 123456789012 does not fit in 32 bits, so finding it whole in the record shows that the time
    // is not cut on the way.
    EXPECT_EQ(qvFutureTimeTrigger(enet, 123456789012ull, 2), kOk);
    EXPECT_EQ(qvStart(enet, 0), kOk);
    // Both plug-ins have a handle 1 here, so only the record a line appears in tells them apart.
    // The last line shows that a general export such as qvStart is routed by the reference too.
    EXPECT_EQ(Calls(kEthernetPlugIn),
              Line("hdnReadFrameEthernet 1 %p 2 %p 1", static_cast<void*>(headers), static_cast<void*>(&count)) +
                  Line("hdnWriteFrameEthernet2 1 %p 3 2", static_cast<void*>(headers)) +
                  Line("ReadStateTimeTrigger 1 24 %p 0.5", static_cast<void*>(state)) +
                  Line("FutureTimeTrigger 1 123456789012 2") + Line("Start 1 0"));
    EXPECT_EQ(Calls(kSessionPlugIn), "");
}

TEST(Scenario, ReferencesThatNameNoSessionAreRefused) {
    tSessionRef ref = 0;
    ASSERT_EQ(qvCreateSession("db", "c", "l", "CAN1", qvMode_FrameInStream, &ref), kOk);
    Clear(kSessionPlugIn);
    // Four ways to miss: 5 is no plug-in's digit, 0x1000000 and 0x000001 have no digit at all, and
    // 0x1400001 has the right 4 but a 1 above it.
    for (const tSessionRef bad : {0x500001u, 0x1000000u, 0x1400001u, 0x000001u}) {
        EXPECT_EQ(qvStart(bad, 0), kelvornErrInvalidReference) << std::hex << bad;
        // The null size place makes no difference: the status is the one for the bad reference.
        EXPECT_EQ(qvGetSubPropertySize(bad, 0, 1, nullptr), kelvornErrInvalidReference) << std::hex << bad;
    }
    uint32_t value = 0;
    EXPECT_EQ(qvGetProperty(0x02000000, qvPropSession_Mode, 4, &value), kelvornErrInvalidReference);
    // Accepted by the reference check, refused by the property exports' routing.
    EXPECT_EQ(qvGetProperty(0x0F400001, qvPropSession_Mode, 4, &value), kelvornErrInvalidReference);
    EXPECT_EQ(Calls(kSessionPlugIn), "");
    // ... and handed to the plug-in by the others.
    EXPECT_EQ(qvFlush(0x0F400002), kOk);
    // Only the plug-in's digit is removed, so 0x0F400002 reaches the plug-in as handle 0x0F000002
    // with its upper bits intact.
    EXPECT_EQ(Calls(kSessionPlugIn), Line("Flush %u", 0x0F000002u));
}

TEST(Scenario, StatusesOfThePlugInAreTranslatedAndLogged) {
    tSessionRef ref = 0;
    ASSERT_EQ(qvCreateSession("db", "c", "l", "CAN1", qvMode_FrameInStream, &ref), kOk);
    // Log sizes are compared from here on, because creating the session has already left text in
    // the file.
    const size_t logBefore = ErrorLog().size();
    ASSERT_GT(logBefore, 0u);
    // A code of the product's own family comes back to the caller unchanged.
    FailNext(kSessionPlugIn, int32_t(0xBFF6300A), 1);
    EXPECT_EQ(qvStart(ref, 0), int32_t(0xBFF6300A));
    EXPECT_EQ(ErrorLog().size(), logBefore);  // user errors are off by default
    FailNext(kSessionPlugIn, 1, 2);
    // The other kind of status is not passed on: the caller sees only the internal error, and the
    // original code 1 survives in the log row checked below.
    EXPECT_EQ(qvStop(ref, 0), kelvornErrInternal);
    const std::string log = ErrorLog();
    // One row is 128 characters including its line end, so this also proves that a single row was
    // added.
    ASSERT_EQ(log.size(), logBefore + 128);
    const std::string row = log.substr(logBefore);
    // The fields have fixed columns: 14 characters from 35, 15 from 49 and 9 from 64. The
    // plug-in's original code stands right-aligned in the 16 characters from 94. A change to a
    // width moves the offsets behind it.
    EXPECT_EQ(row.substr(35, 14), "Error         ");
    EXPECT_EQ(row.substr(49, 15), "Internal       ");
    EXPECT_EQ(row.substr(64, 9), "       26");  // the plug-in's component
    EXPECT_EQ(row.substr(94, 16), "      0x00000001");
    // A product code outside the family becomes an internal error, logged as "User".
    FailNext(kSessionPlugIn, 7, 1);
    EXPECT_EQ(qvFlush(ref), kelvornErrInternal);
    // ... and a creation refused by the plug-in leaves the 0 written before it.
    FailNext(kSessionPlugIn, int32_t(0xBFF6308A), 1);
    // Starts as a value that is neither 0 nor a reference, so the final 0 must have been written
    // by the call. A name refused by the parser behaves differently and leaves the place alone.
    tSessionRef refused = 0x55;
    EXPECT_EQ(qvCreateSession("db", "c", "l", "CAN9", qvMode_FrameInStream, &refused), kelvornErrInterfaceNotFound);
    EXPECT_EQ(refused, 0u);
}

TEST(Scenario, WithoutTheEthernetPlugInClassicSessionsStillWork) {
    tSessionRef ref = 0;
    EXPECT_EQ(qvCreateSession("db", "c", "l", "CAN1", qvMode_FrameInStream, &ref), kOk);
    EXPECT_EQ(ref, 0x400001u);
    // The name itself is valid, so the status is the internal error and not
    // kelvornErrInterfaceNotFound.
    EXPECT_EQ(qvCreateSession("db", "c", "l", "ENET1", qvMode_FrameInStream, &ref), kelvornErrInternal);
    // The digit 7 is still recognized without its plug-in, so this is not reported as an invalid
    // reference.
    EXPECT_EQ(qvStart(0x700001, 0), kelvornErrInternal);
    EXPECT_FALSE(IsLoaded(kEthernetPlugIn));
}

// Runs under two table rows that make the load fail in different ways. The row supplies the
// expected status, and each later call must return that same one.
TEST(Scenario, AFailedFirstLoadStaysForTheProcess) {
    tSessionRef ref = 0;
    const tApiStatus first = qvCreateSession("db", "c", "l", "CAN1", qvMode_FrameInStream, &ref);
    const char* expected = std::getenv("APITEST_LOAD_FAILURE");
    ASSERT_NE(expected, nullptr);
    // The text is read as unsigned hex because a value such as 0xBFF63014 is above the largest
    // signed 32-bit number; the cast then gives the negative status.
    EXPECT_EQ(first, tApiStatus(std::strtoul(expected, nullptr, 16)));
    EXPECT_EQ(qvCreateSession("db", "c", "l", "CAN1", qvMode_FrameInStream, &ref), first);
    // The load result comes before the other checks, so the made-up reference is never judged.
    EXPECT_EQ(qvReadFrame(0x400001, nullptr, 0, 0, nullptr), first);
    uint32_t system = 0;
    // The system and device exports share the failed load, even though no session is involved.
    EXPECT_EQ(qvSystemOpen(&system), first);
    EXPECT_EQ(qvBlink(0x1000011, 1), first);
    // An error session names no interface, yet it needs the plug-in as well and fails alike.
    EXPECT_EQ(qvhdnCreateErrorSession(1, &ref), first);
}

}  // namespace
