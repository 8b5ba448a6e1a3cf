/*
 * Pins down the JSON reader, which works directly on text and hands back pointers into it. Parsing
 * fills a token with kind, start, length and flag and returns the end of the value, or null with
 * the error described in that same token. Member lookup yields a pointer to a value, which the
 * integer and string getters then read; strings stay escaped until they are unescaped into a
 * caller's buffer. Tables cover errors, lenient number forms, conversions and nesting depth, and a
 * last test compares the verdicts with nlohmann's parser.
 */
#include "foundation/status/kelerrJsonReader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <clocale>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(KelerrJsonReader, ErrorCodesAndPositions) {
    struct Case {
        const char* text;
        int error;
        size_t at;  // offset of the reported position
    };
    // The position is where parsing could not go on, not where the mistake began: in {"a":1,} it
    // is the bracket at 7, not the comma at 6. Unclosed containers report the terminating NUL, bad
    // escapes their backslash, and a misspelt literal such as tru its first letter.
    const Case cases[] = {
        {"{\"a\":1,}", kelerrJson_ErrTrailingComma, 7},
        {"[1,]", kelerrJson_ErrTrailingComma, 3},
        {"{\"a\" 1}", kelerrJson_ErrMissingColon, 5},
        {"{\"a\":1", kelerrJson_ErrObjectNotClosed, 6},
        {"{", kelerrJson_ErrObjectNotClosed, 1},
        {"{\"a\"", kelerrJson_ErrObjectNotClosed, 4},
        {"{\"a\":", kelerrJson_ErrObjectNotClosed, 5},
        {"[1,2", kelerrJson_ErrArrayNotClosed, 4},
        {"[", kelerrJson_ErrArrayNotClosed, 1},
        {"\"a\\qb\"", kelerrJson_ErrBadEscape, 2},
        {"\"\\u12G4\"", kelerrJson_ErrBadEscape, 1},
        {"\"abc", kelerrJson_ErrBadString, 4},
        {"\"a\tb\"", kelerrJson_ErrBadString, 2},
        {"{a:1}", kelerrJson_ErrBadString, 1},
        {"xyz", kelerrJson_ErrBadString, 0},
        {"{\"a\":1 \"b\":2}", kelerrJson_ErrMissingSeparator, 7},
        {"[1 2]", kelerrJson_ErrMissingSeparator, 3},
        {"{\"a\":[1,{\"b\":tru}]}", kelerrJson_ErrBadString, 13},
    };
    for (const Case& c : cases) {
        kelerrJson_Token token;
        EXPECT_EQ(kelerrJson_ParseText(c.text, &token), nullptr) << c.text;
        EXPECT_EQ(token.kind, kelerrJson_KindError) << c.text;
        // An error token has no text of its own, so its length field carries the error code
        // instead.
        EXPECT_EQ(token.length, static_cast<size_t>(c.error)) << c.text;
        EXPECT_EQ(token.start, c.text + c.at) << c.text;
    }
    kelerrJson_Token token;
    EXPECT_EQ(kelerrJson_ParseText(nullptr, &token), nullptr);
    EXPECT_EQ(token.length, static_cast<size_t>(kelerrJson_ErrNoText));
}

TEST(KelerrJsonReader, ValueKinds) {
    struct Case {
        const char* text;
        int kind;
        size_t startOffset;
        size_t length;
        bool flag;
        size_t endOffset;
    };
    // A string token leaves out its quotes while the returned end lies past them: "a\"b" starts at
    // 1, has length 4 and ends at 6. For numbers the flag tells that a fraction or exponent is
    // present, for booleans it is the value. Whatever follows the value is ignored, so {...}tail
    // parses up to the t.
    const Case cases[] = {
        {"  null", kelerrJson_KindNull, 2, 4, false, 6},
        {"true", kelerrJson_KindBool, 0, 4, true, 4},
        {"false,", kelerrJson_KindBool, 0, 5, false, 5},
        {"-12", kelerrJson_KindNumber, 0, 3, false, 3},
        {"1.5e+3x", kelerrJson_KindNumber, 0, 6, true, 6},
        {"007", kelerrJson_KindNumber, 0, 3, false, 3},  // lenient: leading zeros
        {"-", kelerrJson_KindNumber, 0, 1, false, 1},    // lenient: bare minus
        {"1.", kelerrJson_KindNumber, 0, 2, true, 2},
        {"1e", kelerrJson_KindNumber, 0, 1, false, 1},   // 'e' without sign or digit is not part of it
        {"\"a\\\"b\"", kelerrJson_KindString, 1, 4, false, 6},
        {"[ 1 , [ ] ]", kelerrJson_KindArray, 0, 11, false, 11},
        {"{ \"a\" : { } }tail", kelerrJson_KindObject, 0, 13, false, 13},
    };
    for (const Case& c : cases) {
        kelerrJson_Token token;
        const char* end = kelerrJson_ParseText(c.text, &token);
        ASSERT_NE(end, nullptr) << c.text;
        EXPECT_EQ(end, c.text + c.endOffset) << c.text;
        EXPECT_EQ(token.kind, c.kind) << c.text;
        EXPECT_EQ(token.start, c.text + c.startOffset) << c.text;
        EXPECT_EQ(token.length, c.length) << c.text;
        EXPECT_EQ(token.flag, c.flag) << c.text;
    }
}

TEST(KelerrJsonReader, FindMemberAndReadValues) {
    const char* text = "{\"file\":\"a\\/b\", \"line\" : 42,\"nested\":{\"line\":7}}";
    // The spaces around the colon are skipped, so the pointer is on the first character of the
    // value.
    const char* line = kelerrJson_FindMember(text, "line");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(*line, '4');
    const char* end = nullptr;
    EXPECT_EQ(kelerrJson_GetInt(line, -1, &end), 42);
    EXPECT_EQ(end, line + 2);

    size_t length = 0;
    // The string is returned still escaped and is not terminated at its end, so it is only usable
    // together with its length.
    const char* raw = kelerrJson_GetString(kelerrJson_FindMember(text, "file"), "none", &length, &end);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(std::string(raw, length), "a\\/b");
    char out[8];
    // The result points at the NUL written after the last byte: four raw characters become three,
    // hence out + 3.
    EXPECT_EQ(kelerrJson_Unescape(raw, length, out), out + 3);
    EXPECT_STREQ(out, "a/b");

    EXPECT_EQ(kelerrJson_FindMember(text, "missing"), nullptr);
    EXPECT_EQ(kelerrJson_FindMember("[1]", "line"), nullptr);
    EXPECT_EQ(kelerrJson_FindMember("{\"a\":1,", "b"), nullptr);
    EXPECT_EQ(kelerrJson_FindMember(static_cast<const char*>(nullptr), "b"), nullptr);
    // Only top-level members count; the first match wins.
    EXPECT_EQ(kelerrJson_GetInt(kelerrJson_FindMember("{\"x\":{\"k\":1},\"k\":2,\"k\":3}", "k"), 0, nullptr), 2);

    // The default when no string is there.
    EXPECT_STREQ(kelerrJson_GetString(line, "none", &length, &end), "none");
    // The length describes the default, four characters of "none", while the null end tells that
    // no string was found.
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(end, nullptr);
    EXPECT_EQ(kelerrJson_GetString(nullptr, nullptr, &length, &end), nullptr);
    EXPECT_EQ(length, 0u);
}

TEST(KelerrJsonReader, EscapedKeysMatch) {
    // The first argument is the plain key, the second the raw text with its raw length. Both sides
    // must end together, so a raw aa does not match a, and a malformed escape matches nothing.
    EXPECT_TRUE(kelerrJson_KeyEquals("a", "\\u0061", 6));
    EXPECT_TRUE(kelerrJson_KeyEquals("a\"b", "a\\\"b", 4));
    EXPECT_FALSE(kelerrJson_KeyEquals("a", "a\\u0061", 7));
    EXPECT_FALSE(kelerrJson_KeyEquals("ab", "a", 1));
    EXPECT_FALSE(kelerrJson_KeyEquals("a", "\\q", 2));
    EXPECT_NE(kelerrJson_FindMember("{\"\\u0061\":1}", "a"), nullptr);
}

TEST(KelerrJsonReader, UnescapeTable) {
    struct Case {
        const char* raw;
        bool ok;
        std::string bytes;
    };
    // The two halves of a surrogate pair make one character: 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600, four bytes in UTF-8. On failure the result is null, yet the buffer holds the bytes
    // decoded before the bad escape, properly terminated.
    const Case cases[] = {
        {"\\ud83d\\ude00", true, "\xF0\x9F\x98\x80"},
        {"\\u00e9", true, "\xC3\xA9"},
        {"\\u20AC", true, "\xE2\x82\xAC"},
        {"\\u0041\\n\\t\\b\\f\\r\\\\\\\"\\/", true, "A\n\t\b\f\r\\\"/"},
        {"ab\\ud83d", false, "ab"},       // first half without its second
        {"ab\\ud83dx", false, "ab"},
        {"x\\q", false, "x"},
        {"x\\u12", false, "x"},
    };
    for (const Case& c : cases) {
        char out[32];
        char* end = kelerrJson_Unescape(c.raw, std::strlen(c.raw), out);
        EXPECT_EQ(end != nullptr, c.ok) << c.raw;
        EXPECT_EQ(std::string(out), c.bytes) << c.raw;
    }
}

TEST(KelerrJsonReader, GetIntTable) {
    struct Case {
        const char* text;
        int value;
        bool found;
    };
    // Fractions are cut towards zero, a leading zero means octal (010 is 8), and values beyond int
    // are clamped to its limits. A bare minus counts as a number token, so the end is set, but
    // without digits the value stays at the default of -7.
    const Case cases[] = {
        {"2.9", 2, true},
        {"-2.9", -2, true},
        {"010", 8, true},
        {"1e3", 1000, true},
        {" 17", 17, true},
        {"0x12", 0, true},  // the number is "0"
        {"99999999999", INT_MAX, true},
        {"-1e30", INT_MIN, true},
        {"\"5\"", -7, false},
        {"true", -7, false},
        {"-", -7, true},
    };
    for (const Case& c : cases) {
        const char* end = nullptr;
        EXPECT_EQ(kelerrJson_GetInt(c.text, -7, &end), c.value) << c.text;
        EXPECT_EQ(end != nullptr, c.found) << c.text;
    }
}

TEST(KelerrJsonReader, GetIntUnderCommaLocale) {
    const char* comma = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        // setlocale returns null and changes nothing when a locale is not installed, so the
        // spellings are tried in turn.
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            comma = name;
            break;
        }
    }
    if (comma == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
    const int value = kelerrJson_GetInt("2.75", 0, nullptr);
    // The locale belongs to the whole process; it is put back before the check so that later tests
    // do not inherit the comma.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(value, 2);
}

TEST(KelerrJsonReader, FindEnd) {
    const char* text = "{\"a\":{\"b\":[1,2]}}";
    // The result is the closing bracket itself, not the position after it. From offset 5 the inner
    // object closes at 15, one before the outer bracket at 16. Offset 1 is a string, which has no
    // closing bracket to find.
    EXPECT_EQ(kelerrJson_FindEnd(text), text + std::strlen(text) - 1);
    EXPECT_EQ(kelerrJson_FindEnd(text + 5), text + 15);
    EXPECT_EQ(kelerrJson_FindEnd(text + 1), nullptr);
    EXPECT_EQ(kelerrJson_FindEnd("{\"a\":1"), nullptr);
    EXPECT_EQ(kelerrJson_FindEnd(static_cast<const char*>(nullptr)), nullptr);
}

TEST(KelerrJsonReader, DeepNestingIsRefusedNotFatal) {
    // Nesting must end in an error before it can exhaust the call stack. The hundred nested
    // objects below have to pass, so the limit lies above that depth.
    const std::string deep(100000, '[');
    kelerrJson_Token token;
    EXPECT_EQ(kelerrJson_ParseText(deep.c_str(), &token), nullptr);
    EXPECT_EQ(token.length, static_cast<size_t>(kelerrJson_ErrTooDeep));
    std::string ok;
    for (int i = 0; i < 100; ++i) ok += "{\"a\":";
    ok += "1";
    ok += std::string(100, '}');
    EXPECT_NE(kelerrJson_FindEnd(ok.c_str()), nullptr);
}

TEST(KelerrJsonReader, AgreesWithNlohmannOnValidDocuments) {
    const nlohmann::json documents[] = {
        nlohmann::json::parse(R"({"a":[1,2.5,-3e2,{"b":null}],"c":"x\"y\\z","d":true,"e":{}})"),
        nlohmann::json::array({"\xF0\x9F\x98\x80", "\t", 0, -1, 1.25}),
        nlohmann::json::object({{"", ""}, {"k", nlohmann::json::array()}}),
    };
    for (const nlohmann::json& document : documents) {
        // An indent of -1 gives compact text and 2 gives line breaks and spaces, so white space
        // between tokens is covered too.
        for (int indent : {-1, 2}) {
            const std::string text = document.dump(indent);
            kelerrJson_Token token;
            const char* end = kelerrJson_ParseText(text.c_str(), &token);
            ASSERT_NE(end, nullptr) << text;
            EXPECT_EQ(end, text.c_str() + text.size()) << text;
        }
    }
    // Texts nlohmann rejects and so do we (apart from the lenient number forms).
    for (const char* bad : {"{\"a\":1,}", "[1,,2]", "{\"a\"}", "\"\\x\"", "{\"a\":[}", "nul"}) {
        EXPECT_FALSE(nlohmann::json::accept(bad)) << bad;
        // The token is optional; without one only the null result tells of the failure.
        EXPECT_EQ(kelerrJson_ParseText(bad, nullptr), nullptr) << bad;
    }
}

}  // namespace
