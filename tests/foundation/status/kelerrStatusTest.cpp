/*
 * Tests Status, a code together with an optional JSON detail text in a buffer it owns. Setting or
 * merging a code follows a precedence: errors replace warnings and success, and the first of equal
 * rank stays. Detail is added through positions in the buffer, which grows by doubling through a
 * replaceable callback; a position is stale once another edit has been made, so the calls pass on
 * the returned one. Further tests cover moving and copying between statuses, growth that the
 * callback refuses, and throwing.
 */
#include "foundation/status/kelerrStatus.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/kelapal/quarks/kelapalCodes.h"

namespace {

using kelerr::SourceLocation;
using kelerr::Status;
using nlohmann::json;
using ordered = nlohmann::ordered_json;

const SourceLocation kLocation{"foundation/kelsysq/paths.cpp", 218, "vorn", "kelapalerr_osFault"};

// The zero bytes between the text's NUL and the end marker.
size_t FreeRoom(const Status& s) {
    size_t length = std::strlen(s.json);
    size_t zeros = 0;
    // Stops at the first byte that is not zero, normally the marker.
    for (size_t i = length + 1; i < s.capacity && s.json[i] == '\0'; ++i) ++zeros;
    return zeros;
}

// Checks the buffer invariant: text, NUL, zeros, 'J' last.
void ExpectWellFormed(const Status& s) {
    // An ASSERT here only leaves this helper; the calling test runs on.
    ASSERT_NE(s.json, nullptr);
    ASSERT_GE(s.capacity, 2u);
    EXPECT_EQ(s.json[s.capacity - 1], 'J');
    // The 2 stands for the NUL and the marker. A stale byte left in the gap would end the count
    // early and break the sum; for 107 characters in 512 bytes it is 107 + 2 + 403.
    EXPECT_EQ(std::strlen(s.json) + 2 + FreeRoom(s), s.capacity);
}

TEST(KelerrStatus, SetCodePrecedence) {
    struct Case {
        std::vector<int32_t> offered;
        std::vector<bool> changed;
        int32_t final;
    };
    // First row: 5 replaces success, -52008 replaces the warning, and -52000 is refused because an
    // error is already set. Offering 0 never changes anything.
    const Case cases[] = {
        {{5, -52008, -52000}, {true, true, false}, -52008},
        {{0}, {false}, 0},
        {{5, 6}, {true, false}, 5},
        {{-1, 5}, {true, false}, -1},
        {{0, 3, 0}, {false, true, false}, 3},
    };
    for (const Case& c : cases) {
        Status s;
        for (size_t i = 0; i < c.offered.size(); ++i) EXPECT_EQ(s.SetCode(c.offered[i]), c.changed[i]) << i;
        EXPECT_EQ(s.code, c.final);
        EXPECT_EQ(s.json, nullptr) << "SetCode alone allocates nothing";
    }
}

TEST(KelerrStatus, FreshRecord) {
    Status s;
    EXPECT_EQ(s.code, 0);
    EXPECT_EQ(s.capacity, 0u);
    EXPECT_EQ(s.reallocate, &Status::DefaultReallocate);
    EXPECT_EQ(s.json, nullptr);
    // GetJson gives an empty object when there is no buffer, so readers need no null check.
    EXPECT_STREQ(s.GetJson(), "{}");
}

TEST(KelerrStatus, SetCodeWithLocationWritesDetailInOrder) {
    Status s;
    bool detailOk = false;
    EXPECT_TRUE(s.SetCodeWithLocation(-52008, kLocation, &detailOk));
    EXPECT_TRUE(detailOk);
    EXPECT_EQ(s.capacity, 512u);
    ExpectWellFormed(s);
    EXPECT_STREQ(s.json,
                 "{\"error_constant\":\"kelapalerr_osFault\",\"file\":\"foundation/kelsysq/paths.cpp\","
                 "\"line\":218,\"component\":\"vorn\"}");
    // ordered_json keeps the order of the text; the plain json type would sort the keys and hide a
    // wrong order.
    const ordered parsed = ordered::parse(s.json);
    std::vector<std::string> keys;
    for (auto it = parsed.begin(); it != parsed.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"error_constant", "file", "line", "component"}));

    // A second error is refused and leaves the detail alone.
    const std::string before = s.json;
    EXPECT_FALSE(s.SetCodeWithLocation(-52000, KELERR_VORN_LOCATION(kelapalerr_memoryFull), &detailOk));
    // The flag is about writing the detail, not about accepting the code, so a refused code does
    // not turn it false.
    EXPECT_TRUE(detailOk);
    EXPECT_EQ(s.code, -52008);
    EXPECT_EQ(before, s.json);
}

TEST(KelerrStatus, LocationMacroRecordsConstantName) {
    Status s;
    // The status call has to stay on the very next line, or the expected number is wrong.
    const int line = __LINE__ + 1;
    s.SetCodeWithLocation(kelapalerr_resourceNotFound, KELERR_VORN_LOCATION(kelapalerr_resourceNotFound));
    const json j = json::parse(s.json);
    EXPECT_EQ(j["error_constant"], "kelapalerr_resourceNotFound");
    EXPECT_EQ(j["line"], line);
    EXPECT_EQ(j["component"], "vorn");
    EXPECT_NE(j["file"].get<std::string>().find("kelerrStatusTest.cpp"), std::string::npos);

    Status nullComponent;
    // A null component leaves its member out instead of writing an empty or null value.
    nullComponent.SetCodeWithLocation(-1, SourceLocation{"f.c", 3, nullptr, "((int32_t)0xFFFFFFFF)"});
    EXPECT_STREQ(nullComponent.json, "{\"error_constant\":\"((int32_t)0xFFFFFFFF)\",\"file\":\"f.c\",\"line\":3}");
}

TEST(KelerrStatus, SetCodeWithFileAndLineHasNoErrorConstant) {
    Status s;
    EXPECT_TRUE(s.SetCodeWithFileAndLine(-13009, "stack.cpp", 12, "kelvrnipstack"));
    EXPECT_STREQ(s.json, "{\"file\":\"stack.cpp\",\"line\":12,\"component\":\"kelvrnipstack\"}");
}

TEST(KelerrStatus, AcceptedCodeResetsDetail) {
    Status s;
    s.SetCodeWithLocation(4, kLocation);
    s.AppendString("extra", "x");
    // The error outranks the warning, so everything that described the warning goes, added members
    // included. The buffer itself stays and holds an empty object.
    EXPECT_TRUE(s.SetCode(-5));
    EXPECT_STREQ(s.json, "{}");
    ExpectWellFormed(s);
}

TEST(KelerrStatus, BufferDoublesUntilMemberFits) {
    struct Case {
        size_t valueLength;
        uint32_t capacity;
    };
    // The location text has 107 characters and the new member adds 10 plus the value, with 2 bytes
    // for NUL and marker. A value of 600 needs 719 bytes, so 512 doubles once to 1024; one of 5000
    // needs 5119 and doubles four times to 8192.
    const Case cases[] = {{100, 512}, {600, 1024}, {1500, 2048}, {5000, 8192}};
    for (const Case& c : cases) {
        Status s;
        s.SetCodeWithLocation(-52008, kLocation);
        const std::string value(c.valueLength, 'v');
        ASSERT_NE(s.AppendString("long", value.c_str()), nullptr) << c.valueLength;
        EXPECT_EQ(s.capacity, c.capacity) << c.valueLength;
        ExpectWellFormed(s);
        const json j = json::parse(s.json);
        EXPECT_EQ(j["long"], value);
        EXPECT_EQ(j["line"], 218);
    }
}

TEST(KelerrStatus, MembersAtClosingAndOpeningBrace) {
    Status s;
    char* end = s.SetJson(nullptr);
    ASSERT_NE(end, nullptr);
    ASSERT_EQ(*end, '}');
    // Inserting at the closing bracket returns the closing bracket in its new place, so repeated
    // appends keep their order.
    end = s.AppendString(end, "a", "x");
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(*end, '}');
    s.AppendString(end, "b", "y");
    EXPECT_STREQ(s.json, "{\"a\":\"x\",\"b\":\"y\"}");

    Status t;
    t.SetJson("{\"a\":\"x\"}");
    // Inserting at the opening bracket puts the member first and returns the comma behind it, so
    // the next one lands between the new member and the old ones.
    char* after = t.AppendString(t.json, "b", "y");
    EXPECT_STREQ(t.json, "{\"b\":\"y\",\"a\":\"x\"}");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(*after, ',');
    // Writing again at the returned position keeps the order.
    t.AppendInt(after, "c", -3);
    EXPECT_STREQ(t.json, "{\"b\":\"y\",\"c\":-3,\"a\":\"x\"}");
    ExpectWellFormed(t);
}

TEST(KelerrStatus, NestedObjectsAndArrays) {
    Status s;
    s.SetCodeWithLocation(-52006, kLocation);
    char* top = s.ReserveJson(0);
    // From here on top is out of date, since the appends to inner shift the text behind it and may
    // move the buffer.
    char* inner = s.AppendObject(top, "internal_error");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(*inner, '}');
    inner = s.AppendString(inner, "api", "open");
    inner = s.AppendInt(inner, "code", 2);
    inner = s.AppendString(inner, "string", "No such file or directory");
    // Steps from the inner closing bracket to the position after it, here the outer closing
    // bracket, which gives a fresh value for top.
    top = kelerrJson_NextPosition(inner);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(*top, '}');
    char* debug = s.AppendObject(top, "kelsysq_debug");
    // 4294967296 is 2^32, one more than 32 bits can hold.
    s.AppendULong(debug, "fileSize", 4294967296ul);
    const json j = json::parse(s.json);
    EXPECT_EQ(j["internal_error"], json({{"api", "open"}, {"code", 2}, {"string", "No such file or directory"}}));
    EXPECT_EQ(j["kelsysq_debug"]["fileSize"], 4294967296ull);
    EXPECT_EQ(j["component"], "vorn");
}

TEST(KelerrStatus, JsonArrays) {
    Status s;
    s.SetCodeWithLocation(-13000, kLocation);
    char* array = s.OpenJsonArray("nested_error");
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(*array, ']');
    // Raw text is inserted as it stands, without quoting, and must be exactly one complete JSON
    // value.
    array = s.AppendJsonRaw(array, "{\"code\":-1,\"file\":\"a\"}");
    ASSERT_NE(array, nullptr);
    array = s.AppendJsonRaw(array, " 7 ");
    // Both refusals, a cut-off object and two values in one text, leave the array untouched, so
    // the same position is still good afterwards.
    EXPECT_EQ(s.AppendJsonRaw(array, "{\"broken\":"), nullptr);
    EXPECT_EQ(s.AppendJsonRaw(array, "1 2"), nullptr);
    // Leads from the array's bracket to the position behind it in the enclosing object.
    char* top = s.CloseJsonArray(array);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(*top, '}');
    s.AppendString(top, "after", "z");

    // Opening it again appends to the same array.
    char* again = s.OpenJsonArray("nested_error");
    s.AppendJsonRaw(again, "null");
    // A member that is not an array cannot be opened as one.
    EXPECT_EQ(s.OpenJsonArray("after"), nullptr);

    const json j = json::parse(s.json);
    EXPECT_EQ(j["nested_error"], json::parse("[{\"code\":-1,\"file\":\"a\"}, 7, null]"));
    EXPECT_EQ(j["after"], "z");
}

TEST(KelerrStatus, EscapedTextsRoundTrip) {
    const std::string texts[] = {
        "quote\" and\ttab",
        std::string("\x01\x1f\x7f", 3),
        "back\\slash/and\b\f\n\r",
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
        "",
    };
    for (const std::string& text : texts) {
        Status s;
        // The same text serves as key and value, so both go through the escaping; the empty text
        // makes an empty key, which is valid JSON.
        s.AppendString(text.c_str(), text.c_str());
        const json j = json::parse(s.json);
        ASSERT_TRUE(j.contains(text)) << s.json;
        EXPECT_EQ(j[text], text);

        // The reader agrees and unescapes to the same bytes.
        size_t length = 0;
        const char* raw = kelerrJson_GetString(kelerrJson_FindMember(s.json, text.c_str()), nullptr, &length, nullptr);
        ASSERT_NE(raw, nullptr) << s.json;
        std::vector<char> out(length + 1);
        ASSERT_NE(kelerrJson_Unescape(raw, length, out.data()), nullptr);
        EXPECT_EQ(std::string(out.data()), text);
    }
    Status s;
    s.AppendString("k\"\t", std::string("\x01", 1).c_str());
    EXPECT_STREQ(s.json, "{\"k\\\"\\t\":\"\\u0001\"}");
}

TEST(KelerrStatus, MergeMoveTakesBuffer) {
    Status source;
    source.SetCodeWithLocation(-52008, kLocation);
    const std::string text = source.json;
    // Kept to prove by address that the buffer changed owner and was not copied.
    const char* buffer = source.json;

    Status target;
    bool copyOk = false;
    EXPECT_TRUE(target.MergeMove(source, &copyOk));
    EXPECT_TRUE(copyOk);
    EXPECT_EQ(source.json, nullptr);
    EXPECT_EQ(source.capacity, 0u);
    EXPECT_EQ(target.json, buffer);
    EXPECT_EQ(target.code, -52008);
    EXPECT_EQ(text, target.json);
}

// Behaves like the default but has another address, which is all it takes for the callbacks to
// count as different.
bool OtherReallocate(Status* self, uint32_t size) { return Status::DefaultReallocate(self, size); }

TEST(KelerrStatus, MergeMoveCopiesBetweenDifferentCallbacks) {
    Status source;
    source.SetCodeWithLocation(-52008, kLocation);
    Status target;
    target.reallocate = &OtherReallocate;
    EXPECT_TRUE(target.MergeMove(source));
    // A buffer changes hands only between statuses with the same callback. Here the text is copied
    // and the source keeps its own.
    ASSERT_NE(source.json, nullptr);
    ASSERT_NE(target.json, nullptr);
    EXPECT_NE(source.json, target.json);
    EXPECT_STREQ(source.json, target.json);
}

TEST(KelerrStatus, MergeFollowsPrecedenceAndCopiesText) {
    Status warning;
    warning.SetCodeWithLocation(5, kLocation);
    Status error;
    error.SetCodeWithFileAndLine(-7, "e.cpp", 1, "vorn");

    Status target;
    EXPECT_TRUE(target.Merge(warning));
    EXPECT_STREQ(target.json, warning.json);
    EXPECT_TRUE(target.Merge(error));
    EXPECT_STREQ(target.json, error.json);
    // The warning comes too late: the error stays with its code and text. Merging a status into
    // itself, tried below, also reports no change.
    EXPECT_FALSE(target.Merge(warning));
    EXPECT_EQ(target.code, -7);
    EXPECT_STREQ(target.json, error.json);
    EXPECT_FALSE(target.Merge(target));

    // A status without text that is taken over leaves "{}".
    Status codeOnly;
    codeOnly.SetCode(-9);
    Status withText;
    withText.SetCodeWithLocation(3, kLocation);
    EXPECT_TRUE(withText.Merge(codeOnly));
    EXPECT_STREQ(withText.json, "{}");
}

TEST(KelerrStatus, AssignAndCopies) {
    Status source;
    source.SetCodeWithLocation(-1, kLocation);
    Status copy(source);
    EXPECT_EQ(copy.code, -1);
    EXPECT_NE(copy.json, source.json);
    EXPECT_STREQ(copy.json, source.json);

    Status codeOnly(-4);
    // Assign ignores the precedence: -4 replaces -1, which SetCode would refuse. Having no text to
    // take over, it drops the old one entirely, unlike Merge, which leaves an empty object.
    EXPECT_TRUE(copy.Assign(codeOnly));
    EXPECT_EQ(copy.code, -4);
    EXPECT_EQ(copy.json, nullptr);

    Status moved(std::move(source));
    EXPECT_EQ(moved.code, -1);
    EXPECT_EQ(source.json, nullptr);
    // A moved-from status is back at success without text, so its error is not reported twice.
    EXPECT_EQ(source.code, 0);
    copy = moved;
    EXPECT_STREQ(copy.json, moved.json);
    const kelerr::Status& self = copy;
    // Self-assignment must not release the text before it has been copied.
    copy = self;
    EXPECT_STREQ(copy.json, moved.json);
}

// A callback that lets the buffer reach `g_limit` bytes and no more.
uint32_t g_limit = 0;
bool LimitedReallocate(Status* self, uint32_t size) {
    // The callback is a plain function pointer and cannot carry state, so the limit is a global
    // that a test sets before use.
    if (size > g_limit) return false;
    return Status::DefaultReallocate(self, size);
}

TEST(KelerrStatus, RefusedGrowthKeepsCodeAndValidJson) {
    g_limit = 512;
    Status s;
    s.reallocate = &LimitedReallocate;
    bool detailOk = true;
    const std::string longFile(600, 'f');
    // The first 512 bytes are granted and error_constant fits, but the file name of 600 characters
    // needs 1024, which is refused. The code is accepted all the same; only detailOk tells that
    // the detail is incomplete.
    EXPECT_TRUE(s.SetCodeWithLocation(-52000, SourceLocation{longFile.c_str(), 1, "vorn", "x"}, &detailOk));
    EXPECT_FALSE(detailOk);
    EXPECT_EQ(s.code, -52000);
    ASSERT_NE(s.json, nullptr);
    EXPECT_EQ(s.capacity, 512u);
    ExpectWellFormed(s);
    const json j = json::parse(s.json);  // still valid
    EXPECT_EQ(j["error_constant"], "x");
    EXPECT_FALSE(j.contains("file"));

    // A callback that claims success without growing ends the write too.
    g_limit = 0x7FFFFFFF;
    Status liar;
    // Grants the first 512 bytes and after that reports success without doing anything. The writer
    // has to look at the capacity again after the call, or it would write past the end of the
    // buffer.
    liar.reallocate = [](Status* self, uint32_t size) { return size <= 512 ? Status::DefaultReallocate(self, size) : true; };
    liar.SetJson(nullptr);
    EXPECT_EQ(liar.AppendString("k", longFile.c_str()), nullptr);
    EXPECT_STREQ(liar.json, "{}");
}

TEST(KelerrStatus, PositionsOutsideTheBufferAreRefused) {
    Status s;
    s.SetJson(nullptr);
    char other[] = "{}";
    // The text is a valid object, but its address lies outside this status's buffer.
    EXPECT_EQ(s.AppendString(other, "a", "b"), nullptr);
    EXPECT_EQ(s.AppendString(nullptr, "a", "b"), nullptr);
    EXPECT_STREQ(s.json, "{}");
    // A closing bracket with nothing before it cannot take a member.
    s.SetJson("}");
    EXPECT_EQ(s.AppendString(s.json, "a", "b"), nullptr);
    EXPECT_EQ(s.ReserveJson(0), nullptr);  // not an object
}

TEST(KelerrStatus, ReserveJsonAndSetJson) {
    Status s;
    char* end = s.ReserveJson(1000);
    ASSERT_NE(end, nullptr);
    // The argument is the room wanted, not the size: 1000 bytes do not fit 512, which doubles to
    // 1024.
    EXPECT_EQ(s.capacity, 1024u);
    EXPECT_EQ(*end, '}');
    // A request too large to meet returns null and leaves the existing buffer as it was.
    EXPECT_EQ(s.ReserveJson(0x7FFFFFFEu), nullptr);
    EXPECT_EQ(s.capacity, 1024u);

    char* last = s.SetJson("[1,2]");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(*last, ']');
    // Asking for no room just finds the closing bracket again, and works for an array as well as
    // for an object.
    EXPECT_EQ(s.ReserveJson(0), last);
    ExpectWellFormed(s);
    // A null key writes the bare value, which is the form array elements need.
    s.AppendInt(s.ReserveJson(0), nullptr, 3);
    EXPECT_STREQ(s.json, "[1,2,3]");
}

TEST(KelerrStatus, ThrowIfFailed) {
    Status ok(3);
    // Success and warnings are returned as the result; only negative codes throw.
    EXPECT_EQ(ok.ThrowIfFailed(), 3);
    Status failed;
    failed.SetCodeWithLocation(-52005, kLocation);
    try {
        failed.ThrowIfFailed();
        FAIL();
    } catch (const kelerr::ExceptionBase& e) {
        EXPECT_EQ(e.GetCode(), -52005);
        EXPECT_STREQ(e.what(), failed.json);
    }
    EXPECT_NE(failed.json, nullptr) << "the status keeps its own copy";
}

}  // namespace

namespace {

bool NoMemory(kelerr::Status* self, uint32_t size) {
    // A request for 0 bytes asks for no memory and is passed on; all others are refused.
    return size == 0 ? kelerr::Status::DefaultReallocate(self, 0) : false;
}

TEST(KelerrStatus, CopyWithoutMemoryKeepsCode) {
    kelerr::Status source;
    source.SetCodeWithLocation(-52008, kLocation);
    kelerr::Status target;
    target.reallocate = &NoMemory;
    // Assignment keeps the target's own callback; with the source's the copy would have succeeded.
    // The code needs no memory and survives, while the detail is lost and GetJson falls back to an
    // empty object.
    target = source;
    EXPECT_EQ(target.code, -52008);
    EXPECT_EQ(target.json, nullptr);
    EXPECT_STREQ(target.GetJson(), "{}");
}

}  // namespace
