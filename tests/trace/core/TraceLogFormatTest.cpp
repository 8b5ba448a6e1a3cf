// Text layout of the trace log: header, record line, pending marker and the
// printing of packed parameters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "trace/backend/cEnsTraceLogFormat.h"
#include "trace/TraceLogReader.h"
#include "TraceRecords.h"

using namespace nVORNTRACE000;
using tracetest::AddParam;
using tracetest::MakeRecord;

namespace {

// The title takes 24 characters, blanks reach up to 179 and the column titles fill the last 107.
// Slot offsets are counted from this size, so changing the header by one character shifts every
// slot for the reader.
TEST(TraceLogFormatTest, HeaderIs286BytesWithTheColumnTitles) {
    const std::string header = FormatTraceLogHeader();
    ASSERT_EQ(header.size(), 286u);
    EXPECT_EQ(header.substr(0, 24), "** INTERNAL TRACE LOG **");
    EXPECT_EQ(header.substr(24, 179 - 24), std::string(155, ' '));
    EXPECT_EQ(header.substr(179),
              "\n\n* Comp.  File  Line   Function                       Status   Process    "
              "Thread     Duration (us)       \n");
}

// The record line takes 106 characters with both line feeds and the marker 13, which leaves 905
// blanks. The constant size is what allows a slot to be rewritten in place when its record ends. A
// finished field of 0 selects the marker and a duration of 0.
TEST(TraceLogFormatTest, PendingRecordFillsItsSlotExactly) {
    tEnsTraceRecord record = MakeRecord(8, 12, 345, "qvCreateSession");
    record.status = 0xBFF6308A;
    record.process = 4242;
    record.thread = 77;
    const std::string slot = FormatTraceLogSlot(record);
    ASSERT_EQ(slot.size(), 1024u);
    EXPECT_EQ(slot.substr(0, 106),
              "\n* 8      12    345    qvCreateSession                BFF6308A 4242       77    "
              "     0                   \n");
    EXPECT_EQ(slot.substr(106, 13), "***PENDING***");
    EXPECT_EQ(slot.substr(119), std::string(1024 - 119, ' '));
}

// 3,500,999 - 1,000,000 = 2,500,999 nanoseconds, shown as 2500 microseconds: the remainder is cut
// off, not rounded.
TEST(TraceLogFormatTest, FinishedRecordShowsDurationInMicrosecondsAndItsParameters) {
    tEnsTraceRecord record = MakeRecord(2, 1, 2, "getDevPort");
    record.finished = 1;
    record.start = 1'000'000;
    record.end = 3'500'999;
    const int32_t protocol = 3;
    AddParam(record, VORNTRACE_PARAM_SIGNED, &protocol, 4, "a_Protocol %d ");
    const uint32_t status = 0xBFF6308A;
    AddParam(record, VORNTRACE_PARAM_UNSIGNED, &status, 4, "rStatus Info %x ");

    tracetest::tLogRecord read;
    // 286 blanks stand in for the header, because ReadSlot finds slots by offset and doesn't look
    // at the header.
    const std::string log = std::string(286, ' ') + FormatTraceLogSlot(record);
    ASSERT_TRUE(tracetest::ReadSlot(log, 0, read));
    EXPECT_EQ(read.duration, 2500);
    EXPECT_EQ(read.function, "getDevPort");
    EXPECT_FALSE(read.pending);
    // The blank at the end of the last parameter is missing because the reader strips trailing
    // spaces along with the padding.
    EXPECT_EQ(read.rest, "a_Protocol 3 rStatus Info bff6308a");
}

// A name without a closing NUL must not let the reading run on into the next field. The function
// column starts at offset 23, and the blank after 30 characters keeps the status column separate.
TEST(TraceLogFormatTest, FunctionFieldIsReadNoFurtherThanThirtyCharacters) {
    tEnsTraceRecord record = MakeRecord(1, 0, 0, "x");
    std::memset(record.function, 'F', sizeof record.function);  // no NUL at all
    const std::string slot = FormatTraceLogSlot(record);
    EXPECT_EQ(slot.substr(23, 31), std::string(30, 'F') + " ");
}

// One packed parameter and the text expected for it. An empty expected text means that the entry
// is refused and prints nothing.
struct ParamCase {
    const char* what;
    uint8_t type;
    std::vector<uint8_t> value;
    std::string format;
    std::string printed;
};

// Copies the value in the byte order of the machine, as a packed parameter holds it. The template
// argument sets the width and with it the size byte of the entry.
template <typename T>
std::vector<uint8_t> Bytes(T v) {
    std::vector<uint8_t> out(sizeof v);
    std::memcpy(out.data(), &v, sizeof v);
    return out;
}

std::string Printed(const ParamCase& c) {
    tEnsTraceRecord record = MakeRecord(0, 0, 0, "f");
    // Checks that the entry was really packed; otherwise an empty result could come from a missing
    // entry rather than from a refused format.
    EXPECT_TRUE(AddParam(record, c.type, c.value.data(), uint8_t(c.value.size()), c.format));
    return FormatTraceParameters(record.parameters, record.parameterLength);
}

// The format text travels inside the record, so it is checked against type and size before use: at
// most one conversion, and one that suits the type. "%s" on a number would read the number as an
// address, and "%n" would write through it. The signed byte -3 is stored as 0xFD and must be
// widened with its sign, or it would print as 253.
TEST(TraceLogFormatTest, ParametersArePrintedByTypeWithTheirOwnFormat) {
    const ParamCase cases[] = {
        {"signed byte keeps its sign", 1, Bytes<int8_t>(-3), "%d", "-3"},
        {"signed short keeps its sign", 1, Bytes<int16_t>(-300), "%d|", "-300|"},
        {"signed 32", 1, Bytes<int32_t>(-7), "a %d ", "a -7 "},
        {"unsigned byte", 2, Bytes<uint8_t>(0xFF), "%u", "255"},
        {"unsigned 32 hex", 2, Bytes<uint32_t>(0xBFF6308A), "%08X", "BFF6308A"},
        {"unsigned 64", 2, Bytes<uint64_t>(0x123456789ABCull), "%llx", "123456789abc"},
        {"float", 3, Bytes<float>(1.5f), "%.2f", "1.50"},
        {"double", 3, Bytes<double>(-0.25), "t %g s", "t -0.25 s"},
        {"pointer", 4, Bytes<uint64_t>(0x1000), "%p", "0x1000"},
        {"text", 5, {'a', 'b', 'c', 0}, "name %s.", "name abc."},
        {"text without its NUL", 5, {'a', 'b'}, "[%s]", "[ab]"},
        {"no conversion", 2, Bytes<uint32_t>(1), "IP Stack library not loaded.",
         "IP Stack library not loaded."},
        {"percent sign", 2, Bytes<uint32_t>(50), "%u%%", "50%"},
        {"size the type does not know", 2, {1, 2, 3}, "%u", ""},
        {"float of unknown size", 3, {0, 0}, "%f", ""},
        {"two conversions", 2, Bytes<uint32_t>(1), "%u %s", ""},
        {"writing conversion", 2, Bytes<uint32_t>(1), "%n", ""},
        {"star width", 2, Bytes<uint32_t>(1), "%*d", ""},
        {"positional argument", 2, Bytes<uint32_t>(1), "%1$d", ""},
        {"text conversion for a number", 2, Bytes<uint32_t>(1), "%s", ""},
        {"number conversion for a text", 5, {'a', 0}, "%d", ""},
        {"float conversion for a number", 1, Bytes<int32_t>(1), "%f", ""},
        {"huge width", 2, Bytes<uint32_t>(1), "%99999d", ""},
        {"dangling percent", 2, Bytes<uint32_t>(1), "ab%", ""},
    };
    for (const ParamCase& c : cases) EXPECT_EQ(Printed(c), c.printed) << c.what;
}

// A type of 0 is skipped by means of its size, so "b" still prints. A type above 5 means that the
// rest can't be read as entries, so "c" is never reached.
TEST(TraceLogFormatTest, ParameterListStopsAtABadEntry) {
    tEnsTraceRecord record = MakeRecord(0, 0, 0, "f");
    const uint32_t one = 1;
    AddParam(record, 2, &one, 4, "a%u ");
    AddParam(record, 0, &one, 4, "zero type%u ");  // unknown type: prints nothing, list goes on
    AddParam(record, 2, &one, 4, "b%u ");
    AddParam(record, 6, &one, 4, "end%u ");  // type above 5 ends the list
    AddParam(record, 2, &one, 4, "c%u ");
    EXPECT_EQ(FormatTraceParameters(record.parameters, record.parameterLength), "a1 b1 ");

    // An entry whose format text runs past the used length is not printed.
    tEnsTraceRecord cut = MakeRecord(0, 0, 0, "f");
    AddParam(cut, 2, &one, 4, "a%u ");
    AddParam(cut, 2, &one, 4, "b%u ");
    // Each entry takes 2 + 4 + 4 + 1 = 11 bytes. With 21 of the 22 bytes in use, the second format
    // lacks its closing NUL and its entry is left out.
    EXPECT_EQ(FormatTraceParameters(cut.parameters, cut.parameterLength - 1), "a1 ");

    // A length beyond the area is held to the area.
    tEnsTraceRecord full = MakeRecord(0, 0, 0, "f");
    // The fill byte 'x' reads as type 120, which ends the list right after the one real entry. The
    // used length is still 0, so AddParam writes that entry at the start of the area.
    std::memset(full.parameters, 'x', sizeof full.parameters);
    AddParam(full, 2, &one, 4, "a%u ");
    EXPECT_EQ(FormatTraceParameters(full.parameters, 100000), "a1 ");
}

TEST(TraceLogFormatTest, RecordLongerThanItsSlotIsCutAtTheSlotEnd) {
    tEnsTraceRecord record = MakeRecord(3, 1, 1, "Big");
    record.finished = 1;
    const uint32_t v = 7;
    const std::string format = "%0300u";  // prints 300 characters from a 10-byte entry
    while (AddParam(record, 2, &v, 4, format)) {
    }
    const std::string slot = FormatTraceLogSlot(record);
    ASSERT_EQ(slot.size(), 1024u);
    // After the 106 characters of the record line, 918 are left: three numbers of 300 characters
    // and 18 leading zeros of a fourth.
    EXPECT_EQ(slot.back(), '0');  // cut inside a parameter, not padded
}

}  // namespace
