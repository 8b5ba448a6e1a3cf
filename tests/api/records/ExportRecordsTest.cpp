// The trace record, the call-log record and the error-log row of exports of
// every family, with inputs and outputs of known values; a trace record's
// line must be the export's own place in the source. No session and no
// system exists in this process, so session and hardware exports end at
// their lookup (or their argument checks); database forwards reach the
// database library.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "api/calllog/CallLog.h"
#include "kelvorn.h"
#include "kelvornDB.h"
#include "support/TestSupport.h"
#include "tests/api/records/RecordCapture.h"
#include "tests/api/support/ErrorLogFixture.h"

namespace {

// Appears in the traces as u4:4194305, the decimal form of 0x400001. Nothing in the process opened
// this session, so a call that passes its argument checks ends with bff63020. A null pointer is
// found earlier: qvReadFrame with a null buffer gives bff63015 for the same reference, and its
// error row ends in 8/3 where the failed lookup gives 8/9.
constexpr tSessionRef kSession = 0x400001;
// Passed as it is to qvSystemClose and to one qvGetProperty row, where the trace shows 16777216.
// The device and interface rows write their references out as 0x1000010 and 0x1000011, which share
// its top byte. The rows named "other top byte" use 0x02000000 instead: the status is still
// bff63020, but the error row changes from 8/9 to 8/3.
constexpr uint32_t kHardware = 0x1000000;
// A database reference that nothing opened, traced as 2164260983; qvdbMerge also takes the next
// number, 2164260984, so that target and source can be told apart in its record. Exports that have
// to find the database end with bff63131. Two rows succeed with it all the same: qvdbCloseDatabase
// returns 0, and qvhdndbGetReferenceClass returns 0 and writes 65536.
constexpr uint32_t kNoDatabase = 0x81000077;

// Inputs and outputs every case may use; outputs start at known values.
struct tArgs {
    // The rows pass sizes up to 32 with this array, so it must not become shorter than that. The
    // first four bytes are set and the rest are zero. How many bytes a record covers follows from
    // the arguments: qvWriteFrame with size 8 logs "P 1 1 8", one-byte elements and 8 bytes in
    // all, while the failed qvReadFrame logs "R 0 1 3" because its returned count still holds 3.
    uint8_t frames[32] = {1, 2, 3, 4};
    // Four doubles are 32 bytes, the largest size the rows pass with it. The first element is the
    // one that reaches the traces of the single-point calls, as "[Value %f =f8:1.5]". All four
    // values are exact in binary, so their printed form does not depend on rounding.
    double values[4] = {1.5, 2.5, 3.5, 4.5};
    // Also 32 bytes, to match the sizes passed with it. The trace of qvReadSignalSinglePoint shows
    // the first element as "[Timestamp %llu =u8:10]", and with size 16 its log covers two
    // elements, "R 1 8 16".
    uint64_t stamps[4] = {10, 20, 30, 40};
    // Two entries of 4 bytes make the size 8 that the XY rows pass. The first entry appears in the
    // trace of qvReadSignalXY as "[NumPairs %d =u4:2]".
    uint32_t pairs[2] = {2, 2};
    // The exports that take an array of channel buffers get this one-element array, whose pointer
    // leads to values in the same object. A copied tArgs would still point into the original, so
    // the object is built in place for each test and handed to the row by reference.
    double* valueBuffers[1] = {values};
    // Same arrangement for the timestamps, with the same limit on copying; the two hidden XY
    // exports take it next to valueBuffers.
    uint64_t* stampBuffers[1] = {stamps};
    // Serves mainly as an output. Starting at 3 and not at 0 makes the record tell what a failed
    // call did with it: "[NumberOfBytesReturned %d =u4:3]" means the export left it alone, while
    // "[DbObjectRef %x =u4:0]" in the qvdbCreateObject row means it was set to 0. The value also
    // scales logged buffers: qvReadSignalWaveform logs 3 doubles as "R 0 8 24".
    uint32_t count = 3;
    // Second output for exports that have two. It differs from count so that exchanged outputs
    // change the record: qvhdndbSearchDatabase must show 3 for numResults and 5 for
    // numTotalResults.
    uint32_t count2 = 5;
    // An output in qvReadSignalWaveform, where it is recorded as "[StartTime %llu =u8:77]". The
    // two XY read rows pass the same variable as their time limit; qvReadSignalXY records that one
    // only as a pointer, "[TimeLimit %p =p8:set]", so 77 does not show there.
    uint64_t start = 77;
    // One eighth is exact in binary and therefore prints as plain 0.125 in the trace of
    // qvReadSignalWaveform.
    double delta = 0.125;
    // Negative on purpose of the record: qvReadState must show it signed, as "[Fault %d =i4:-4]".
    // Recorded as unsigned it would become 4294967292.
    int32_t fault = -4;
    // Four different bytes, so a lost or exchanged byte changes the number. The traces show it in
    // decimal, 287454020, even where the format beside it is %x. Rows pass it with size 4, both as
    // a value to set and as an output that a failed read leaves in place.
    uint32_t u32 = 0x11223344;
    // The value behind the 8-byte floating-point property rows. The same variable is recorded as
    // "[PropertyValue %f =f8:6.25]" whether the row reads the property or sets it.
    double f64 = 6.25;
    // Needs more than 32 bits, so a record that kept only the lower half would differ. In full it
    // is 72623859790382856 in decimal, which the u64 property rows show; the lower half alone
    // would be 84281096.
    uint64_t u64 = 0x0102030405060708ull;
    // Sixteen bytes, the largest size passed with it. The content is 4 characters long, and the
    // two records count it differently: the trace includes the terminating zero and shows
    // "t5:Body", the log leaves it out and shows "R 0 1 4 StringValue". The qvdbSetProperty row
    // passes 5, which is the text with its zero.
    char text[16] = "Body";
    // Starts as true so that a record can show where the value came from. As an input to
    // qvSetProperty it is read and recorded as 1. As the output of the failed qvStopSelfTest it is
    // recorded as 0, although the variable holds true, because the export does not read it after a
    // failure.
    bool flag = true;
    // Raw bytes for the record that SearchRecord fills. The last field ends at byte 36, so 40
    // bytes hold it all, and whatever SearchRecord does not write stays zero.
    uint8_t search[40] = {};
};

// A search record: keyword, type count, limit, offset and flags.
const void* SearchRecord(tArgs& a) {
    // The record receives the address of this text, not the characters. A string literal lives as
    // long as the program, so the address is still good when the export follows it and traces
    // "[keyword %s =t6:Speed]": five characters and the terminating zero.
    static const char* const keyword = "Speed";
    // The order here is the order in the record. The trace of the row that uses it names the four
    // values in turn: numObjectTypes 2, limit 50, offset 10 and flags 3. All four differ, so
    // exchanged fields would be noticed.
    const uint32_t fields[4] = {2, 50, 10, 0x3};
    // Copied as bytes because offset 4 is not aligned for an 8-byte pointer, and storing through a
    // cast pointer there would be undefined. With 8-byte pointers it fills bytes 4 to 11; bytes 0
    // to 3 and 12 to 19 keep their zeros.
    std::memcpy(a.search + 4, &keyword, sizeof keyword);
    // Sixteen bytes from offset 20, so the fields lie at 20, 24, 28 and 32. Moving one of these
    // offsets would make the export read other values and change the expected trace.
    std::memcpy(a.search + 20, fields, sizeof fields);
    // Points into the caller's tArgs and is valid only as long as that object. The row calls this
    // inside the argument list of the export, on the same object, so the record outlives the call.
    return a.search;
}

// One row is one test: a name, a call and the complete record that the call must leave. In a trace
// each entry reads as name, format and then type, size and value: "[Timeout %f =f8:0.5]" is an
// 8-byte floating-point 0.5. Pointers are reduced to set or null, since an address would differ
// from run to run. An entry can be absent: qvDisconnectTerminals with a null destination traces
// only the source, while its log keeps the parameter with length 0.
struct tCase {
    // Identifies the row in three places: as part of the test's name, in the printed parameter and
    // in the failure text. Rows for the same export add a few words, such as "null", and must
    // still differ once every character other than a letter or digit has become an underscore.
    const char* name;
    // Receives the arguments by reference, so the export writes into the object the test owns, and
    // rows that need no buffer simply leave the parameter unnamed. The lambdas capture nothing;
    // what varies between rows is written out in the call itself.
    std::function<tApiStatus(tArgs&)> call;
    // Compared character by character, including the space after an empty "trace: " or "log: ". In
    // the log, P entries are parameters and EP is their count; R entries are results, F is the
    // final status and ER counts both. For qvReadFrame, P 0 to P 4 give EP 5, and R 0, R 1 and F 2
    // give ER 3. Trace names stop after 30 characters, as in qvConvertFramesToSignalsSingle, while
    // the log has the full name.
    const char* expected;
};

// clang-format off
const tCase kCases[] = {
    // ---- frames, signals, conversions, states, control ----
    {"qvReadFrame", [](tArgs& a) { return qvReadFrame(kSession, a.frames, 24, 0.5, &a.count); },
     R"(status bff63020
trace: qvReadFrame c8 f3 sbff63020 [a_SessionRef %x =u4:4194305] [l_pBuffer %p =p8:set] [a_SizeOfFrameBuffer %d =u4:24] [Timeout %f =f8:0.5] [r_pNumberOfBytesReturned %p =p8:set] [NumberOfBytesReturned %d =u4:3]
log: C qvReadFrame; P 0 4 4 a_SessionRef 82; P 1 8 8 l_pBuffer 82; P 2 4 4 a_SizeOfFrameBuffer 71; P 3 8 8 Timeout 81; P 4 8 8 r_pNumberOfBytesReturned 82; EP 5; R 0 1 3 l_pBuffer 82; R 1 4 4 *r_pNumberOfBytesReturned 71; F 2 4 4 l_ExternalStatus 75 0; ER 3; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvReadFrame null", [](tArgs& a) { return qvReadFrame(kSession, nullptr, 24, 0.5, &a.count); },
     R"(status bff63015
trace: qvReadFrame c8 f3 sbff63015 [a_SessionRef %x =u4:4194305] [l_pBuffer %p =p8:null] [a_SizeOfFrameBuffer %d =u4:24] [Timeout %f =f8:0.5] [r_pNumberOfBytesReturned %p =p8:set] [NumberOfBytesReturned %d =u4:3]
log: C qvReadFrame; P 0 4 4 a_SessionRef 82; P 1 8 8 l_pBuffer 82; P 2 4 4 a_SizeOfFrameBuffer 71; P 3 8 8 Timeout 81; P 4 8 8 r_pNumberOfBytesReturned 82; EP 5; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/8/3/0xbff63015)"},
    {"qvhdnReadFrame", [](tArgs& a) { return qvhdnReadFrame(kSession, a.frames, 24, 2, 0.5, &a.count); },
     R"(status bff63020
trace: qvhdnReadFrame c8 f3 sbff63020 [a_SessionRef %x =u4:4194305] [l_pBuffer %p =p8:set] [a_SizeOfFrameBuffer %d =u4:24] [NumberOfFramesToRead %d =u4:2] [Timeout %f =f8:0.5] [NumberOfBytesReturned %d =u4:3]
log: C qvReadFrame; P 0 4 4 a_SessionRef 82; P 1 8 8 l_pBuffer 82; P 2 8 8 Timeout 81; P 3 8 8 r_pNumberOfBytesReturned 82; EP 4; R 0 1 3 l_pBuffer 82; R 1 4 4 *r_pNumberOfBytesReturned 71; F 2 4 4 l_ExternalStatus 75 0; ER 3; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvWriteFrame", [](tArgs& a) { return qvWriteFrame(kSession, a.frames, 8, 1.0); },
     R"(status bff63020
trace: qvWriteFrame c8 f3 sbff63020 [a_SessionRef %x =u4:4194305] [a_pFrameBuffer %p =p8:set] [a_SizeOfFrameBuffer %d =u4:8] [Timeout %f =f8:1]
log: C qvWriteFrame; P 0 4 4 a_SessionRef 82; P 1 1 8 a_pFrameBuffer 82; P 2 4 4 a_SizeOfFrameBuffer 71; P 3 8 8 Timeout 81; EP 4; R 0 1 8 a_pFrameBuffer 82; F 1 4 4 l_ExternalStatus 75 0; ER 2; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvWriteFrame null", [](tArgs&) { return qvWriteFrame(kSession, nullptr, 8, 1.0); },
     R"(status bff63015
trace: qvWriteFrame c8 f3 sbff63015 [a_SessionRef %x =u4:4194305] [a_pFrameBuffer %p =p8:null] [a_SizeOfFrameBuffer %d =u4:8] [Timeout %f =f8:1]
log: C qvWriteFrame; P 0 4 4 a_SessionRef 82; P 1 1 0 a_pFrameBuffer 82; P 2 4 4 a_SizeOfFrameBuffer 71; P 3 8 8 Timeout 81; EP 4; R 0 1 0 a_pFrameBuffer 82; F 1 4 4 l_ExternalStatus 75 0; ER 2; X
errors: 1 Error/User/8/3/0xbff63015)"},
    {"qvhdnReadFrameEthernet", [](tArgs& a) { return qvhdnReadFrameEthernet(kSession, a.frames, 2, 0.25, &a.count); },
     R"(status bff63020
trace: qvhdnReadFrameEthernet c8 f3 sbff63020 [SessionRef %x =u4:4194305] [HeaderArray %p =p8:set] [ArrayLength %d =u4:2] [Timeout %f =f8:0.25] [NumberOfFramesReturned %d =u4:3]
log: C qvhdnReadFrameEthernet; P 0 4 4 SessionRef 82; P 1 8 8 HeaderArray 82; P 2 4 4 ArrayLength 71; P 3 8 8 Timeout 81; P 4 8 8 NumberOfFramesReturned 82; EP 5; R 0 4 4 *NumberOfFramesReturned 71; F 1 4 4 l_ExternalStatus 75 0; ER 2; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvhdnReadFrameEthernet null", [](tArgs& a) { return qvhdnReadFrameEthernet(kSession, a.frames, 2, 0.25, nullptr); },
     R"(status bff63015
trace: qvhdnReadFrameEthernet c8 f3 sbff63015 [SessionRef %x =u4:4194305] [HeaderArray %p =p8:set] [ArrayLength %d =u4:2] [Timeout %f =f8:0.25]
log: C qvhdnReadFrameEthernet; P 0 4 4 SessionRef 82; P 1 8 8 HeaderArray 82; P 2 4 4 ArrayLength 71; P 3 8 8 Timeout 81; P 4 8 8 NumberOfFramesReturned 82; EP 5; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/8/3/0xbff63015)"},
    {"qvhdnWriteFrameEthernet2", [](tArgs& a) { return qvhdnWriteFrameEthernet2(kSession, a.frames, 1, 0.25); },
     R"(status bff63020
trace: qvhdnWriteFrameEthernet2 c8 f3 sbff63020 [SessionRef %x =u4:4194305] [Packets %p =p8:set] [PacketCount %d =u4:1] [Timeout %f =f8:0.25]
log: C qvhdnWriteFrameEthernet2; P 0 4 4 SessionRef 82; P 1 8 8 Packets 82; P 2 4 4 PacketCount 71; P 3 8 8 Timeout 81; EP 4; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvReadSignalSinglePoint", [](tArgs& a) { return qvReadSignalSinglePoint(kSession, a.values, 16, a.stamps, 16); },
     R"(status bff63020
trace: qvReadSignalSinglePoint c8 f3 sbff63020 [a_SessionRef %x =u4:4194305] [a_pValueBuffer %p =p8:set] [a_SizeOfValueBuffer %d =u4:16] [a_pTimestampBuffer %p =p8:set] [a_SizeOfTimestampBuffer %d =u4:16] [Value %f =f8:1.5] [Timestamp %llu =u8:10]
log: C qvReadSignalSinglePoint; P 0 4 4 a_SessionRef 82; P 1 8 8 a_pValueBuffer 82; P 2 4 4 a_SizeOfValueBuffer 71; P 3 8 8 a_pTimestampBuffer 82; P 4 4 4 a_SizeOfTimestampBuffer 71; EP 5; R 0 8 16 a_pValueBuffer 82; R 1 8 16 a_pTimestampBuffer 82; F 2 4 4 l_ExternalStatus 75 0; ER 3; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvWriteSignalSinglePoint", [](tArgs& a) { return qvWriteSignalSinglePoint(kSession, a.values, 24); },
     R"(status bff63020
trace: qvWriteSignalSinglePoint c8 f3 sbff63020 [a_SessionRef %x =u4:4194305] [a_pValueBuffer %p =p8:set] [a_SizeOfValueBuffer %d =u4:24]
log: C qvWriteSignalSinglePoint; P 0 4 4 a_SessionRef 82; P 1 8 24 a_pValueBuffer 82; P 2 4 4 a_SizeOfValueBuffer 71; EP 3; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvReadSignalWaveform", [](tArgs& a) { return qvReadSignalWaveform(kSession, 0.5, &a.start, &a.delta, a.values, 32, &a.count); },
     R"(status bff63020
trace: qvReadSignalWaveform c8 f3 sbff63020 [a_SessionRef %x =u4:4194305] [Timeout %f =f8:0.5] [a_pValueBuffer %p =p8:set] [a_SizeOfValueBuffer %d =u4:32] [NumberOfValuesReturned %d =u4:3] [StartTime %llu =u8:77] [DeltaTime %f =f8:0.125]
log: C qvReadSignalWaveform; P 0 4 4 a_SessionRef 82; P 1 8 8 Timeout 81; P 2 8 8 StartTime 82; P 3 8 8 DeltaTime 82; P 4 8 8 a_pValueBuffer 82; P 5 4 4 a_SizeOfValueBuffer 71; P 6 8 8 NumberOfValuesReturned 82; EP 7; R 0 8 24 a_pValueBuffer 82; R 1 4 4 *NumberOfValuesReturned 71; R 2 8 8 *DeltaTime 81; R 3 8 8 *StartTime 71; F 4 4 4 l_ExternalStatus 75 0; ER 5; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvWriteSignalWaveform", [](tArgs& a) { return qvWriteSignalWaveform(kSession, 0.5, a.values, 32); },
     R"(status bff63020
trace: qvWriteSignalWaveform c8 f3 sbff63020 [a_SessionRef %x =u4:4194305] [Timeout %f =f8:0.5] [a_pValueBuffer %p =p8:set] [a_SizeOfValueBuffer %d =u4:32]
log: C qvWriteSignalWaveform; P 0 4 4 a_SessionRef 82; P 1 8 8 Timeout 81; P 2 8 32 a_pValueBuffer 82; P 3 4 4 a_SizeOfValueBuffer 71; EP 4; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvReadSignalXY", [](tArgs& a) { return qvReadSignalXY(kSession, &a.start, a.values, 32, a.stamps, 32, a.pairs, 8); },
     R"(status bff63020
trace: qvReadSignalXY c8 f3 sbff63020 [a_SessionRef %x =u4:4194305] [TimeLimit %p =p8:set] [a_SizeOfValueBuffer %d =u4:32] [a_SizeOfTimestampBuffer %d =u4:32] [a_SizeOfNumPairsBuffer %d =u4:8] [NumPairs %d =u4:2]
log: C qvReadSignalXY; P 0 4 4 a_SessionRef 82; P 1 8 8 TimeLimit 82; P 2 8 8 a_pValueBuffer 82; P 3 4 4 a_SizeOfValueBuffer 71; P 4 8 8 a_pTimestampBuffer 82; P 5 4 4 a_SizeOfTimestampBuffer 71; P 6 8 8 a_pNumPairsBuffer 82; P 7 4 4 a_SizeOfNumPairsBuffer 71; EP 8; R 0 4 8 a_pNumPairsBuffer 82; F 1 4 4 l_ExternalStatus 75 0; ER 2; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvWriteSignalXY", [](tArgs& a) { return qvWriteSignalXY(kSession, 0.5, a.values, 32, a.stamps, 32, a.pairs, 8); },
     R"(status bff63020
trace: qvWriteSignalXY c8 f3 sbff63020 [a_SessionRef %x =u4:4194305] [Timeout %f =f8:0.5] [a_SizeOfValueBuffer %d =u4:32] [a_SizeOfTimestampBuffer %d =u4:32] [a_SizeOfNumPairsBuffer %d =u4:8]
log: C qvWriteSignalXY; P 0 4 4 a_SessionRef 82; P 1 8 8 Timeout 81; P 2 8 32 a_pValueBuffer 82; P 3 4 4 a_SizeOfValueBuffer 71; P 4 8 32 a_pTimestampBuffer 82; P 5 4 4 a_SizeOfTimestampBuffer 71; P 6 4 8 a_pNumPairsBuffer 82; P 7 4 4 a_SizeOfNumPairsBuffer 71; EP 8; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvhdnReadSignalWaveform", [](tArgs& a) { return qvhdnReadSignalWaveform(kSession, 0.5, &a.start, &a.delta, a.valueBuffers, 32, &a.count); },
     R"(status bff63020
trace: qvhdnReadSignalWaveform c8 f3 sbff63020 [a_SessionRef %x =u4:4194305] [Timeout %f =f8:0.5] [ValueBuffers %p =p8:set] [a_SizeOfValueBuffer %d =u4:32] [NumberOfValuesReturned %d =u4:3]
log: C qvReadSignalWaveform; P 0 4 4 a_SessionRef 82; P 1 8 8 Timeout 81; P 2 8 8 *StartTime 82; P 3 8 8 *DeltaTime 82; P 4 8 8 ValueBuffers[0] 82; P 5 4 4 a_SizeOfValueBuffer 71; P 6 8 8 *NumberOfValuesReturned 82; EP 7; R 0 8 24 ValueBuffers[0] 82; R 1 4 4 *NumberOfValuesReturned 71; F 2 4 4 l_ExternalStatus 75 0; ER 3; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvhdnWriteSignalWaveform", [](tArgs& a) { return qvhdnWriteSignalWaveform(kSession, 0.5, a.valueBuffers, 32); },
     R"(status bff63020
trace: qvhdnWriteSignalWaveform c8 f3 sbff63020 [a_SessionRef %x =u4:4194305] [Timeout %f =f8:0.5] [ValueBuffers %p =p8:set] [a_SizeOfValueBuffer %d =u4:32]
log: C qvWriteSignalWaveform; P 0 4 4 a_SessionRef 82; P 1 8 8 Timeout 81; P 2 8 32 ValueBuffers[0] 82; EP 3; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvhdnReadSignalXY", [](tArgs& a) { return qvhdnReadSignalXY(kSession, &a.start, a.valueBuffers, 32, a.stampBuffers, 32, a.pairs, 8); },
     R"(status bff63020
trace: 
log: 
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvhdnWriteSignalXY", [](tArgs& a) { return qvhdnWriteSignalXY(kSession, 0.5, a.pairs, 8, a.valueBuffers, 32, a.stampBuffers, 32); },
     R"(status bff63020
trace: qvhdnWriteSignalXY c8 f3 sbff63020 [a_SessionRef %x =u4:4194305] [Timeout %f =f8:0.5] [a_SizeOfNumPairsBuffer %d =u4:8] [a_SizeOfValueBuffer %d =u4:32] [a_SizeOfTimestampBuffer %d =u4:32]
log: 
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvConvertFramesToSignalsSinglePoint", [](tArgs& a) { return qvConvertFramesToSignalsSinglePoint(kSession, a.frames, 24, a.values, 16, a.stamps, 16); },
     R"(status bff63020
trace: qvConvertFramesToSignalsSingle c8 f3 sbff63020 [a_SessionRef %x =u4:4194305] [a_pFrameBuffer %p =p8:set] [a_NumberOfBytesForFrames %d =u4:24] [a_SizeOfValueBuffer %d =u4:16] [a_SizeOfTimestampBuffer %d =u4:16] [Value %f =f8:1.5]
log: C qvConvertFramesToSignalsSinglePoint; P 0 4 4 a_SessionRef 82; P 1 1 24 a_pFrameBuffer 82; P 2 4 4 a_NumberOfBytesForFrames 71; P 3 8 8 a_pValueBuffer 82; P 4 4 4 a_SizeOfValueBuffer 71; P 5 8 8 a_pTimestampBuffer 82; P 6 4 4 a_SizeOfTimestampBuffer 71; EP 7; R 0 8 16 a_pValueBuffer 82; R 1 8 16 a_pTimestampBuffer 82; F 2 4 4 l_ExternalStatus 75 0; ER 3; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvConvertSignalsToFramesSinglePoint", [](tArgs& a) { return qvConvertSignalsToFramesSinglePoint(kSession, a.values, 16, a.frames, 32, &a.count); },
     R"(status bff63020
trace: qvConvertSignalsToFramesSingle c8 f3 sbff63020 [a_SessionRef %x =u4:4194305] [a_pValueBuffer %p =p8:set] [a_SizeOfValueBuffer %d =u4:16] [a_pFrameBuffer %p =p8:set] [a_SizeOfFrameBuffer %d =u4:32] [NumberOfBytesReturned %d =u4:3]
log: C qvConvertSignalsToFramesSinglePoint; P 0 4 4 a_SessionRef 82; P 1 8 16 a_pValueBuffer 82; P 2 4 4 a_SizeOfValueBuffer 71; P 3 8 8 a_pFrameBuffer 82; P 4 4 4 a_SizeOfFrameBuffer 71; P 5 8 8 r_pNumberOfBytesReturned 82; EP 6; R 0 1 3 a_pFrameBuffer 82; R 1 4 4 *r_pNumberOfBytesReturned 71; F 2 4 4 l_ExternalStatus 75 0; ER 3; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvConvertFramesToByteArraySinglePoint", [](tArgs& a) { return qvConvertFramesToByteArraySinglePoint(kSession, a.frames, 24, a.text, 8); },
     R"(status bff63020
trace: qvConvertFramesToByteArraySing c8 f3 sbff63020 [a_SessionRef %x =u4:4194305] [a_pFrameBuffer %p =p8:set] [a_NumberOfBytesForFrames %d =u4:24] [a_pValueBuffer %p =p8:set] [a_SizeOfValueBuffer %d =u4:8]
log: C qvConvertFramesToByteArraySinglePoint; P 0 4 4 a_SessionRef 82; P 1 1 24 a_pFrameBuffer 82; P 2 4 4 a_NumberOfBytesForFrames 71; P 3 8 8 a_pValueBuffer 82; P 4 4 4 a_SizeOfValueBuffer 71; EP 5; R 0 1 8 a_pValueBuffer 82; F 1 4 4 l_ExternalStatus 75 0; ER 2; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvConvertByteArrayToFramesSinglePoint", [](tArgs& a) { return qvConvertByteArrayToFramesSinglePoint(kSession, a.text, 4, a.frames, 32, &a.count); },
     R"(status bff63020
trace: qvConvertByteArrayToFramesSing c8 f3 sbff63020 [a_SessionRef %x =u4:4194305] [a_pValueBuffer %p =p8:set] [a_SizeOfValueBuffer %d =u4:4] [a_pFrameBuffer %p =p8:set] [a_SizeOfFrameBuffer %d =u4:32] [NumberOfBytesReturned %d =u4:3]
log: C qvConvertByteArrayToFramesSinglePoint; P 0 4 4 a_SessionRef 82; P 1 1 4 a_pValueBuffer 82; P 2 4 4 a_SizeOfValueBuffer 71; P 3 8 8 a_pFrameBuffer 82; P 4 4 4 a_SizeOfFrameBuffer 71; P 5 8 8 r_pNumberOfBytesReturned 82; EP 6; R 0 1 3 a_pFrameBuffer 82; R 1 4 4 *r_pNumberOfBytesReturned 71; F 2 4 4 l_ExternalStatus 75 0; ER 3; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvStart", [](tArgs&) { return qvStart(kSession, 1); },
     R"(status bff63020
trace: qvStart c8 f3 sbff63020 [a_SessionRef %x =u4:4194305] [Scope %d =u4:1]
log: C qvStart; P 0 4 4 a_SessionRef 82; P 1 4 4 Scope 71; EP 2; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvStop", [](tArgs&) { return qvStop(kSession, 2); },
     R"(status bff63020
trace: qvStop c8 f3 sbff63020 [a_SessionRef %x =u4:4194305] [Scope %d =u4:2]
log: C qvStop; P 0 4 4 a_SessionRef 82; P 1 4 4 Scope 71; EP 2; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvFlush", [](tArgs&) { return qvFlush(kSession); },
     R"(status bff63020
trace: qvFlush c8 f3 sbff63020 [a_SessionRef %x =u4:4194305]
log: C qvFlush; P 0 4 4 a_SessionRef 82; EP 1; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvWait", [](tArgs& a) { return qvWait(kSession, 3, 9, 0.5, &a.count); },
     R"(status bff63020
trace: qvWait c8 f3 sbff63020 [a_SessionRef %x =u4:4194305] [Condition %d =u4:3] [ParamIn %d =u4:9] [Timeout %f =f8:0.5] [ParamOut %d =u4:3]
log: C qvWait; P 0 4 4 a_SessionRef 82; P 1 4 4 Condition 71; P 2 4 4 ParamIn 71; P 3 8 8 Timeout 81; P 4 8 8 ParamOut 82; EP 5; R 0 4 4 *ParamOut 71; F 1 4 4 l_ExternalStatus 75 0; ER 2; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvReadState", [](tArgs& a) { return qvReadState(kSession, 0x20, 4, &a.u32, &a.fault); },
     R"(status bff63020
trace: qvReadState c8 f3 sbff63020 [a_SessionRef %x =u4:4194305] [StateID %x =u4:32] [StateSize %d =u4:4] [StateValue %x =u4:287454020] [Fault %d =i4:-4]
log: C qvReadState; P 0 4 4 a_SessionRef 82; P 1 4 4 StateID 71; P 2 4 4 StateSize 71; P 3 8 8 stateValue 82; P 4 8 8 Fault 82; EP 5; R 0 1 4 stateValue 82; R 1 4 4 *Fault 71; F 2 4 4 l_ExternalStatus 75 0; ER 3; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvWriteState", [](tArgs& a) { return qvWriteState(kSession, 0x21, 4, &a.u32); },
     R"(status bff63020
trace: qvWriteState c8 f3 sbff63020 [a_SessionRef %x =u4:4194305] [StateID %x =u4:33] [StateSize %d =u4:4]
log: C qvWriteState; P 0 4 4 a_SessionRef 82; P 1 4 4 StateID 71; P 2 4 4 StateSize 71; P 3 1 4 stateValue 82; EP 4; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvReadStateTimeTrigger", [](tArgs& a) { return qvReadStateTimeTrigger(kSession, 0.5, 4, &a.u32); },
     R"(status bff63020
trace: qvReadStateTimeTrigger c8 f3 sbff63020 [SessionRef %x =u4:4194305] [Timeout %f =f8:0.5] [StateSize %d =u4:4]
log: C qvReadStateTimeTrigger; P 0 4 4 SessionRef 82; P 1 8 8 Timeout 81; P 2 4 4 StateSize 71; P 3 8 8 stateValue 82; EP 4; R 0 1 4 stateValue 82; F 1 4 4 l_ExternalStatus 75 0; ER 2; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvFutureTimeTrigger", [](tArgs&) { return qvFutureTimeTrigger(kSession, 123456789ull, 2); },
     R"(status bff63020
trace: qvFutureTimeTrigger c8 f3 sbff63020 [SessionRef %x =u4:4194305] [When %llu =u8:123456789] [Timescale %d =u4:2]
log: C qvFutureTimeTrigger; P 0 4 4 SessionRef 82; P 1 8 8 When 71; P 2 4 4 Timescale 71; EP 3; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvConnectTerminals", [](tArgs&) { return qvConnectTerminals(kSession, "FrontPanel0", "StartTrigger"); },
     R"(status bff63020
trace: qvConnectTerminals c8 f3 sbff63020 [a_SessionRef %x =u4:4194305] [Source %s =t12:FrontPanel0] [Destination %s =t13:StartTrigger]
log: C qvConnectTerminals; P 0 4 4 a_SessionRef 82; P 1 1 11 (source) 90; P 2 1 12 (destination) 90; EP 3; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvDisconnectTerminals", [](tArgs&) { return qvDisconnectTerminals(kSession, "FrontPanel1", nullptr); },
     R"(status bff63020
trace: qvDisconnectTerminals c8 f3 sbff63020 [a_SessionRef %x =u4:4194305] [Source %s =t12:FrontPanel1]
log: C qvDisconnectTerminals; P 0 4 4 a_SessionRef 82; P 1 1 11 (source) 90; P 2 1 0 (destination) 90; EP 3; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvhdnCreateVzTiming_FlexRayMacrotick", [](tArgs&) { return qvhdnCreateVzTiming_FlexRayMacrotick(kSession, "Timing", -7); },
     R"(status bff63020
trace: qvhdnCreateVzTiming_FlexRayMac c8 f3 sbff63020 [a_SessionRef %x =u4:4194305] [TimingSourceName %s =t7:Timing] [MacrotickOffset %d =i4:-7]
log: C qvhdnCreateVzTiming_FlexRayMacrotick; P 0 4 4 a_SessionRef 82; P 1 1 6 (TimingSourceName) 90; P 2 4 4 MacrotickOffset 71; EP 3; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/8/9/0xbff63020)"},

    // ---- properties (a failing call leaves one error-log row, on every target) ----
    {"qvGetPropertySize", [](tArgs& a) { return qvGetPropertySize(kSession, qvPropSession_Mode, &a.count); },
     R"(status bff63020
trace: qvGetPropertySize c8 f3 sbff63020 [a_SessionRef %x =u4:4194305] [PropertyID %d =u4:1048580] [pPropertySize %p =p8:set] [PropertySize %d =u4:3]
log: C qvGetPropertySize; P 0 4 4 a_SessionRef 82; P 1 1 18 propertyName 79; EP 2; R 0 4 4 *PropertySize 71; F 1 4 4 l_ExternalStatus 75 0; ER 2; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvGetPropertySize null", [](tArgs&) { return qvGetPropertySize(kSession, qvPropSession_Mode, nullptr); },
     R"(status bff63015
trace: qvGetPropertySize c8 f3 sbff63015 [a_SessionRef %x =u4:4194305] [PropertyID %d =u4:1048580] [pPropertySize %p =p8:null]
log: C qvGetPropertySize; P 0 4 4 a_SessionRef 82; P 1 1 18 propertyName 79; EP 2; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/8/3/0xbff63015)"},
    {"qvGetPropertySize other top byte", [](tArgs& a) { return qvGetPropertySize(0x02000000, 0x0010ABCD, &a.count); },
     R"(status bff63020
trace: qvGetPropertySize c8 f3 sbff63020 [a_SessionRef %x =u4:33554432] [PropertyID %d =u4:1092557] [pPropertySize %p =p8:set] [PropertySize %d =u4:3]
log: C qvGetPropertySize; P 0 4 4 a_SessionRef 82; P 1 4 4 PropertyID 71; EP 2; R 0 4 4 *PropertySize 71; F 1 4 4 l_ExternalStatus 75 0; ER 2; X
errors: 1 Error/User/8/3/0xbff63020)"},
    {"qvGetProperty u32", [](tArgs& a) { return qvGetProperty(kSession, qvPropSession_Mode, 4, &a.u32); },
     R"(status bff63020
trace: qvGetProperty c8 f3 sbff63020 [a_SessionRef %x =u4:4194305] [PropertyID %d =u4:1048580] [PropertySize %d =u4:4] [pPropertyValue %p =p8:set] [PropertyValue %d =u4:287454020]
log: C qvGetProperty; P 0 4 4 a_SessionRef 82; P 1 1 18 propertyName 79; P 2 4 4 PropertySize 71; EP 3; R 0 4 4 u32Value 71; F 1 4 4 l_ExternalStatus 75 0; ER 2; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvGetProperty f64 of hardware", [](tArgs& a) { return qvGetProperty(kHardware, qvPropSig_ScaleFac, 8, &a.f64); },
     R"(status bff63020
trace: qvGetProperty c8 f3 sbff63020 [a_SessionRef %x =u4:16777216] [PropertyID %d =u4:16973843] [PropertySize %d =u4:8] [pPropertyValue %p =p8:set] [PropertyValue %f =f8:6.25]
log: C qvGetProperty; P 0 4 4 a_SessionRef 82; P 1 1 18 propertyName 79; P 2 4 4 PropertySize 71; EP 3; R 0 8 8 f64Value 20; F 1 4 4 l_ExternalStatus 75 0; ER 2; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvGetProperty text", [](tArgs& a) { return qvGetProperty(kSession, qvPropSession_DatabaseName, 16, a.text); },
     R"(status bff63020
trace: qvGetProperty c8 f3 sbff63020 [a_SessionRef %x =u4:4194305] [PropertyID %d =u4:51380226] [PropertySize %d =u4:16] [pPropertyValue %p =p8:set] [PropertyValue %s =t5:Body]
log: C qvGetProperty; P 0 4 4 a_SessionRef 82; P 1 1 26 propertyName 79; P 2 4 4 PropertySize 71; EP 3; R 0 1 4 StringValue 90; F 1 4 4 l_ExternalStatus 75 0; ER 2; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvGetProperty null", [](tArgs&) { return qvGetProperty(kSession, qvPropSession_Mode, 4, nullptr); },
     R"(status bff63015
trace: qvGetProperty c8 f3 sbff63015 [a_SessionRef %x =u4:4194305] [PropertyID %d =u4:1048580] [PropertySize %d =u4:4] [pPropertyValue %p =p8:null]
log: C qvGetProperty; P 0 4 4 a_SessionRef 82; P 1 1 18 propertyName 79; P 2 4 4 PropertySize 71; EP 3; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/8/3/0xbff63015)"},
    {"qvSetProperty u64", [](tArgs& a) { return qvSetProperty(kSession, qvPropSession_IntfBaudRate64, 8, &a.u64); },
     R"(status bff63020
trace: qvSetProperty c8 f3 sbff63020 [a_SessionRef %x =u4:4194305] [PropertyID %d =u4:152043542] [PropertySize %d =u4:8] [pPropertyValue %p =p8:set] [PropertyValue %llu =u8:72623859790382856]
log: C qvSetProperty; P 0 4 4 a_SessionRef 82; P 1 1 28 propertyName 79; P 2 4 4 PropertySize 71; P 3 8 8 *(u64*)PropertyValue 71; EP 4; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvSetProperty unnamed bool", [](tArgs& a) { return qvSetProperty(kSession, 0x0210ABCD, 1, &a.flag); },
     R"(status bff63020
trace: qvSetProperty c8 f3 sbff63020 [a_SessionRef %x =u4:4194305] [PropertyID %d =u4:34646989] [PropertySize %d =u4:1] [pPropertyValue %p =p8:set] [PropertyValue %d =u4:1]
log: C qvSetProperty; P 0 4 4 a_SessionRef 82; P 1 4 4 PropertyID 71; P 2 4 4 PropertySize 71; P 3 1 1 *(bool*)PropertyValue 85; EP 4; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvSetProperty other top byte", [](tArgs& a) { return qvSetProperty(0x02000000, qvPropSession_Mode, 4, &a.u32); },
     R"(status bff63020
trace: qvSetProperty c8 f3 sbff63020 [a_SessionRef %x =u4:33554432] [PropertyID %d =u4:1048580] [PropertySize %d =u4:4] [pPropertyValue %p =p8:set] [PropertyValue %d =u4:287454020]
log: C qvSetProperty; P 0 4 4 a_SessionRef 82; P 1 1 18 propertyName 79; P 2 4 4 PropertySize 71; P 3 4 4 *(u32*)PropertyValue 71; EP 4; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/8/3/0xbff63020)"},
    {"qvGetSubPropertySize", [](tArgs& a) { return qvGetSubPropertySize(kSession, 2, qvPropSessionSub_CANTxTime, &a.count); },
     R"(status bff63020
trace: qvGetSubPropertySize c8 f3 sbff63020 [a_SessionRef %x =u4:4194305] [ActiveIndex %d =u4:2] [PropertyID %d =u4:17825922] [pPropertySize %p =p8:set] [PropertySize %d =u4:3]
log: C qvGetSubPropertySize; P 0 4 4 a_SessionRef 82; P 1 4 4 ActiveIndex 71; P 2 1 26 propertyName 79; EP 3; R 0 4 4 *PropertySize 71; F 1 4 4 l_ExternalStatus 75 0; ER 2; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvGetSubProperty u64", [](tArgs& a) { return qvGetSubProperty(kSession, 2, qvPropSession_J1939Name, 8, &a.u64); },
     R"(status bff63020
trace: qvGetSubProperty c8 f3 sbff63020 [a_SessionRef %x =u4:4194305] [ActiveIndex %d =u4:2] [PropertyID %d =u4:152043668] [PropertySize %d =u4:8] [pPropertyValue %p =p8:set] [PropertyValue %llu =u8:72623859790382856]
log: C qvGetSubProperty; P 0 4 4 a_SessionRef 82; P 1 4 4 ActiveIndex 71; P 2 1 23 propertyName 79; P 3 4 4 PropertySize 71; EP 4; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvSetSubProperty f64", [](tArgs& a) { return qvSetSubProperty(kSession, 2, qvPropSessionSub_CANTxTime, 8, &a.f64); },
     R"(status bff63020
trace: qvSetSubProperty c8 f3 sbff63020 [a_SessionRef %x =u4:4194305] [ActiveIndex %d =u4:2] [PropertyID %d =u4:17825922] [PropertySize %d =u4:8] [pPropertyValue %p =p8:set] [PropertyValue %f =f8:6.25]
log: C qvSetSubProperty; P 0 4 4 a_SessionRef 82; P 1 4 4 ActiveIndex 71; P 2 1 26 propertyName 79; P 3 4 4 PropertySize 71; P 4 8 8 *(f64*)PropertyValue 20; EP 5; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/8/9/0xbff63020)"},

    // ---- sessions ----
    {"qvClear", [](tArgs&) { return qvClear(kSession); },
     R"(status bff63020
trace: qvClear c8 f3 sbff63020 [a_SessionRef %x =u4:4194305]
log: C qvClear; P 0 4 4 a_SessionRef 82; EP 1; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/8/9/0xbff63020)"},

    // ---- systems, devices, interfaces ----
    {"qvSystemClose", [](tArgs&) { return qvSystemClose(kHardware); },
     R"(status bff63020
trace: qvSystemClose c8 f3 sbff63020 [SystemRef %x =u4:16777216]
log: C qvSystemClose; P 0 4 4 SystemRef 82; EP 1; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvBlink", [](tArgs&) { return qvBlink(0x1000011, 1); },
     R"(status bff63020
trace: qvBlink c8 f3 sbff63020 [InterfaceRef %x =u4:16777233] [Modifier %d =u4:1]
log: C qvBlink; P 0 4 4 InterfaceRef 82; P 1 4 4 Modifier 71; EP 2; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvStartSelfTest", [](tArgs&) { return qvStartSelfTest(0x1000010); },
     R"(status bff63020
trace: qvStartSelfTest c8 f3 sbff63020 [DeviceRef %x =u4:16777232]
log: C qvStartSelfTest; P 0 4 4 DeviceRef 82; EP 1; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvProgressSelfTest", [](tArgs& a) { return qvProgressSelfTest(0x1000010, &a.count); },
     R"(status bff63020
trace: qvProgressSelfTest c8 f3 sbff63020 [DeviceRef %x =u4:16777232] [PercentProgressed %d =u4:3]
log: C qvProgressSelfTest; P 0 4 4 DeviceRef 82; EP 1; R 0 4 4 *PercentProgressed 71; F 1 4 4 l_ExternalStatus 75 0; ER 2; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvStopSelfTest", [](tArgs& a) { return qvStopSelfTest(0x1000010, &a.flag); },
     R"(status bff63020
trace: qvStopSelfTest c8 f3 sbff63020 [DeviceRef %x =u4:16777232] [Passed %d =u4:0]
log: C qvStopSelfTest; P 0 4 4 DeviceRef 82; EP 1; R 0 1 1 *Passed 74; F 1 4 4 l_ExternalStatus 75 0; ER 2; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvResetDevice", [](tArgs&) { return qvResetDevice(0x1000010); },
     R"(status bff63020
trace: qvResetDevice c8 f3 sbff63020 [DeviceRef %x =u4:16777232]
log: C qvResetDevice; P 0 4 4 DeviceRef 82; EP 1; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvLoadFPGA", [](tArgs&) { return qvLoadFPGA(0x1000010, "/nowhere/image.bin"); },
     R"(status bff63020
trace: qvLoadFPGA c8 f3 sbff63020 [DeviceRef %x =u4:16777232] [FilePath %s =t19:/nowhere/image.bin]
log: C qvLoadFPGA; P 0 4 4 DeviceRef 82; P 1 1 18 (FilePath) 90; EP 2; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvLoadFPGAfromImage", [](tArgs& a) { return qvLoadFPGAfromImage(0x1000010, a.frames, 32); },
     R"(status bff63020
trace: qvLoadFPGAfromImage c8 f3 sbff63020 [DeviceRef %x =u4:16777232] [Size %d =u4:32]
log: C qvLoadFPGAfromImage; P 0 4 4 DeviceRef 82; P 1 8 8 Image 82; P 2 4 4 Size 71; EP 3; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvAvalonRegRead", [](tArgs& a) { return qvAvalonRegRead(0x1000010, 1, 0x40, &a.count); },
     R"(status bff63020
trace: qvAvalonRegRead c8 f3 sbff63020 [DeviceRef %x =u4:16777232] [Port %d =u4:1]
log: C qvAvalonRegRead; P 0 4 4 DeviceRef 82; P 1 4 4 Port 71; P 2 4 4 Address 71; P 3 8 8 data 82; EP 4; R 0 4 4 *data 71; F 1 4 4 l_ExternalStatus 75 0; ER 2; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvAvalonRegWrite", [](tArgs&) { return qvAvalonRegWrite(0x1000010, 1, 0x40, 0x99); },
     R"(status bff63020
trace: qvAvalonRegWrite c8 f3 sbff63020 [DeviceRef %x =u4:16777232] [Port %d =u4:1]
log: C qvAvalonRegWrite; P 0 4 4 DeviceRef 82; P 1 4 4 Port 71; P 2 4 4 Address 71; P 3 4 4 Data 71; EP 4; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/8/9/0xbff63020)"},
    {"qvPacketWrite", [](tArgs& a) { return qvPacketWrite(0x1000010, 1, 0x40, 7, 9, a.frames, 16); },
     R"(status bff63020
trace: qvPacketWrite c8 f3 sbff63020 [DeviceRef %x =u4:16777232] [Port %d =u4:1]
log: C qvPacketWrite; P 0 4 4 DeviceRef 82; P 1 4 4 Port 71; P 2 4 4 Address 71; P 3 4 4 DataSize 71; EP 4; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/8/9/0xbff63020)"},

    // ---- database forwards ----
    {"qvdbOpenDatabase", [](tArgs& a) { return qvdbOpenDatabase("", &a.count); },
     R"(status bff6314e
trace: qvdbOpenDatabase c8 f3 sbff6314e [DatabaseName %s =t1:] [DatabaseRef %p =p8:set] [DatabaseRef %x =u4:3]
log: C qvdbOpenDatabase; P 0 1 0 (DatabaseName) 90; P 1 8 8 DatabaseRef 82; EP 2; R 0 4 4 *DatabaseRef 82; F 1 4 4 l_ExternalStatus 75 0; ER 2; X
errors: 1 Error/User/14/1/0xbff6314e)"},
    {"qvdbCloseDatabase", [](tArgs&) { return qvdbCloseDatabase(kNoDatabase, 3); },
     R"(status 00000000
trace: qvdbCloseDatabase c8 f3 s00000000 [DatabaseRef %x =u4:2164260983] [Force %d =u4:3]
log: C qvdbCloseDatabase; P 0 4 4 DatabaseRef 82; P 1 4 4 Force 71; EP 2; F 0 4 4 l_ExternalStatus 75 1; ER 1; X
errors: 0)"},
    {"qvdbSaveDatabase", [](tArgs&) { return qvdbSaveDatabase(kNoDatabase, "copy.db"); },
     R"(status bff63131
trace: qvdbSaveDatabase c8 f3 sbff63131 [DatabaseRef %x =u4:2164260983] [DbFilepath %s =t8:copy.db]
log: C qvdbSaveDatabase; P 0 4 4 DatabaseRef 82; P 1 1 7 (DbFilepath) 90; EP 2; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/14/1/0xbff63131)"},
    {"qvdbCreateObject", [](tArgs& a) { return qvdbCreateObject(kNoDatabase, qvClassCluster, "Body", &a.count); },
     R"(status bff63131
trace: qvdbCreateObject c8 f3 sbff63131 [ParentObjRef %x =u4:2164260983] [Class %x =u4:65536] [Name %s =t5:Body] [DbObjectRef %p =p8:set] [DbObjectRef %x =u4:0]
log: C qvdbCreateObject; P 0 4 4 ParentObjRef 82; P 1 4 4 Class 71; P 2 1 4 (Name) 90; P 3 8 8 DbObjectRef 82; EP 4; R 0 4 4 *DbObjectRef 82; F 1 4 4 l_ExternalStatus 75 0; ER 2; X
errors: 1 Error/User/14/1/0xbff63131)"},
    {"qvdbFindObject", [](tArgs& a) { return qvdbFindObject(kNoDatabase, qvClassCluster, "Body", &a.count); },
     R"(status bff63131
trace: qvdbFindObject c8 f3 sbff63131 [ParentObjectRef %x =u4:2164260983] [Class %x =u4:65536] [ObjectName %s =t5:Body] [DbObjectRef %p =p8:set] [DbObjectRef %x =u4:0]
log: C qvdbFindObject; P 0 4 4 ParentObjectRef 82; P 1 4 4 Class 71; P 2 1 4 (ObjectName) 90; P 3 8 8 DbObjectRef 82; EP 4; R 0 4 4 *DbObjectRef 82; F 1 4 4 l_ExternalStatus 75 0; ER 2; X
errors: 1 Error/User/14/1/0xbff63131)"},
    {"qvdbDeleteObject", [](tArgs&) { return qvdbDeleteObject(kNoDatabase); },
     R"(status bff63131
trace: qvdbDeleteObject c8 f3 sbff63131 [DbObjectRef %x =u4:2164260983]
log: C qvdbDeleteObject; P 0 4 4 DbObjectRef 82; EP 1; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/14/1/0xbff63131)"},
    {"qvdbGetPropertySize", [](tArgs& a) { return qvdbGetPropertySize(kNoDatabase, qvPropClst_Name, &a.count); },
     R"(status bff63131
trace: qvdbGetPropertySize c8 f3 sbff63131 [DbObjectRef %x =u4:2164260983] [PropertyID %x =u4:50397189] [PropertySize %p =p8:set] [PropertySize %d =u4:0]
log: C qvdbGetPropertySize; P 0 4 4 DbObjectRef 82; P 1 4 4 PropertyID 71; P 2 8 8 PropertySize 82; EP 3; R 0 4 4 *PropertySize 71; F 1 4 4 l_ExternalStatus 75 0; ER 2; X
errors: 1 Error/User/14/1/0xbff63131)"},
    {"qvdbGetProperty", [](tArgs& a) { return qvdbGetProperty(kNoDatabase, qvPropClst_Name, 16, a.text); },
     R"(status bff63131
trace: qvdbGetProperty c8 f3 sbff63131 [DbObjectRef %x =u4:2164260983] [PropertyID %x =u4:50397189] [PropertySize %d =u4:16] [PropertyValue %p =p8:set]
log: C qvdbGetProperty; P 0 4 4 DbObjectRef 82; P 1 4 4 PropertyID 71; P 2 4 4 PropertySize 71; P 3 8 8 PropertyValue 82; EP 4; R 0 1 16 PropertyValue 82; F 1 4 4 l_ExternalStatus 75 0; ER 2; X
errors: 1 Error/User/14/1/0xbff63131)"},
    {"qvdbSetProperty", [](tArgs& a) { return qvdbSetProperty(kNoDatabase, qvPropClst_Name, 5, a.text); },
     R"(status bff63131
trace: qvdbSetProperty c8 f3 sbff63131 [DbObjectRef %x =u4:2164260983] [PropertyID %x =u4:50397189] [PropertySize %d =u4:5] [PropertyValue %p =p8:set]
log: C qvdbSetProperty; P 0 4 4 DbObjectRef 82; P 1 4 4 PropertyID 71; P 2 4 4 PropertySize 71; P 3 1 5 PropertyValue 82; EP 4; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/14/1/0xbff63131)"},
    {"qvdbGetDBCAttributeSize", [](tArgs& a) { return qvdbGetDBCAttributeSize(kNoDatabase, 0, "GenMsgCycleTime", &a.count); },
     R"(status bff63131
trace: qvdbGetDBCAttributeSize c8 f3 sbff63131 [DbObjectRef %x =u4:2164260983] [Mode %d =u4:0] [AttributeName %s =t16:GenMsgCycleTime] [AttributeTextSize %p =p8:set] [AttributeTextSize %d =u4:3]
log: C qvdbGetDBCAttributeSize; P 0 4 4 DbObjectRef 82; P 1 4 4 Mode 71; P 2 1 15 (AttributeName) 90; P 3 8 8 AttributeTextSize 82; EP 4; R 0 4 4 *AttributeTextSize 71; F 1 4 4 l_ExternalStatus 75 0; ER 2; X
errors: 1 Error/User/14/1/0xbff63131)"},
    {"qvdbGetDBCAttribute", [](tArgs& a) { return qvdbGetDBCAttribute(kNoDatabase, 0, "GenMsgCycleTime", 16, a.text, &a.count2); },
     R"(status bff63131
trace: qvdbGetDBCAttribute c8 f3 sbff63131 [DbObjectRef %x =u4:2164260983] [Mode %d =u4:0] [AttributeName %s =t16:GenMsgCycleTime] [AttributeTextSize %d =u4:16] [AttributeText %p =p8:set] [IsDefault %p =p8:set] [AttributeText %s =t5:Body] [IsDefault %d =u4:0]
log: C qvdbGetDBCAttribute; P 0 4 4 DbObjectRef 82; P 1 4 4 Mode 71; P 2 1 15 (AttributeName) 90; P 3 4 4 AttributeTextSize 71; P 4 8 8 AttributeText 82; P 5 8 8 IsDefault 82; EP 6; R 0 1 4 AttributeText 90; R 1 4 4 *IsDefault 71; F 2 4 4 l_ExternalStatus 75 0; ER 3; X
errors: 1 Error/User/14/1/0xbff63131)"},
    {"qvdbMerge", [](tArgs& a) { return qvdbMerge(kNoDatabase, kNoDatabase + 1, 1, "P_", 1, &a.count); },
     R"(status bff63131
trace: qvdbMerge c8 f3 sbff63131 [TargetClusterRef %x =u4:2164260983] [SourceObjRef %x =u4:2164260984] [CopyMode %d =u4:1] [Prefix %s =t3:P_] [WaitForComplete %d =u4:1] [PercentComplete %p =p8:set] [PercentComplete %d =u4:0]
log: C qvdbMerge; P 0 4 4 TargetClusterRef 82; P 1 4 4 SourceObjRef 82; P 2 4 4 CopyMode 71; P 3 1 2 (Prefix) 90; P 4 4 4 WaitForComplete 71; P 5 8 8 PercentComplete 82; EP 6; R 0 4 4 *PercentComplete 71; F 1 4 4 l_ExternalStatus 75 0; ER 2; X
errors: 1 Error/User/14/1/0xbff63131)"},
    {"qvdbAddAlias64", [](tArgs&) { return qvdbAddAlias64(nullptr, "/nowhere/x.dbc", 500000); },
     R"(status bff63015
trace: qvdbAddAlias64 c8 f3 sbff63015 [DatabaseFilepath %s =t15:/nowhere/x.dbc] [BaudRate %ld =u8:500000]
log: C qvdbAddAlias64; P 0 1 0 (DatabaseAlias) 90; P 1 1 14 (DatabaseFilepath) 90; P 2 8 8 BaudRate 71; EP 3; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/14/1/0xbff63015)"},
    {"qvdbAddAlias", [](tArgs&) { return qvdbAddAlias("", "/nowhere/x.dbc", 250000); },
     R"(status bff63015
trace: qvdbAddAlias c8 f3 sbff63015 [DatabaseAlias %s =t1:] [DatabaseFilepath %s =t15:/nowhere/x.dbc] [BaudRate %d =u4:250000]
log: C qvdbAddAlias; P 0 1 0 (DatabaseAlias) 90; P 1 1 14 (DatabaseFilepath) 90; P 2 4 4 BaudRate 71; EP 3; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/14/1/0xbff63015)"},
    {"qvdbRemoveAlias", [](tArgs&) { return qvdbRemoveAlias("NoSuchAlias"); },
     R"(status bff63150
trace: qvdbRemoveAlias c8 f3 sbff63150 [DatabaseAlias %s =t12:NoSuchAlias]
log: C qvdbRemoveAlias; P 0 1 11 (DatabaseAlias) 90; EP 1; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/14/1/0xbff63150)"},
    {"qvdbGetDatabaseList", [](tArgs& a) { return qvdbGetDatabaseList("10.0.0.1", 0, nullptr, 0, nullptr, &a.count); },
     R"(status bff63001
trace: qvdbGetDatabaseList c8 f3 sbff63001 [IPAddress %s =t9:10.0.0.1] [SizeofAliasBuffer %d =u4:0] [AliasBuffer %p =p8:null] [SizeofFilepathBuffer %d =u4:0] [FilepathBuffer %p =p8:null] [NumberOfDatabases %p =p8:set] [NumberOfDatabases %d =u4:0]
log: C qvdbGetDatabaseList; P 0 1 8 (IPAddress) 90; P 1 4 4 SizeofAliasBuffer 71; P 2 8 8 AliasBuffer 82; P 3 4 4 SizeofFilepathBuffer 71; P 4 8 8 FilepathBuffer 82; P 5 8 8 NumberOfDatabases 82; EP 6; R 0 4 4 *NumberOfDatabases 71; F 1 4 4 l_ExternalStatus 75 0; ER 2; X
errors: 1 Error/User/14/1/0xbff63001)"},
    {"qvdbGetDatabaseListSizes", [](tArgs& a) { return qvdbGetDatabaseListSizes("10.0.0.1", &a.count, &a.count2); },
     R"(status bff63001
trace: qvdbGetDatabaseListSizes c8 f3 sbff63001 [IPAddress %s =t9:10.0.0.1] [SizeofAliasBuffer %p =p8:set] [SizeofFilepathBuffer %p =p8:set] [SizeofAliasBuffer %d =u4:1] [SizeofFilepathBuffer %d =u4:1]
log: C qvdbGetDatabaseListSizes; P 0 1 8 (IPAddress) 90; P 1 8 8 SizeofAliasBuffer 82; P 2 8 8 SizeofFilepathBuffer 82; EP 3; R 0 4 4 *SizeofAliasBuffer 71; R 1 4 4 *SizeofFilepathBuffer 71; F 2 4 4 l_ExternalStatus 75 0; ER 3; X
errors: 1 Error/User/14/1/0xbff63001)"},
    {"qvdbAliasGet64", [](tArgs& a) { return qvdbAliasGet64("/nowhere/x.dbc", 500000, 16, a.text); },
     R"(status bff63081
trace: 
log: 
errors: 1 Error/User/14/1/0xbff63081)"},
    {"qvhdndbOpenDatabaseByRef", [](tArgs&) { return qvhdndbOpenDatabaseByRef(kNoDatabase); },
     R"(status bff63131
trace: qvhdndbOpenDatabaseByRef c8 f3 sbff63131 [DatabaseRef %x =u4:2164260983]
log: 
errors: 1 Error/User/14/1/0xbff63131)"},
    {"qvhdndbGetReferenceClass", [](tArgs& a) { return qvhdndbGetReferenceClass(kNoDatabase, &a.count); },
     R"(status 00000000
trace: qvhdndbGetReferenceClass c8 f3 s00000000 [DbObjectRef %x =u4:2164260983] [qvClass %d =u4:65536]
log: 
errors: 0)"},
    {"qvhdndbGetReferenceClass null", [](tArgs&) { return qvhdndbGetReferenceClass(kNoDatabase, nullptr); },
     R"(status bff63015
trace: qvhdndbGetReferenceClass c8 f3 sbff63015 [DbObjectRef %x =u4:2164260983]
log: 
errors: 1 Error/User/8/3/0xbff63015)"},
    {"qvhdndbCreateErrorObject null", [](tArgs&) { return qvhdndbCreateErrorObject(-5, nullptr); },
     R"(status bff63015
trace: qvhdndbCreateErrorObject c8 f3 sbff63015 [errStatus %d =i4:-5]
log: 
errors: 1 Error/User/8/3/0xbff63015)"},
    {"qvhdndbSearchDatabase", [](tArgs& a) { return qvhdndbSearchDatabase(kNoDatabase, nullptr, nullptr, &a.count, &a.count2); },
     R"(status bff63131
trace: qvhdndbSearchDatabase c8 f3 sbff63131 [databaseRef %x =u4:2164260983] [numResults %d=u4:3] [numTotalResults %d=u4:5]
log: 
errors: 1 Error/User/14/1/0xbff63131)"},
    {"qvhdndbSearchDatabase record", [](tArgs& a) { return qvhdndbSearchDatabase(kNoDatabase, SearchRecord(a), nullptr, &a.count, nullptr); },
     R"(status bff63131
trace: qvhdndbSearchDatabase c8 f3 sbff63131 [databaseRef %x =u4:2164260983] [keyword %s =t6:Speed] [numObjectTypes %d =u4:2] [limit %d =u4:50] [offset %d =u4:10] [flags %x =u4:3] [numResults %d=u4:3]
log: 
errors: 1 Error/User/14/1/0xbff63131)"},
    {"qvhdndbGetDatabaseRefFromObjRef", [](tArgs& a) { return qvhdndbGetDatabaseRefFromObjRef(kNoDatabase, &a.count); },
     R"(status bff63131
trace: qvhdndbGetDatabaseRefFromObjRe c8 f3 sbff63131 [anyDbObjectRef %x =u4:2164260983] [databaseRef %x =u4:3]
log: 
errors: 1 Error/User/14/1/0xbff63131)"},
    {"qvhdndbIsDatabaseOpen", [](tArgs& a) { return qvhdndbIsDatabaseOpen("NoSuchAlias", &a.flag); },
     R"(status 00000000
trace: qvhdndbIsDatabaseOpen c8 f3 s00000000 [aliasName %s =t12:NoSuchAlias] [isOpen %d =u4:0]
log: 
errors: 0)"},
    {"qvhdnGetFileSignature64", [](tArgs& a) { return qvhdnGetFileSignature64(true, 500000, "/nowhere/x.dbc", a.text, 16); },
     R"(status bff630c0
trace: qvhdnGetFileSignature64 c8 f3 sbff630c0 [isDatabaseFile %d =u4:1] [BaudRate %ld =u8:500000] [filePathName %s =t15:/nowhere/x.dbc] [bufLen %d =u4:16] [signatureBuf %s =t1:]
log: 
errors: 1 Error/User/14/4/0xbff630c0)"},
    {"qvhdndbAliasSetProperty", [](tArgs& a) { return qvhdndbAliasSetProperty("NoSuchAlias", 0x0010ABCD, 4, &a.u32); },
     R"(status bff63150
trace: qvhdndbAliasSetProperty c8 f3 sbff63150 [DatabaseAlias %s =t12:NoSuchAlias] [PropertyID %x =u4:1092557] [PropertySize %d =u4:4] [PropertyValue %p =p8:set]
log: C qvhdndbAliasSetProperty; P 0 1 11 (DatabaseAlias) 90; P 1 4 4 PropertyID 71; P 2 4 4 PropertySize 71; P 3 1 4 PropertyValue 82; EP 4; F 0 4 4 l_ExternalStatus 75 0; ER 1; X
errors: 1 Error/User/14/1/0xbff63150)"},
    {"qvhdndbAliasGetPropertySize", [](tArgs& a) { return qvhdndbAliasGetPropertySize("NoSuchAlias", 0x0010ABCD, &a.count); },
     R"(status bff6308d
trace: qvhdndbAliasGetPropertySize c8 f3 sbff6308d [DatabaseAlias %s =t12:NoSuchAlias] [PropertyID %x =u4:1092557] [PropertySize %p =p8:set] [PropertySize %d =u4:3]
log: C qvhdndbAliasGetPropertySize; P 0 1 11 (DatabaseAlias) 90; P 1 4 4 PropertyID 71; P 2 8 8 PropertySize 82; EP 3; R 0 4 4 *PropertySize 71; F 1 4 4 l_ExternalStatus 75 0; ER 2; X
errors: 1 Error/User/14/1/0xbff6308d)"},
    {"qvhdndbAliasGetProperty", [](tArgs& a) { return qvhdndbAliasGetProperty("NoSuchAlias", 0x0010ABCD, 4, &a.u32); },
     R"(status bff63150
trace: qvhdndbAliasGetProperty c8 f3 sbff63150 [DatabaseAlias %s =t12:NoSuchAlias] [PropertyID %x =u4:1092557] [PropertySize %d =u4:4] [PropertyValue %p =p8:set]
log: C qvhdndbAliasGetProperty; P 0 1 11 (DatabaseAlias) 90; P 1 4 4 PropertyID 71; P 2 4 4 PropertySize 71; P 3 8 8 PropertyValue 82; EP 4; R 0 1 4 PropertyValue 82; F 1 4 4 l_ExternalStatus 75 0; ER 2; X
errors: 1 Error/User/14/1/0xbff63150)"},
    {"qvdbDeploy", [](tArgs&) { return qvdbDeploy("10.0.0.1", "A", 1); },
     R"(status bff6313c
trace: qvdbDeploy c8 f3 sbff6313c [IPAddress %s =t9:10.0.0.1] [DatabaseAlias %s =t2:A] [WaitForComplete %d =u4:1]
log: 
errors: 0)"},
    {"qvdbUndeploy", [](tArgs&) { return qvdbUndeploy("10.0.0.1", "A"); },
     R"(status bff6313c
trace: qvdbUndeploy c8 f3 sbff6313c [IPAddress %s =t9:10.0.0.1] [DatabaseAlias %s =t2:A]
log: 
errors: 0)"},
    {"qvhdndbAliasIsDatabaseOpen", [](tArgs&) { return qvhdndbAliasIsDatabaseOpen("10.0.0.1", "A"); },
     R"(status bff6313c
trace: qvhdndbAliasIsDatabaseOpen c8 f3 sbff6313c [IPAddress %s =t9:10.0.0.1] [aliasName %s =t2:A]
log: 
errors: 0)"},
    {"qvhdnConvertTxt2Sql64", [](tArgs&) { return qvhdnConvertTxt2Sql64("a.txt", "a.sql", 500000); },
     R"(status bff63001
trace: qvhdnConvertTxt2Sql64 c8 f3 sbff63001 [txtDbFilePathName %s =t6:a.txt] [sqlDbFilePathName %s =t6:a.sql] [BaudRate %ld =u8:500000]
log: 
errors: 1 Error/Internal/8/3/0x00000001)"},
    {"qvhdnConvertTxt2Sql", [](tArgs&) { return qvhdnConvertTxt2Sql("a.txt", "a.sql", 125000); },
     R"(status bff63001
trace: qvhdnConvertTxt2Sql c8 f3 sbff63001 [txtDbFilePathName %s =t6:a.txt] [sqlDbFilePathName %s =t6:a.sql] [BaudRate %d =u4:125000]
log: 
errors: 1 Error/Internal/8/3/0x00000001)"},
    {"qvhdndbEnableRenameCaseInsensitive", [](tArgs&) { return qvhdndbEnableRenameCaseInsensitive(true); },
     R"(status bff6323b
trace: qvhdndbEnableRenameCaseInsensi c8 f3 sbff6323b [enable %d =u4:1]
log: 
errors: 1 Error/Internal/8/3/0x00000001)"},
};
// clang-format on

void PrintTo(const tCase& c, std::ostream* out) { *out << c.name; }

// The fixture keeps no members: the settings, the log files and the logging mode belong to the
// whole process. The tests therefore depend on the common set-up, and each has to mark where its
// own records begin instead of expecting empty logs.
class ExportRecords : public testing::TestWithParam<tCase> {
protected:
    // GoogleTest runs this once per test suite, and the class serves two: the instantiated TEST_P
    // rows form one and the TEST_F below forms another. It can therefore run twice in one process,
    // so every step has to bear repeating. The order matters as well: first the environment, then
    // the reset, then the check that depends on both, and last the assertion on the outcome.
    static void SetUpTestSuite() {
        // The last argument, 1, replaces a value inherited from the shell, so that the outcome
        // does not depend on where the tests are started. All three variables have to be in place
        // before the version check below.
        setenv("KELSCOPELOG_VERSION", "3.0", 1);
        setenv("KELSCOPELOG_MODE", "1", 1);
        // The temporary string lives until the end of this statement, which is enough, because
        // setenv makes its own copy of the text.
        setenv("KELSCOPELOG_RECORD_FILE", apirecords::ToolRecordPath().c_str(), 1);
        // The returned path is not needed here. The call stands ahead of every test, so the error
        // log's location is asked for before any test counts its rows.
        apitest::ErrorLogPath();
        // Comes before the check, so that a mode settled earlier in the process, for instance by
        // the first of the two suites, does not stand in for the one the variables above ask for.
        nVORNAPI120::ResetCallLogModeForTest();
        nVORNAPI120::RunCallLogVersionCheckOnce();
        // Without call logging the rows that expect a "C ..." line would all fail with long
        // differences; this gives one clear cause instead. ASSERT_TRUE returns from the function
        // on failure, which is possible here because the function returns void.
        ASSERT_TRUE(nVORNAPI120::IsCallLoggingOn());
    }
};

// Runs once for each row of kCases. The steps form a bracket around the call: count the existing
// error rows, start the capture, call the export, finish the capture. Nothing that could itself be
// recorded may be added between start and finish, or it would appear in the text that is compared.
TEST_P(ExportRecords, StayAsTheyAre) {
    // A reference is enough, because GoogleTest keeps the parameter for as long as the test runs.
    const tCase& c = GetParam();
    // Fresh for every row. Several exports write to their outputs, such as the 0 that
    // qvdbFindObject leaves in count, and with a shared object the next row would start from that
    // instead of from 3.
    tArgs args;
    // The error log grows across the tests of the process, so only the difference counts. If it
    // holds 12 rows here and 13 after the call, the record has to say "errors: 1" followed by that
    // new row. Taken after the call, this number would hide the very row that is looked for.
    const size_t rows = apitest::ErrorLogRows();
    // Placed directly before the call and after the row count, so that the capture covers the
    // export and not the preparations.
    apirecords::StartCase();
    // The status is only stored here and turned into text later. A failing status is an expected
    // result in this table, so the test does not stop at it; it is compared like the rest of the
    // record.
    const tApiStatus status = c.call(args);
    // Eight hexadecimal digits and the terminating zero take 9 of the 16 bytes, and a 32-bit value
    // cannot need more digits.
    char code[16];
    // The status is signed and failures are negative, while %x expects an unsigned value, hence
    // the cast. The width of 8 with leading zeros gives success the same shape as a failure: 0
    // becomes 00000000 and stands beside codes such as bff63020.
    std::snprintf(code, sizeof code, "%08x", uint32_t(status));
    // Builds the text in the layout of the expected column: the status line first, then what
    // FinishCase collected, namely the trace, the log and the errors. The character array is
    // wrapped in std::string because a literal and an array cannot be joined with a plus sign.
    const std::string actual = "status " + std::string(code) + "\n" + apirecords::FinishCase(rows);
    // The comparison is by content, since one side is a std::string. On failure the message prints
    // the actual record in the form of a table row, with the name and the raw string ready to be
    // copied into kCases and only the call left as dots. Before such text replaces an expected
    // one, the difference has to be understood, because the table is the statement of what the
    // exports must record.
    EXPECT_EQ(actual, c.expected) << "{\"" << c.name << "\", ..., R\"(" << actual << ")\"},";
}

// A failed call neither writes nor reads the caller's output: a variable
// holding no valid bool (as an uninitialised one may) is left as it was, and
// the sanitizer sees no load of it.
TEST_F(ExportRecords, FailedCallsNeverReadTheirOutput) {
    // These calls need a bool of their own with a chosen bit pattern, which the flag in tArgs
    // cannot offer, so they have a small table apart from kCases. Both have to fail. For
    // qvhdndbIsDatabaseOpen that takes a null alias: with the unknown alias used in kCases the
    // same export succeeds and records isOpen as 0.
    const struct {
        const char* name;
        // Takes the output pointer alone; the remaining arguments are fixed in each lambda.
        std::function<tApiStatus(bool*)> call;
    } cases[] = {
        {"qvStopSelfTest", [](bool* out) { return qvStopSelfTest(0x1000010, out); }},
        {"qvhdndbIsDatabaseOpen", [](bool* out) { return qvhdndbIsDatabaseOpen(nullptr, out); }},
    };
    // All cases run inside one test, so each expectation carries the case's name; otherwise a
    // failure would not tell which export caused it.
    for (const auto& c : cases) {
        // Raw bytes and not a bool, because a bool holding anything but 0 or 1 must not be loaded.
        // Bytes may hold any pattern, and reading them as unsigned char is allowed, so the test
        // can inspect the storage without doing what it forbids the export to do.
        unsigned char storage[sizeof(bool)];
        // 0x7F is neither false nor true, so it serves two purposes: a load of it as bool is what
        // the sanitizer reports, and a store of either 0 or 1 would replace it and be seen by the
        // last check.
        std::memset(storage, 0x7F, sizeof storage);
        // Same order as in the parameterised test: count the rows, start the capture, then call.
        // The count is taken again for each case, because the failure before it may have added a
        // row.
        const size_t rows = apitest::ErrorLogRows();
        apirecords::StartCase();
        // Failure codes have the top bit set and are therefore negative as a signed 32-bit status:
        // 0xbff63020 is below 0, and success is 0. The cast only passes the address on; this
        // function never reads through the bool pointer. An EXPECT and not an ASSERT, so that a
        // surprise here still lets FinishCase end the capture.
        EXPECT_LT(c.call(reinterpret_cast<bool*>(storage)), 0) << c.name;
        // Ends the capture that StartCase began, and so has to run for each case before the loop
        // starts the next one.
        const std::string records = apirecords::FinishCase(rows);
        EXPECT_NE(records.find("trace: "), std::string::npos) << c.name << ": the call was traced\n" << records;
        // Looks at the byte through the unsigned char array. If the export had stored its result
        // in spite of the failure, 0x00 or 0x01 would stand here.
        EXPECT_EQ(storage[0], 0x7F) << c.name;
    }
}

// Turns each row of kCases into a test of its own, so one export can be selected by a filter and a
// failing row does not stop the others. The test for "qvReadFrame null" is called
// Exports/ExportRecords.StayAsTheyAre/qvReadFrame_null. A new row in the table needs no change
// here.
INSTANTIATE_TEST_SUITE_P(Exports, ExportRecords, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<tCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in this
                             // part of the name, and the row names contain spaces, so the name is
                             // rebuilt character by character.
                             std::string name;
                             // Replaces each other character by one underscore and keeps the
                             // length: "qvGetProperty f64 of hardware" becomes
                             // qvGetProperty_f64_of_hardware. The row names are plain ASCII, which
                             // std::isalnum needs when it is handed a char, because negative
                             // values are outside its range.
                             for (const char* p = info.param.name; *p; ++p) name += std::isalnum(*p) ? *p : '_';
                             // Has to be unique among the rows, or GoogleTest refuses to register
                             // the tests. Two row names that differ only in a space and a hyphen
                             // would become the same here.
                             return name;
                         });

}  // namespace
