// Trace client: what it hands to the trace library and how it packs
// parameters. The trace library's exports are replaced by a recorder.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/traceclient/EnsTrace.h"

namespace {

// State shared by the recorder functions and the tests. The flag traced decides what the init call
// answers, and the vectors keep the order of calls.
struct tTraceCalls {
    bool traced = true;
    std::vector<uint32_t> initComponents;
    std::vector<tEnsTraceRecord*> begun;
    std::vector<tEnsTraceRecord*> ended;
    std::vector<uint32_t> endedLengths;
};
tTraceCalls g_calls;

}  // namespace

extern "C" {
// C linkage and the library's export names make the client's calls land here. A nonzero answer
// tells the client that the component is traced.
int vornTrace_EnsTraceInit(uint32_t componentId) {
    g_calls.initComponents.push_back(componentId);
    return g_calls.traced ? 1 : 0;
}
void vornTrace_EnsTraceBegin(tEnsTraceRecord* record) { g_calls.begun.push_back(record); }
void vornTrace_EnsTraceEnd(tEnsTraceRecord* record) {
    g_calls.ended.push_back(record);
    // The length is copied at the moment of the call, because the stored pointer only shows what
    // the record holds later.
    g_calls.endedLengths.push_back(record->parameterLength);
}
void vornTrace_EnsTraceFlush(void) {}
}

namespace {

class EnsTraceTest : public ::testing::Test {
protected:
    // Assigning a fresh object also sets traced back to true, so a test that turned tracing off
    // does not affect the next one.
    void SetUp() override { g_calls = tTraceCalls{}; }

    // Begins a record on a traced component.
    static void BeginTraced(tEnsTraceClientRecord& trace) {
        // The 0xAB fill makes sure that no check passes merely because the memory was zero
        // beforehand. Only the record is filled; the client's own fields beside it, such as cursor
        // and enabled, are left alone.
        std::memset(&trace.record, 0xAB, sizeof trace.record);
        EXPECT_TRUE(EnsTraceBegin(trace, 8, 12, 345, "qvTest"));
    }

    // The cursor counts the bytes in use, so the copy ends with the last packed entry and leaves
    // out the fill behind it.
    static std::vector<uint8_t> Area(const tEnsTraceClientRecord& trace) {
        return {trace.record.parameters, trace.record.parameters + trace.cursor};
    }
};

// Builds the expected bytes of one entry: type, value size, value, then the format with its NUL.
// The size byte counts the value alone, so a value can have at most 255 bytes. Entry(2, {1}, "a")
// gives 2, 1, 1, 'a', 0, which is five bytes.
std::vector<uint8_t> Entry(uint8_t type, std::vector<uint8_t> value, const std::string& format) {
    std::vector<uint8_t> out{type, uint8_t(value.size())};
    out.insert(out.end(), value.begin(), value.end());
    out.insert(out.end(), format.begin(), format.end());
    out.push_back(0);
    return out;
}

// Copies the value in the machine's own byte order, so the expectations match a packer that copies
// memory as it is.
template <typename T>
std::vector<uint8_t> Bytes(T value) {
    std::vector<uint8_t> out(sizeof value);
    std::memcpy(out.data(), &value, sizeof value);
    return out;
}

TEST_F(EnsTraceTest, UntracedComponentHandsNothingOverAndPacksNothing) {
    g_calls.traced = false;
    tEnsTraceClientRecord trace;
    EXPECT_FALSE(EnsTraceBegin(trace, 5, 1, 2, "qvRead"));
    // The packers, the status setter and the end call are used although begin answered false: a
    // caller may go on without testing the result, and all of them must then do nothing.
    EnsTraceAddParamUnsigned(trace, 7, "a %u ");
    EnsTraceAddParamText(trace, "text", "%s");
    EnsTraceSetStatus(trace, 0xBFF63001u);
    EnsTraceEnd(trace);

    EXPECT_EQ(g_calls.initComponents, std::vector<uint32_t>{5});
    EXPECT_TRUE(g_calls.begun.empty());
    EXPECT_TRUE(g_calls.ended.empty());
    EXPECT_FALSE(trace.enabled);
    EXPECT_EQ(trace.cursor, 0u);
}

TEST_F(EnsTraceTest, TracedCallFillsRecordAndHandsTheSameRecordOverTwice) {
    tEnsTraceClientRecord trace;
    BeginTraced(trace);
    ASSERT_EQ(g_calls.begun.size(), 1u);
    // The library gets the address of the caller's record and not a copy, so the record has to
    // stay in place from begin to end.
    EXPECT_EQ(g_calls.begun[0], &trace.record);
    EXPECT_EQ(trace.record.component, 8u);
    EXPECT_EQ(trace.record.id1, 12u);
    EXPECT_EQ(trace.record.id2, 345u);
    EXPECT_STREQ(trace.record.function, "qvTest");

    EnsTraceAddParamUnsigned(trace, 0x1234, "a_SessionRef %x ");
    EnsTraceSetStatus(trace, 0xBFF63001u);
    EnsTraceEnd(trace);

    ASSERT_EQ(g_calls.ended.size(), 1u);
    EXPECT_EQ(g_calls.ended[0], &trace.record);
    // Four value bytes, two header bytes and the format: sizeof counts the 16 characters and the
    // NUL, so the total is 4 + 2 + 17 = 23.
    EXPECT_EQ(g_calls.endedLengths[0], 4u + 2 + sizeof("a_SessionRef %x "));
    EXPECT_EQ(trace.record.status, 0xBFF63001u);
}

TEST_F(EnsTraceTest, FunctionNameIsCutToThirtyCharacters) {
    // Both strings are named locals because the cases keep pointers from c_str(), which must stay
    // valid through the loop.
    const std::string forty(40, 'f');
    const std::string thirty(30, 't');
    struct Case {
        const char* name;
        std::string stored;
    } cases[] = {
        {forty.c_str(), std::string(30, 'f')},
        {thirty.c_str(), thirty},
        {"Init", "Init"},
        {"", ""},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        tEnsTraceClientRecord trace;
        // With every byte set to 'x', a missing terminator would show up as a longer name. Index
        // 30 must be NUL for short names as well, although "Init" already ends at index 4.
        std::memset(&trace.record, 'x', sizeof trace.record);
        EnsTraceBegin(trace, 1, 0, 0, c.name);
        EXPECT_EQ(std::string(trace.record.function), c.stored) << (c.name ? c.name : "null");
        EXPECT_EQ(trace.record.function[30], '\0');
    }
}

TEST_F(EnsTraceTest, PackersWriteTypeSizeValueAndFormat) {
    int marker = 0;
    // Pointer entries carry eight value bytes, so the address is widened to 64 bits before it is
    // compared.
    const uint64_t pointerValue = reinterpret_cast<uintptr_t>(&marker);
    using Pack = std::function<void(tEnsTraceClientRecord&)>;
    struct Case {
        const char* what;
        Pack pack;
        std::vector<uint8_t> expected;
    };
    // The type byte is 1 for signed, 2 for unsigned, 4 for pointers and 5 for text. Unsigned
    // values of one, four and eight bytes share type 2 and differ only in the size byte. Text
    // counts its NUL as part of the value, so null text is packed as a single zero byte with size
    // 1, and a null format as an empty one.
    const Case cases[] = {
        {"unsigned", [](auto& t) { EnsTraceAddParamUnsigned(t, 0xDEADBEEF, "u %x "); },
         Entry(2, Bytes<uint32_t>(0xDEADBEEF), "u %x ")},
        {"u32", [](auto& t) { EnsTraceAddParamU32(t, 7, "n %u"); }, Entry(2, Bytes<uint32_t>(7), "n %u")},
        {"unsigned2", [](auto& t) { EnsTraceAddParamUnsigned2(t, 9, "m %u"); },
         Entry(2, Bytes<uint32_t>(9), "m %u")},
        {"signed", [](auto& t) { EnsTraceAddParamSigned(t, -2, "a_Protocol %d "); },
         Entry(1, Bytes<int32_t>(-2), "a_Protocol %d ")},
        {"u64", [](auto& t) { EnsTraceAddParamU64(t, 0x0102030405060708ull, "%llx"); },
         Entry(2, Bytes<uint64_t>(0x0102030405060708ull), "%llx")},
        {"byte", [](auto& t) { EnsTraceAddParamU8(t, 0xFE, "b %u"); }, Entry(2, {0xFE}, "b %u")},
        {"pointer", [&marker](auto& t) { EnsTraceAddParamPointer(t, &marker, "a_p %p "); },
         Entry(4, Bytes<uint64_t>(pointerValue), "a_p %p ")},
        {"text", [](auto& t) { EnsTraceAddParamText(t, "db.dbc", "name %s "); },
         Entry(5, {'d', 'b', '.', 'd', 'b', 'c', 0}, "name %s ")},
        {"null text", [](auto& t) { EnsTraceAddParamText(t, nullptr, "%s"); }, Entry(5, {0}, "%s")},
        {"null format", [](auto& t) { EnsTraceAddParamUnsigned(t, 1, nullptr); },
         Entry(2, Bytes<uint32_t>(1), "")},
    };
    for (const Case& c : cases) {
        // A new record for each case starts the area at zero, so it holds exactly one entry when
        // compared.
        tEnsTraceClientRecord trace;
        BeginTraced(trace);
        c.pack(trace);
        EXPECT_EQ(Area(trace), c.expected) << c.what;
    }
}

TEST_F(EnsTraceTest, EntriesFollowEachOtherWithoutPadding) {
    tEnsTraceClientRecord trace;
    BeginTraced(trace);
    EnsTraceAddParamU8(trace, 1, "a");
    // The first entry takes 2 + 1 + 2 = 5 bytes, so the four-byte value of this one starts at
    // offset 7. Values can therefore be unaligned and must be read by copying bytes.
    EnsTraceAddParamSigned(trace, 2, "bb");
    std::vector<uint8_t> expected = Entry(2, {1}, "a");
    const std::vector<uint8_t> second = Entry(1, Bytes<int32_t>(2), "bb");
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(Area(trace), expected);
}

TEST_F(EnsTraceTest, LongTextIsCutTo254CharactersAndItsNul) {
    tEnsTraceClientRecord trace;
    BeginTraced(trace);
    const std::string text(300, 'p');
    EnsTraceAddParamText(trace, text.c_str(), "%s");
    const std::vector<uint8_t> area = Area(trace);
    // The size byte cannot exceed 255, which leaves 254 characters and the NUL. With two header
    // bytes and three for "%s" and its NUL, 260 bytes are in use.
    ASSERT_EQ(area.size(), 2u + 255 + 3);
    EXPECT_EQ(area[0], 5);
    EXPECT_EQ(area[1], 255);
    // Building the string from a pointer stops at the first NUL, so this also proves that the cut
    // text is terminated.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&area[2])), std::string(254, 'p'));
}

// Fills the area up to `used` bytes with one byte entry of a long format.
void FillTo(tEnsTraceClientRecord& trace, uint32_t used) {
    // A byte entry needs four bytes besides its format text: type, size, value and the format's
    // NUL. For 370 used bytes the format gets 366 characters; used must be at least 4.
    const std::string format(used - 4, 'f');
    EnsTraceAddParamU8(trace, 0, format.c_str());
    ASSERT_EQ(trace.cursor, used);
}

TEST_F(EnsTraceTest, ParameterThatDoesNotFitIsLeftOut) {
    struct Case {
        uint32_t used;
        std::string format;
        bool fits;
    } cases[] = {
        {380, "", false},                 // 7 bytes needed, 4 left
        {370, std::string(7, 'x'), true},  // exactly 14 bytes left
        {370, std::string(8, 'x'), false},
        {377, "", true},                   // exactly 7 left
        {378, "", false},
    };
    // The cases put the end of the area at 384 bytes. An unsigned entry needs 7 bytes plus its
    // format text, so after 370 a format of 7 characters ends exactly at 384 and one of 8 would
    // need 385. An entry that does not fit is dropped whole, and the cursor stays where it was.
    for (const Case& c : cases) {
        tEnsTraceClientRecord trace;
        BeginTraced(trace);
        FillTo(trace, c.used);
        EnsTraceAddParamUnsigned(trace, 42, c.format.c_str());
        EXPECT_EQ(trace.cursor, c.fits ? c.used + 7 + c.format.size() : c.used)
            << c.used << " used, format of " << c.format.size();
    }
}

TEST_F(EnsTraceTest, ShorterParameterStillFitsAfterALongerOneWasLeftOut) {
    tEnsTraceClientRecord trace;
    BeginTraced(trace);
    FillTo(trace, 370);
    // This entry needs 2 + 22 + 3 = 27 bytes with only 14 left. It is not shortened to fit, and
    // leaving it out does not close the area: the byte entry after it takes 5 bytes and moves the
    // cursor to 375.
    EnsTraceAddParamText(trace, "too long for the rest", "%s");
    EXPECT_EQ(trace.cursor, 370u);
    EnsTraceAddParamU8(trace, 3, "b");
    EXPECT_EQ(trace.cursor, 375u);
    EnsTraceEnd(trace);
    EXPECT_EQ(g_calls.endedLengths.back(), 375u);
}

TEST_F(EnsTraceTest, GuardEndsTheRecordWhenAnExceptionLeaves) {
    tEnsTraceClientRecord trace;
    try {
        EnsTraceBegin(trace, 2, 0, 0, "AcquireDevPortIF");
        // The guard's destructor ends the record during unwinding. The record is declared outside
        // the try block, so it outlives the guard and its address can still be compared
        // afterwards.
        cEnsTraceEndGuard guard(trace);
        throw std::runtime_error("fails");
    } catch (const std::runtime_error&) {
    }
    ASSERT_EQ(g_calls.ended.size(), 1u);
    EXPECT_EQ(g_calls.ended[0], &trace.record);
}

}  // namespace
