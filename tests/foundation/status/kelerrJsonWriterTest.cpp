/*
 * Tests the writer that inserts JSON members in place into a caller's char buffer. The buffer
 * holds text, a NUL, zero bytes and a final 'J', and those zeros are the room an insertion may use
 * up. Each append takes a position inside the text, places the commas, and returns the position
 * for the next append, or null when it is refused. The Grow variants also take a context from a
 * Status, which lets the buffer be enlarged. A randomized test at the end mixes these calls and
 * has nlohmann parse the outcome.
 */
#include "foundation/status/kelerrJsonWriter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/status/kelerrStatus.h"

namespace {

// A buffer of `size` bytes initialised with `text`.
std::vector<char> Buffer(const char* text, uint32_t size) {
    // Filled with 'x' so that the zeros and the marker can only come from the initialisation.
    std::vector<char> buffer(size, 'x');
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_NE(kelerrJson_InitBuffer(buffer.data(), size, text), nullptr);
    return buffer;
}

TEST(KelerrJsonWriter, InitBuffer) {
    std::vector<char> buffer(8, 'x');
    char* last = kelerrJson_InitBuffer(buffer.data(), 8, "{\"a\"}");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(*last, '}');
    // Five bytes of text, the NUL at 5, one spare zero at 6 and the marker at 7. The smallest size
    // for this text is therefore 5 + 1 + 1 = 7, as the next two calls show.
    EXPECT_EQ(std::string(buffer.data(), 8), std::string("{\"a\"}\0\0J", 8));
    // Text plus NUL must leave room for the marker.
    EXPECT_EQ(kelerrJson_InitBuffer(buffer.data(), 6, "{\"a\"}"), nullptr);
    EXPECT_NE(kelerrJson_InitBuffer(buffer.data(), 7, "{\"a\"}"), nullptr);
    // A null text keeps what is there.
    std::vector<char> keep(16, 'x');
    // Four bytes, so that the NUL is copied too; everything after it is still 'x' and has to be
    // cleared.
    std::memcpy(keep.data(), "[1]", 4);
    EXPECT_NE(kelerrJson_InitBuffer(keep.data(), 16, nullptr), nullptr);
    EXPECT_STREQ(keep.data(), "[1]");
    EXPECT_EQ(keep[15], 'J');
    EXPECT_EQ(keep[14], '\0');
}

TEST(KelerrJsonWriter, EscapedLengthMatchesEscape) {
    struct Case {
        std::string text;
        size_t length;
        std::string escaped;
    };
    // Seven characters with short escapes give 7 * 2 = 14, three control characters 3 * 6 = 18.
    // Byte 0x7f is escaped as well, while UTF-8 bytes and the slash pass unchanged.
    const Case cases[] = {
        {"abc", 3, "abc"},
        {"\b\t\n\f\r\"\\", 14, "\\b\\t\\n\\f\\r\\\"\\\\"},
        {std::string("\x01\x1f\x7f", 3), 18, "\\u0001\\u001f\\u007f"},
        {"\xc3\xa9/", 3, "\xc3\xa9/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kelerrJson_EscapedLength(c.text.c_str()), c.length) << c.escaped;
        std::vector<char> out(c.length + 1, '\0');
        char* end = kelerrJson_Escape(out.data(), c.text.c_str());
        EXPECT_EQ(static_cast<size_t>(end - out.data()), c.length);
        EXPECT_EQ(std::string(out.data(), c.length), c.escaped);
    }
}

TEST(KelerrJsonWriter, OpenSlotPlacesCommas) {
    struct Case {
        const char* text;
        size_t at;  // index of the position
        const char* result;
    };
    // The character at the position decides where the comma goes: in front of the new member at a
    // closing bracket with content before it or at a comma, behind it at an opening bracket with
    // content after it, and nowhere in an empty container or at the NUL.
    const Case cases[] = {
        {"{}", 1, "{\"k\":1}"},               // closing bracket, empty container
        {"{\"a\":2}", 6, "{\"a\":2,\"k\":1}"},  // closing bracket after content
        {"{}", 0, "{\"k\":1}"},               // opening bracket, empty container
        {"{\"a\":2}", 0, "{\"k\":1,\"a\":2}"},  // opening bracket before content
        {"{\"a\":2}", 6, "{\"a\":2,\"k\":1}"},
        {"{\"a\":2,\"b\":3}", 6, "{\"a\":2,\"k\":1,\"b\":3}"},  // at a comma
        {"{ }", 2, "{ \"k\":1}"},             // white space before the bracket
        {"", 0, "\"k\":1"},                   // at the NUL
    };
    for (const Case& c : cases) {
        std::vector<char> buffer = Buffer(c.text, 64);
        char* end = kelerrJson_AppendInt(buffer.data() + c.at, "k", 1);
        ASSERT_NE(end, nullptr) << c.text;
        EXPECT_STREQ(buffer.data(), c.result) << c.text;
        EXPECT_EQ(buffer[63], 'J');
    }
}

TEST(KelerrJsonWriter, RefusesWhenRoomIsShort) {
    // "{}" in 10 bytes: 7 zero bytes of room; "k":1 needs 5.
    std::vector<char> buffer = Buffer("{}", 10);
    EXPECT_NE(kelerrJson_AppendInt(buffer.data() + 1, "k", 1), nullptr);
    EXPECT_STREQ(buffer.data(), "{\"k\":1}");
    // 2 bytes left; a member with its comma needs 6.
    EXPECT_EQ(kelerrJson_AppendInt(buffer.data() + 6, "m", 2), nullptr);
    EXPECT_STREQ(buffer.data(), "{\"k\":1}");
    EXPECT_EQ(buffer[9], 'J');
    // Exactly filling the room works.
    std::vector<char> exact = Buffer("{}", 9);
    // Nine bytes leave six zeros after the brackets; the member takes five and the last one
    // remains as the NUL.
    EXPECT_NE(kelerrJson_AppendInt(exact.data() + 1, "k", 1), nullptr);
    EXPECT_STREQ(exact.data(), "{\"k\":1}");
    EXPECT_EQ(exact[7], '\0');
    EXPECT_EQ(exact[8], 'J');
}

TEST(KelerrJsonWriter, NumberFormsAndNullPositions) {
    std::vector<char> buffer = Buffer("{}", 128);
    char* p = buffer.data() + 1;
    // Written as a subtraction because the literal 2147483648 does not fit an int.
    p = kelerrJson_AppendInt(p, "i", -2147483647 - 1);
    p = kelerrJson_AppendUInt(p, "u", 4294967295u);
    p = kelerrJson_AppendULong(p, "l", 18446744073709551615ul);
    p = kelerrJson_AppendObject(p, "o");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(buffer.data(), "{\"i\":-2147483648,\"u\":4294967295,\"l\":18446744073709551615,\"o\":{}}");
    // This is the bracket of the new empty object, not the outer one, so a further append would go
    // inside it.
    EXPECT_EQ(*p, '}');

    kelerr::GrowContext none;
    // Null in gives null out, so a chain of appends can run on after a failure and be checked once
    // at its end.
    EXPECT_EQ(kelerrJson_AppendString(nullptr, "a", "b"), nullptr);
    EXPECT_EQ(kelerrJson_AppendStringGrow(nullptr, "a", "b", none), nullptr);
    EXPECT_EQ(kelerrJson_AppendObjectGrow(nullptr, "a", none), nullptr);
    EXPECT_EQ(kelerrJson_NextPosition(nullptr), nullptr);
}

// Finds member `key` anywhere in a parsed tree.
const nlohmann::json* FindAnywhere(const nlohmann::json& node, const std::string& key) {
    if (node.is_object()) {
        // Looks at the node's own members before descending, and returns a pointer into the tree,
        // which must outlive it. Arrays are not searched, as the test below writes none.
        if (auto it = node.find(key); it != node.end()) return &*it;
        for (const auto& [k, child] : node.items()) {
            if (const nlohmann::json* found = FindAnywhere(child, key)) return found;
        }
    }
    return nullptr;
}

// Random members written at random insertion points of random depth must
// always leave text that a strict parser accepts, holding every value.
TEST(KelerrJsonWriter, RandomEditsStayValidJson) {
    // A fixed seed, so that a failing sequence of edits comes back on the next run.
    std::mt19937 random(12345);
    // Every piece is a whole character, so any mixture is valid UTF-8, which the strict parser
    // insists on. The brackets check that structure characters inside strings do not mislead the
    // search for positions.
    const std::vector<std::string> pieces = {"a", "Z", " ", "\"", "\\", "/", "\t", "\n", "\x01", "\x1f",
                                             "\x7f", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "{", "]"};
    auto randomText = [&] {
        std::string text;
        const int length = static_cast<int>(random() % 8);
        for (int i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
        return text;
    };
    for (int round = 0; round < 300; ++round) {
        kelerr::Status s;
        char* position = s.ReserveJson(0);
        std::vector<std::pair<std::string, std::string>> written;
        for (int step = 0; step < 12; ++step) {
            // The step number makes each key unique, so a search cannot find another member's
            // value.
            const std::string key = "k" + std::to_string(step) + "_" + randomText();
            switch (random() % 4) {
                case 0:
                    // The returned position is inside the new object, so later steps nest deeper.
                    // Growth may move the buffer, which is why position is replaced after every
                    // append and never reused.
                    position = kelerrJson_AppendObjectGrow(position, key.c_str(), s.MakeGrowContext());
                    break;
                case 1:
                    position = s.json + (random() % 2 == 0 ? 0 : std::strlen(s.json) - 1);  // first '{' or last '}'
                    [[fallthrough]];
                default: {
                    // About one value in three gets 300 more bytes, which soon forces the buffer
                    // to grow.
                    const std::string value = randomText() + std::string(random() % 3 == 0 ? 300 : 0, 'v');
                    position = kelerrJson_AppendStringGrow(position, key.c_str(), value.c_str(), s.MakeGrowContext());
                    written.emplace_back(key, value);
                }
            }
            ASSERT_NE(position, nullptr) << s.json;
            // Sometimes steps out of a nested object. The outermost bracket is left out because no
            // container surrounds it.
            if (random() % 3 == 0 && *position == '}' && position != s.json + std::strlen(s.json) - 1) {
                position = kelerrJson_NextPosition(position);
            }
        }
        EXPECT_EQ(s.json[s.capacity - 1], 'J');
        ASSERT_NE(kelerrJson_FindEnd(s.json), nullptr) << s.json;
        const nlohmann::json parsed = nlohmann::json::parse(s.json);
        for (const auto& [key, value] : written) {
            const nlohmann::json* found = FindAnywhere(parsed, key);
            ASSERT_NE(found, nullptr) << key << " in " << s.json;
            EXPECT_EQ(*found, value);
        }
    }
}

}  // namespace
